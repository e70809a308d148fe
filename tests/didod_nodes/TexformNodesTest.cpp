// The texture-coordinate transforms against the transforms written out in the test.
#include <gtest/gtest.h>

#include <cmath>

#include "didod_nodes/texture/TexformNodes.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace {

using namespace kindtest;
using V2 = hv::math::Vec2d;

// Evaluates a transform node's "outUV" at the coordinate (the context's channel 0).
struct UvProbe {
    EvalCtx ctx = freshCtx();
    EvalCtx::Uv uvs[16] = {};
    UvProbe()
    {
        ctx.uvs = uvs;
        ctx.uvCount = 16;
    }
    V2 operator()(const Node& n, double u, double v, const char* output = "outUV")
    {
        uvs[0] = {float(u), float(v)};
        return n.output(String(output)).asVec2(&ctx);
    }
};

struct TexformRow {
    const char* what;
    std::vector<std::pair<const char*, bool>> flags;
    double rotate;
    const char* mode;
    V2 uv, expected;
};

TEST(TexformNodes, TilingRotationAndModes)
{
    const TexformRow rows[] = {
        {"standard, wrapped", {}, 0, "standard", {{0.25, 1.75}}, {{0.25, 0.75}}},
        {"standard, negative tile", {}, 0, "standard", {{-0.25, 0.5}}, {{0.75, 0.5}}},
        {"mirrorU, odd tile", {{"mirrorU", true}}, 0, "standard", {{1.25, 0.5}}, {{0.75, 0.5}}},
        {"mirrorU, even tile", {{"mirrorU", true}}, 0, "standard", {{2.25, 0.5}}, {{0.25, 0.5}}},
        {"mirrorU, tile -1", {{"mirrorU", true}}, 0, "standard", {{-0.75, 0.5}}, {{0.75, 0.5}}},
        {"mirrorV, odd row", {{"mirrorV", true}}, 0, "standard", {{0.25, 1.25}}, {{0.25, 0.75}}},
        {"stagger, odd row", {{"stagger", true}}, 0, "standard", {{0.25, 1.5}}, {{0.75, 0.5}}},
        {"stagger, even row", {{"stagger", true}}, 0, "standard", {{0.25, 0.5}}, {{0.25, 0.5}}},
        {"stagger with mirrorU, odd tile", {{"stagger", true}, {"mirrorU", true}}, 0, "standard",
            {{1.25, 1.5}}, {{0.25, 0.5}}},
        {"stagger with mirrorU, even tile", {{"stagger", true}, {"mirrorU", true}}, 0, "standard",
            {{0.75, 1.5}}, {{0.75, 0.5}}},
        {"no wrap", {{"wrapU", false}, {"wrapV", false}}, 0, "standard", {{2.25, -1.5}}, {{2.25, -1.5}}},
        {"flips", {{"flipU", true}, {"flipV", true}}, 0, "standard", {{0.25, 0.125}}, {{0.75, 0.875}}},
        {"rotate below 1e-12", {}, 1e-13, "standard", {{0.375, 0.625}}, {{0.375, 0.625}}},
        {"rotate 90", {}, 90, "standard", {{1, 0.5}}, {{0.5, 0}}},
        {"decal in capitals", {}, 0, " DECAL ", {{0.25, 0.75}}, {{0.25, 0.75}}},
        {"usd in capitals", {}, 0, "USD", {{0.25, 0.75}}, {{0.25, 0.75}}},
    };
    for (const TexformRow& row : rows) {
        SCOPED_TRACE(row.what);
        Kit kit;
        Node t = kit.make("texform");
        for (const auto& [name, on] : row.flags) t.input(String(name)).set(on);
        t.input(String("rotate")).set(row.rotate);
        t.input(String("mode")).set(String(row.mode));
        ASSERT_TRUE(t.nodePrep());
        UvProbe probe;
        const V2 got = probe(t, row.uv.c[0], row.uv.c[1]);
        EXPECT_NEAR(got.c[0], row.expected.c[0], 1e-15);
        EXPECT_NEAR(got.c[1], row.expected.c[1], 1e-15);
        EXPECT_EQ(probe(t, row.uv.c[0], row.uv.c[1], "outU").c[0], got.c[0]);
    }
}

