// The colour blend: its 26 per-channel functions against values worked by hand, and the node's
// layer stack (order, opacity, alpha, dropped and unknown modes, the empty stack, the
// floating-point environment).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

#include "didod_nodes/texture/utility/ColorBlend.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace {

using hv::String;
using hv::didod_nodes::blendChannel;
using hv::didod_nodes::blendLayerChannel;
using hv::didod_nodes::blendModeName;
using hv::didod_nodes::blendModeNumber;
using hv::didod_sdk::Node;
using hv::math::Rgbad;

// f(x, l) of every mode but ignore at (0.3, 0.25) and (0.6, 0.5), worked out from the formulas.
TEST(ColorBlend, EveryModeAtTwoPoints)
{
    struct Row {
        const char* mode;
        double low;  // f(0.3, 0.25)
        double high; // f(0.6, 0.5)
    };
    const Row rows[] = {
        {"add", 0.55, 1},
        {"average", 0.275, 0.55},
        {"colorBurn", 0, 0.2},
        {"colorDodge", 0.4, 1},
        {"darken", 0.25, 0.5},
        {"difference", 0.05, 0.1},
        {"exclusion", 0.4, 0.5},
        {"glow", 0.0625 / 0.7, 0.625},
        {"hardLight", 0.15, 0.6},
        {"hardMix", 0, 1},
        {"lighten", 0.3, 0.6},
        {"linearBurn", 0, 0.1},
        {"linearDodge", 0.55, 1},
        {"linearLight", 0, 0.6},
        {"multiply", 0.075, 0.3},
        {"negation", 0.55, 0.9},
        {"normal", 0.25, 0.5},
        {"overlay", 0.15, 0.6},
        {"phoenix", 0.95, 0.9},
        {"pinLight", 0.3, 0.6},
        {"reflect", 0.12, 0.72},
        {"screen", 0.475, 0.8},
        {"softLight", 0.195, 0.6},
        {"subtract", 0, 0.1},
        {"vividLight", 0, 0.6},
    };
    ASSERT_EQ(std::size(rows), hv::didod_nodes::kBlendModeCount - 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const uint32_t mode = blendModeNumber(String(r.mode));
        ASSERT_LT(mode, hv::didod_nodes::kBlendModeCount);
        EXPECT_STREQ(blendModeName(mode), r.mode);
        EXPECT_NEAR(blendChannel(mode, 0.3, 0.25), r.low, 1e-15);
        EXPECT_NEAR(blendChannel(mode, 0.6, 0.5), r.high, 1e-15);
    }
    // The modes' numbers follow the enum: add first, ignore 10, vividLight last.
    EXPECT_EQ(blendModeNumber(String("add")), 0u);
    EXPECT_EQ(blendModeNumber(String("ignore")), 10u);
    EXPECT_EQ(blendModeNumber(String("vividLight")), 25u);
    EXPECT_EQ(blendModeNumber(String("MULTIPLY")), blendModeNumber(String("multiply")));
    EXPECT_EQ(blendModeNumber(String("bogus")), hv::didod_nodes::kBlendModeCount);
}

