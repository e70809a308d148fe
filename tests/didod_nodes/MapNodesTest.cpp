// The map kinds: bump slopes against heights written out, the coordinate chain's repeat, the
// normal map's decoding, rotation probe and face frames, and the displacement vector.
#include <gtest/gtest.h>

#include <cmath>

#include "didod_nodes/texture/MapNodes.h"
#include "tests/didod_nodes/TextureFilesSupport.h"

namespace {

using namespace texfiles;
using hv::String;
using hv::didod_sdk::Node;
using hv::math::Mat3d;
using hv::math::Vec2d;
using hv::math::Vec3d;
using hv::math::Vec4d;

const Mat3d kIdentity {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

void expectVec(const Vec3d& got, const Vec3d& want, double tol = 1e-12, const char* note = "")
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.c[i], want.c[i], tol) << note << " component " << i;
}

// A map node with an identity tangent frame, its normal asked at UV (u, v).
struct MapNode : FileTex {
    explicit MapNode(const char* kind) : FileTex(kind) { in("tangentFrame").set(kIdentity); }
    Vec3d normal(double u = 0.5, double v = 0.5, const char* output = "outNormal")
    {
        uvs[0] = {float(u), float(v)};
        return out(output).asVec3(&ctx);
    }
    // `map` fed by scale x the texform's "outU" or "outV" of the shading point's coordinate.
    void heightAlong(const char* axis, double scale)
    {
        Node uv = kit.make("texform");
        Node times = kit.make("scalarOp");
        times.input(String("operation")).set(String("multiply"));
        times.input(String("valueA")) |= uv.output(String(axis));
        times.input(String("valueB")).set(scale);
        EXPECT_TRUE(uv.nodePrep());
        EXPECT_TRUE(times.nodePrep());
        in("map") |= times.output(String("outValue"));
    }
    template <class Info>
    Info& block() const
    {
        return *static_cast<Info*>(node.data());
    }
};

// A height of 20.48 u rises by 0.01 per default texel step of 1/2048.
TEST(BumpMap, SlopeOfAHeightAgainstStrength)
{
    struct Row {
        double strength;
        double a; // the u slope a = 10 s^3 (h0 - hu)
    };
    const Row rows[] = {{1, -0.1}, {0, 0}, {0.25, -0.0015625}, {-0.25, 0.0015625}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.strength);
        MapNode m("bumpMap");
        m.heightAlong("outU", 20.48);
        m.in("strength").set(r.strength);
        ASSERT_TRUE(m.node.nodePrep());
        const auto& b = m.block<hv::didod_nodes::BumpMapNodeInfo>();
        EXPECT_EQ(b.texelStep.c[0], 0.00048828125);
        EXPECT_EQ(b.texelStep.c[1], 0.00048828125);
        expectVec(m.normal(), {{r.a, 0, 0.5}}, 1e-9);
    }
}

// A mirrored object reverses the v slope on the surface's own coordinates.
TEST(BumpMap, MirroredObjectReversesTheVSlope)
{
    for (const double flip : {1.0, -1.0}) {
        MapNode m("bumpMap");
        m.heightAlong("outV", 20.48);
        m.in("strength").set(1.0);
        ASSERT_TRUE(m.node.nodePrep());
        m.ctx.world.m[5] = flip;
        expectVec(m.normal(), {{0, -0.1 * flip, 0.5}}, 1e-9);
    }
}