// The three modes with repeat, offset, centre and a rotation of 30 degrees, against the
// formulas written out.
TEST(TexformNodes, ModesPlaceTheCoordinateAroundTheCentre)
{
    const double rx = 2, ry = 3, ox = 0.125, oy = -0.25, cx = 0.4, cy = 0.6, deg = 30;
    const double th = deg * -0.017453292519943295, c = std::cos(th), s = std::sin(th);
    auto turn = [&](double& x, double& y) {
        const double t = c * x - s * y;
        y = s * x + c * y;
        x = t;
    };
    const double u = 0.3125, v = 0.4375; // exact in single precision, as the context holds them
    double expect[3][2];
    {
        double U = u * rx + ox - cx, V = v * ry + oy - cy;
        turn(U, V);
        expect[0][0] = U + cx, expect[0][1] = V + cy;
    }
    {
        double U = u - (ox / rx + cx), V = (v - cy) - oy / ry;
        turn(U, V);
        expect[1][0] = U * rx + cx, expect[1][1] = V * ry + cy;
    }
    {
        double U = (u - cx * rx) * rx, V = (v - cy * ry) * ry;
        turn(U, V);
        expect[2][0] = U + (ox + cx) * rx, expect[2][1] = V + (cy - oy) * ry;
    }
    const char* modes[] = {"standard", "decal", "usd"};
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(modes[m]);
        Kit kit;
        Node t = kit.make("texform");
        t.input(String("repeat")).set(V2 {{rx, ry}});
        t.input(String("offset")).set(V2 {{ox, oy}});
        t.input(String("center")).set(V2 {{cx, cy}});
        t.input(String("rotate")).set(deg);
        t.input(String("mode")).set(String(modes[m]));
        t.input(String("wrapU")).set(false);
        t.input(String("wrapV")).set(false);
        ASSERT_TRUE(t.nodePrep());
        UvProbe probe;
        const V2 got = probe(t, u, v);
        EXPECT_DOUBLE_EQ(got.c[0], expect[m][0]);
        EXPECT_DOUBLE_EQ(got.c[1], expect[m][1]);
    }
}

TEST(TexformNodes, AutoAspectUsesTheAspectOfTheNodeItFeeds)
{
    Kit kit;
    Node t = kit.make("texform");
    t.input(String("repeat")).set(V2 {{2, 5}});
    t.input(String("autoAspect")).set(true);
    t.input(String("wrapU")).set(false);
    t.input(String("wrapV")).set(false);
    ASSERT_TRUE(t.nodePrep());
    UvProbe probe;
    // Nothing downstream with "outAspect": repeat.y is repeat.x.
    EXPECT_EQ(probe(t, 0.25, 0.25).c[1], 0.5);
    // A node fed by "outUV" with a real "outAspect": repeat.y is repeat.x times it.
    Node fed = kit.make("percent");
    fed.createOutput(String("outAspect"), hv::didod_sdk::AttrType::Real);
    Node other = kit.make("checker");
    other.input(String("uvCoord")) |= t.output(String("outUV"));
    fed.createInput(String("uv"), hv::didod_sdk::AttrType::Vec2);
    fed.input(String("uv")) |= t.output(String("outUV"));
    ASSERT_TRUE(t.nodePrep());
    auto* info = static_cast<hv::didod_sdk::TexformNodeInfo*>(t.data());
    ASSERT_FALSE(info->aspectOutput.isNullHandle());
    EXPECT_EQ(info->aspectOutput.node(), fed);
    // Eval scales repeat.x by the aspect it evaluates with the context (here a number's value).
    Node aspect = kit.make("number");
    aspect.input(String("value")).set(0.75);
    ASSERT_TRUE(aspect.nodePrep());
    info->aspectOutput = aspect.output(String("outValue"));
    EXPECT_EQ(probe(t, 0.25, 0.25).c[1], 0.25 * (2 * 0.75));
}