TEST(ColorBlend, SpecialCasesAreExactComparisons)
{
    auto f = [](const char* mode, double x, double l) {
        return blendChannel(blendModeNumber(String(mode)), x, l);
    };
    EXPECT_EQ(f("colorBurn", 0.4, 0), 0);  // l = 0
    EXPECT_EQ(f("colorDodge", 0.4, 1), 1); // l = 1
    EXPECT_EQ(f("reflect", 0.4, 1), 1);    // l = 1
    EXPECT_EQ(f("glow", 1, 0.3), 1);       // x = 1
    EXPECT_EQ(f("vividLight", 0.4, 0), 0); // t = 0
    EXPECT_EQ(f("vividLight", 0.4, 1), 1); // t = 1
    EXPECT_EQ(f("hardMix", 0.4, 0), 0);
    EXPECT_EQ(f("hardMix", 0.4, 1), 1);
    // Just beside the special values the formulas apply.
    EXPECT_NEAR(f("colorDodge", 0.4, 0.5), 0.8, 1e-15);
    EXPECT_NEAR(f("glow", 0.5, 0.5), 0.5, 1e-15);
    // softLight over a negative value so far stays finite: sqrt(max(x, 0)).
    EXPECT_NEAR(f("softLight", -0.25, 0.75), 2 * -0.25 * 0.25, 1e-15);
    // Multiply blends as x (o l + 1 - o); an unknown mode leaves x.
    EXPECT_NEAR(blendLayerChannel(blendModeNumber(String("multiply")), 0.8, 0.5, 0.5), 0.6, 1e-15);
    EXPECT_EQ(blendLayerChannel(hv::didod_nodes::kBlendModeCount, 0.8, 0.5, 1), 0.8);
    EXPECT_NEAR(
        blendLayerChannel(blendModeNumber(String("screen")), 0.4, 0.5, 0.5), 0.5 * 0.4 + 0.5 * 0.7, 1e-15);
}

struct BlendKit : kindtest::Kit {
    Node blend = make("colorBlend");
    int layers = 0;

    // Appends a layer below the ones there (the first is the top). An object array always holds
    // one element: the first layer is that one.
    void layer(Rgbad colour, double opacity, const char* mode)
    {
        hv::didod_sdk::Input colors = blend.input(String("colors"));
        hv::didod_sdk::Input element = layers++ == 0 ? colors.input(0ul) : colors.appendElement();
        ASSERT_FALSE(element.isNullHandle());
        element.input(String("color")) = colour;
        element.input(String("opacity")) = opacity;
        element.input(String("blendMode")) = mode;
    }
    Rgbad colour(const char* output = "outColor")
    {
        EXPECT_TRUE(blend.nodePrep());
        hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
        return blend.output(String(output)).asRgba(&ctx);
    }
    hv::math::Vec3d vector(const char* output = "outVector")
    {
        EXPECT_TRUE(blend.nodePrep());
        hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
        return blend.output(String(output)).asVec3(&ctx);
    }
};

void expectRgba(const Rgbad& got, const Rgbad& want)
{
    EXPECT_NEAR(got.r, want.r, 1e-12);
    EXPECT_NEAR(got.g, want.g, 1e-12);
    EXPECT_NEAR(got.b, want.b, 1e-12);
    EXPECT_NEAR(got.a, want.a, 1e-12);
}

TEST(ColorBlend, NormalLayerOverTheBottomAndTheAlphaSum)
{
    for (double bottomOpacity : {1.0, 0.0}) {
        SCOPED_TRACE(bottomOpacity);
        BlendKit k;
        k.layer({1, 0, 0, 1}, 0.25, "normal");
        k.layer({0, 0, 1, 1}, bottomOpacity, "multiply"); // the bottom's opacity and mode take no part
        const hv::math::Vec3d v = k.vector();
        EXPECT_NEAR(v[0], 0.25, 1e-15);
        EXPECT_NEAR(v[1], 0, 1e-15);
        EXPECT_NEAR(v[2], 0.75, 1e-15);
        expectRgba(k.colour(), {0.25, 0, 0.75, 1}); // A = 2, clamped
        EXPECT_NEAR(kindtest::real(k.blend, "outAlpha"), 1, 1e-15);
        EXPECT_NEAR(kindtest::real(k.blend, "outAlphaInv"), 0, 1e-15);
        const hv::math::Vec3d inv = k.vector("outVectorInv");
        EXPECT_NEAR(inv[2], 0.25, 1e-15);
    }
}

TEST(ColorBlend, LayerAlphaScalesTheOpacity)
{
    BlendKit k;
    k.layer({1, 0, 0, 0}, 1, "screen"); // alpha 0: no effect whatever the mode
    k.layer({1, 1, 1, 0.5}, 0.5, "difference");
    k.layer({0.2, 0.4, 0.6, 0.25}, 1, "normal");
    // o = 0.5 x 0.5 over (0.2, 0.4, 0.6): x' = 0.75 x + 0.25 |x - 1|.
    expectRgba(k.colour(), {0.75 * 0.2 + 0.25 * 0.8, 0.75 * 0.4 + 0.25 * 0.6, 0.75 * 0.6 + 0.25 * 0.4, 0.75});
}