TEST(BumpMap, CoordinateChainGivesRepeatAndTexelStep)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(
        d.path("h.exr"), 1024, 512, 1, std::vector<float>(1024 * 512, 0.5f), OIIO::TypeDesc::HALF));
    struct Row {
        const char* transform;
        const char* input;
        Vec2d value;
        Vec2d uvScale;
    };
    const Row rows[] = {
        {"texform", "repeat", {{4, 2}}, {{4, 2}}},
        {"texform", "repeat", {{0, 0}}, {{1, 1}}},
        {"texform", "repeat", {{-3, 0}}, {{3, 0}}},
        {"mayaTexform", "coverage", {{0.5, 0.5}}, {{2, 2}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.transform) + "." + r.input);
        MapNode m("bumpMap");
        Node tex = m.kit.make("fileTexture");
        Node uv = m.kit.make(r.transform);
        uv.input(String(r.input)).set(r.value);
        tex.input(String("uvCoord")) |= uv.output(String("outUV"));
        m.in("map") |= tex.output(String("outAverage"));
        ASSERT_TRUE(uv.nodePrep());
        ASSERT_TRUE(tex.nodePrep());
        ASSERT_TRUE(m.node.nodePrep());
        const auto& b = m.block<hv::didod_nodes::BumpMapNodeInfo>();
        EXPECT_EQ(b.uvScale.c[0], r.uvScale.c[0]);
        EXPECT_EQ(b.uvScale.c[1], r.uvScale.c[1]);
        EXPECT_EQ(b.texelStep.c[0], 0.00048828125) << "the chain's texture has no image";
    }
    MapNode own("bumpMap");
    own.setFile(d, "h", ".exr");
    ASSERT_TRUE(own.node.nodePrep());
    const auto& b = own.block<hv::didod_nodes::BumpMapNodeInfo>();
    EXPECT_EQ(b.texelStep.c[0], 0.0009765625);
    EXPECT_EQ(b.texelStep.c[1], 0.001953125);
    const Vec2d res = own.out("outRes").asVec2(&own.ctx);
    EXPECT_EQ(res.c[0], 1024);
    EXPECT_EQ(res.c[1], 512);
    expectVec(own.normal(), {{0, 0, 0.5}}, 1e-12, "a flat image has no slope");
}

TEST(BumpMap, WithoutUvChannelsTheNormalIsTheFrameOrTheInput)
{
    MapNode m("bumpMap");
    m.heightAlong("outU", 20.48);
    m.in("tangentFrame").set(Mat3d {{0, 1, 0, 0, 0, 1, 1, 0, 0}});
    ASSERT_TRUE(m.node.nodePrep());
    m.ctx.uvs = nullptr;
    expectVec(m.out("outNormal").asVec3(&m.ctx), {{1, 0, 0}});
    m.kit.feedVector(m.node, "normal", 3, Vec4d {{0.25, 0.5, 0.75, 0}});
    ASSERT_TRUE(m.node.nodePrep());
    expectVec(m.out("outNormal").asVec3(&m.ctx), {{0.25, 0.5, 0.75}});
}

// The context comes back as it went in, on a projecting node too, whose own image is sampled at
// the stepped points through the node's projection.
TEST(BumpMap, ContextIsRestoredAfterTheNormal)
{
    for (const char* projection : {"surface", "cubic"}) {
        SCOPED_TRACE(projection);
        MapNode m("bumpMap");
        m.in("projection").set(String(projection));
        ASSERT_TRUE(m.node.nodePrep());
        m.ctx.P = {{0.3f, -0.2f, 0.7f}};
        const auto* uvs = m.ctx.uvs;
        void* data = m.ctx.nodeData;
        const Vec3d n = m.normal();
        EXPECT_EQ(m.ctx.uvs, uvs);
        EXPECT_EQ(m.ctx.savedData, nullptr);
        EXPECT_EQ(m.ctx.nodeData, data);
        EXPECT_EQ(m.ctx.P.c[0], 0.3f);
        EXPECT_EQ(m.ctx.P.c[2], 0.7f);
        expectVec(n, {{0, 0, 0.5}}, 1e-12, "the border colour is flat");
    }
}

TEST(MapKinds, StandardOutputsOfAConnectedMapOrOfTheImage)
{
    {
        MapNode m("bumpMap");
        m.kit.feedReal(m.node, "map", 0.375);
        ASSERT_TRUE(m.node.nodePrep());
        const hv::math::Rgbad c = m.colour(0.5, 0.5);
        EXPECT_EQ(c.r, 0.375);
        EXPECT_EQ(c.a, 0.375);
        EXPECT_EQ(m.real(0.5, 0.5, "outAverage"), 0.375);
    }
    for (const char* kind : {"normalMap", "displacementMap"}) {
        SCOPED_TRACE(kind);
        MapNode m(kind);
        m.kit.feedVector(m.node, "map", 3, Vec4d {{0.25, 0.5, 0.75, 0}});
        ASSERT_TRUE(m.node.nodePrep());
        const hv::math::Rgbad c = m.colour(0.5, 0.5);
        EXPECT_EQ(c.g, 0.5);
        EXPECT_EQ(c.a, 1.0);
    }
    MapNode own("bumpMap");
    ASSERT_TRUE(own.node.nodePrep());
    const hv::math::Rgbad border = own.colour(0.5, 0.5);
    EXPECT_EQ(border.r, 0.2);
    EXPECT_EQ(border.a, 0.0);
    EXPECT_EQ(std::string(kindtest::text(own.node, "outColorSpace").buf()), "auto");
}