TEST(TexformNodes, StandardOutputsAnswerTheUntransformedCoordinate)
{
    Kit kit;
    Node t = kit.make("texform");
    t.input(String("repeat")).set(V2 {{3, 3}});
    t.input(String("offset")).set(V2 {{0.5, 0.5}});
    ASSERT_TRUE(t.nodePrep());
    UvProbe probe;
    probe.uvs[0] = {0.25f, 0.5f};
    const auto c = t.output(String("outColor")).asRgba(&probe.ctx);
    EXPECT_EQ(c.r, 0.25);
    EXPECT_EQ(c.g, 0.5);
    EXPECT_EQ(c.b, 0.0);
    EXPECT_EQ(c.a, 0.375);
}

struct MayaRow {
    const char* what;
    V2 coverage;
    bool wrapU, wrapV;
    V2 uv, expected;
};

TEST(TexformNodes, MayaTexformFrameAndOutsideValue)
{
    const double outside[2] = {1.1, -0.10000000000000009};
    const MayaRow rows[] = {
        {"identity frame", {{1, 1}}, true, true, {{0.25, 0.25}}, {{0.25, 0.25}}},
        {"identity frame at v = 0", {{1, 1}}, true, true, {{0.25, 0}}, {{0.25, 1}}},
        {"in the gap after the frame", {{0.5, 1}}, true, true, {{0.75, 0.5}}, {{outside[0], outside[1]}}},
        {"inside the frame", {{0.5, 1}}, true, true, {{0.25, 0.5}}, {{0.5, 0.5}}},
        {"the next copy of the frame", {{0.5, 1}}, true, true, {{1.25, 0.5}}, {{0.5, 0.5}}},
        {"before the frame", {{0.5, 1}}, true, true, {{-0.25, 0.5}}, {{outside[0], outside[1]}}},
        {"no wraps, no mirrors, unbounded", {{0.5, 1}}, false, false, {{0.75, 0.5}}, {{1.5, 0.5}}},
    };
    for (const MayaRow& row : rows) {
        SCOPED_TRACE(row.what);
        Kit kit;
        Node t = kit.make("mayaTexform");
        t.input(String("coverage")).set(row.coverage);
        t.input(String("wrapU")).set(row.wrapU);
        t.input(String("wrapV")).set(row.wrapV);
        ASSERT_TRUE(t.nodePrep());
        UvProbe probe;
        const V2 got = probe(t, row.uv.c[0], row.uv.c[1]);
        EXPECT_EQ(got.c[0], row.expected.c[0]);
        EXPECT_EQ(got.c[1], row.expected.c[1]);
    }
}

// Tile indices of NaN or huge coordinates saturate (NaN gives tile 0) instead of overflowing.
TEST(TexformNodes, TileIndicesOfNanAndHugeCoordinatesSaturate)
{
    using hv::didod_sdk::tileIndex;
    EXPECT_EQ(tileIndex(std::nan("")), 0);
    EXPECT_EQ(tileIndex(1e20), 2147483647);
    EXPECT_EQ(tileIndex(-1e20), -2147483647 - 1);
    EXPECT_EQ(tileIndex(-0.5), -1);
    EXPECT_EQ(tileIndex(3.99), 3);
    for (const char* kind : {"texform", "mayaTexform"}) {
        SCOPED_TRACE(kind);
        Kit kit;
        Node t = kit.make(kind);
        t.input(String("mirrorU")).set(true);
        t.input(String("mirrorV")).set(true);
        t.input(String("stagger")).set(true);
        Node uv = kit.make("scalarToVector");
        kit.feedReal(uv, "x", 1e20);
        kit.feedReal(uv, "y", std::nan(""));
        ASSERT_TRUE(uv.nodePrep());
        t.input(String("uvCoord")) |= uv.output(String("outVec2"));
        ASSERT_TRUE(t.nodePrep());
        EvalCtx ctx = freshCtx();
        const V2 got = t.output(String("outUV")).asVec2(&ctx);
        // u = 1e20 lies in the last tile (odd: mirrored), whose wrapped coordinate is 0.
        EXPECT_EQ(got.c[0], 0.0);
        EXPECT_TRUE(std::isnan(got.c[1]));
    }
}

} // namespace