TEST(ColorBlend, IgnoredLayersAreDroppedAndUnknownModesKept)
{
    {
        SCOPED_TRACE("ignore on top and at the bottom");
        BlendKit k;
        k.layer({0, 1, 0, 1}, 1, "ignore");
        k.layer({1, 0, 0, 1}, 0.5, "normal");
        k.layer({0, 0, 1, 0.25}, 1, "normal");
        k.layer({0, 1, 0, 1}, 1, "Ignore");
        // The blue element is the bottom; no alpha of the ignored layers is added.
        expectRgba(k.colour(), {0.5, 0, 0.5, 1});
        EXPECT_NEAR(k.vector()[0], 0.5, 1e-15);
        EXPECT_NEAR(kindtest::real(k.blend, "outAlpha"), 1, 1e-15);
    }
    {
        SCOPED_TRACE("unknown name");
        BlendKit k;
        k.layer({1, 0, 0, 0.5}, 1, "bogus");
        k.layer({0, 0, 1, 0.25}, 1, "normal");
        expectRgba(k.colour(), {0, 0, 1, 0.75});
    }
    {
        SCOPED_TRACE("name in capitals");
        BlendKit k;
        k.layer({0.5, 0.5, 0.5, 1}, 1, "MULTIPLY");
        k.layer({0.8, 0.6, 0.4, 1}, 1, "normal");
        expectRgba(k.colour(), {0.4, 0.3, 0.2, 1});
    }
}

TEST(ColorBlend, VectorOutputsAreUnclamped)
{
    BlendKit k;
    k.layer({2, -1, 0.5, 1}, 1, "normal");
    k.layer({0, 0, 0, 1}, 1, "normal");
    const hv::math::Vec3d v = k.vector();
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], -1);
    expectRgba(k.colour(), {1, 0, 0.5, 1});
    EXPECT_NEAR(kindtest::real(k.blend, "outR"), 1, 1e-15);
    EXPECT_NEAR(kindtest::real(k.blend, "outAverage"), 0.5, 1e-15);
}

TEST(ColorBlend, NoLayers)
{
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "no element" : "only an ignored element");
        BlendKit k;
        if (removed)
            ASSERT_TRUE(k.blend.input(String("colors")).removeInput(0ul));
        else
            k.layer({1, 1, 1, 1}, 1, "ignore");
        expectRgba(k.colour(), {0, 0, 0, 1});
        expectRgba(k.colour("outColorInv"), {0, 0, 0, 1});
        EXPECT_EQ(kindtest::real(k.blend, "outAlpha"), 1);
        EXPECT_EQ(kindtest::real(k.blend, "outAlphaInv"), 0);
        EXPECT_EQ(kindtest::real(k.blend, "outAverage"), 0);
        EXPECT_EQ(kindtest::real(k.blend, "outRInv"), 1);
        const hv::math::Vec3d v = k.vector(), inv = k.vector("outVectorInv");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v[i], 0);
            EXPECT_EQ(inv[i], 1);
        }
    }
}

TEST(ColorBlend, FloatingPointFlagsAreRestored)
{
    BlendKit k;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    k.layer({nan, 0.5, 0.5, 1}, 1, "hardLight"); // an ordered comparison with NaN raises "invalid"
    k.layer({0.5, 0.5, 0.5, 1}, 1, "softLight");
    k.layer({-0.5, 0.5, 0.5, 1}, 1, "normal");
    ASSERT_TRUE(k.blend.nodePrep());
    hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_OVERFLOW);
    const hv::math::Vec3d v = k.blend.output(String("outVector")).asVec3(&ctx);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_NEAR(v[1], 0.5, 1e-15);
}

} // namespace