// Decoding of a texel on the surface's frame.
TEST(NormalMap, DecodesTheTexel)
{
    struct Row {
        Vec3d texel;
        double strength;
        bool flipRed, flipGreen, fullRangeBlue;
        Vec3d normal;
    };
    const Row rows[] = {
        {{{0.5, 0.5, 1}}, 1, false, false, false, {{0, 0, 1}}},
        {{{0.5, 0.5, 1}}, 1, false, false, true, {{0, 0, 0.5}}},
        {{{1, 0.5, 1}}, 1, false, false, false, {{1, 0, 1}}},
        {{{1, 0.5, 1}}, 1, true, false, false, {{-1, 0, 1}}},
        {{{1, 0.5, 1}}, 0.5, false, false, false, {{0.5, 0, 1}}},
        {{{0.5, 1, 1}}, 1, false, false, false, {{0, -1, 1}}},
        {{{0.5, 1, 1}}, 1, false, true, false, {{0, 1, 1}}},
        // No direction: the zero texel, and a texel that decodes to the zero vector.
        {{{0, 0, 0}}, 1, false, false, false, {{0, 0, 1}}},
        {{{0.5, 0.5, 0.5}}, 1, false, false, false, {{0, 0, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.texel.c[0] << " " << r.texel.c[1] << " " << r.texel.c[2]);
        MapNode m("normalMap");
        m.kit.feedVector(m.node, "map", 3, Vec4d {{r.texel.c[0], r.texel.c[1], r.texel.c[2], 0}});
        m.in("strength").set(r.strength);
        m.in("flipRed").set(r.flipRed);
        m.in("flipGreen").set(r.flipGreen);
        m.in("fullRangeBlue").set(r.fullRangeBlue);
        ASSERT_TRUE(m.node.nodePrep());
        EXPECT_EQ(m.block<hv::didod_nodes::NormalMapNodeInfo>().uvRotation, 0.0);
        expectVec(m.normal(), r.normal);
    }
}

TEST(NormalMap, MirroredObjectNegatesGreenAndAMissingImageIsFlat)
{
    MapNode m("normalMap");
    m.kit.feedVector(m.node, "map", 3, Vec4d {{0.5, 1, 1, 0}});
    ASSERT_TRUE(m.node.nodePrep());
    m.ctx.world.m[0] = -1;
    expectVec(m.normal(), {{0, 1, 1}});
    MapNode own("normalMap");
    own.in("tangentFrame").set(Mat3d {{0, 1, 0, 0, 0, 1, 1, 0, 0}});
    ASSERT_TRUE(own.node.nodePrep());
    expectVec(own.normal(), {{1, 0, 0}}, 1e-12, "the border (0.5, 0.5, 1) is the flat normal");
}

// The probe measures how the coordinate source behind `map` turns u: (0, d) gives -pi/2, (0, -d)
// pi/2, (-d, 0) pi in magnitude.
TEST(NormalMap, RotationOfTheCoordinateSource)
{
    const double pi = 3.141592653589793;
    struct Row {
        double rotate;
        double expected;
    };
    const Row rows[] = {{0, 0}, {90, pi / 2}, {-90, -pi / 2}, {180, pi}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rotate);
        MapNode m("normalMap");
        Node tex = m.kit.make("fileTexture");
        Node uv = m.kit.make("texform");
        uv.input(String("rotate")).set(r.rotate);
        tex.input(String("uvCoord")) |= uv.output(String("outUV"));
        m.in("map") |= tex.output(String("outVector"));
        ASSERT_TRUE(uv.nodePrep());
        ASSERT_TRUE(tex.nodePrep());
        ASSERT_TRUE(m.node.nodePrep());
        const double got = m.block<hv::didod_nodes::NormalMapNodeInfo>().uvRotation;
        if (r.rotate == 180)
            EXPECT_NEAR(std::fabs(got), r.expected, 1e-6);
        else
            EXPECT_NEAR(got, r.expected, 1e-6);
    }
}

// Projected mappings take the frame of the cube face that the normal faces.
TEST(NormalMap, FaceFrames)
{
    const double h = 0.7071067811865475;
    struct Row {
        Vec3d t2;
        Vec3d texel;
        Vec3d normal;
    };
    // Texel (1, 0.5, 1) decodes to (p, q, r) = (1, 0, 1); a flat texel gives t2 on every face.
    const Row rows[] = {
        {{{0, 0, -1}}, {{0.5, 0.5, 1}}, {{0, 0, -1}}},
        {{{0, 0, -1}}, {{1, 0.5, 1}}, {{-h, 0, -h}}},
        // Ties: |x| = |y| > |z| takes y, |y| = |z| >= |x| and |x| = |z| > |y| take z.
        {{{h, h, 0}}, {{1, 0.5, 1}}, {{h - h, h + h - 1, 0}}},
        {{{0, h, h}}, {{1, 0.5, 1}}, {{h, h, h + h - 1}}},
        {{{h, 0, h}}, {{1, 0.5, 1}}, {{h + h, 0, h + h - 1}}},
        // Decoded to no direction: the flat normal.
        {{{0, 0, -1}}, {{0.5, 0.5, 0.5}}, {{0, 0, -1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.t2.c[0] << " " << r.t2.c[1] << " " << r.t2.c[2]);
        MapNode m("normalMap");
        m.in("projection").set(String("cubic"));
        m.in("space").set(String("world"));
        m.in("tangentFrame").set(Mat3d {{1, 0, 0, 0, 1, 0, r.t2.c[0], r.t2.c[1], r.t2.c[2]}});
        m.kit.feedVector(m.node, "map", 3, Vec4d {{r.texel.c[0], r.texel.c[1], r.texel.c[2], 0}});
        ASSERT_TRUE(m.node.nodePrep());
        expectVec(m.normal(), r.normal, 1e-15);
    }
}

TEST(DisplacementMap, VectorAlongTheNormal)
{
    struct Row {
        const char* mode;
        Vec3d texel;
        double height, offset;
        Vec3d expected;
    };
    const Vec3d t {{0.5, 0.2, 0.9}};
    const Row rows[] = {
        {"absolute", t, 1, 0, {{0, 0, 0.5}}},
        {"Absolute", t, 1, -0.5, {{0, 0, 0}}},
        {"absolute", t, 1, 0.5, {{0, 0, 1}}},
        {"absolute", {{0, 0, 0}}, 1, 0.5, {{0, 0, 0}}},
        {"absolute", t, 0, 0.5, {{0, 0, 0}}},
        {"absolute", t, -2, 0, {{0, 0, -1}}},
        {"relative", t, 1, 0, {{0, 0, 0.2}}},
        {"", t, 1, 0, {{0, 0, 0.2}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "'" << r.mode << "' h " << r.height << " o " << r.offset);
        MapNode m("displacementMap");
        m.kit.feedVector(m.node, "map", 3, Vec4d {{r.texel.c[0], r.texel.c[1], r.texel.c[2], 0}});
        m.in("mode").set(String(r.mode));
        m.in("height").set(r.height);
        m.in("offset").set(r.offset);
        ASSERT_TRUE(m.node.nodePrep());
        m.ctx.boundsMin = {{-1, -2, -3}};
        m.ctx.boundsMax = {{1, 2, 3}};
        expectVec(m.normal(0.5, 0.5, "outDisplacement"), r.expected, 1e-15);
        expectVec(m.normal(), r.expected, 1e-15);
    }
    MapNode own("displacementMap");
    ASSERT_TRUE(own.node.nodePrep());
    expectVec(own.normal(0.5, 0.5, "outDisplacement"), {{0, 0, 0.2}}, 1e-7, "the border's r, unconverted");
}

} // namespace
