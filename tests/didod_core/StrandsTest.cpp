// The strand generator: its random stream against the reference PCG32, the strand geometry against
// the construction (straight part, arc of radius R through pi c_r, straight end), the roots' rectangle,
// the bounds and the repeatability of a call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "didod/core/geometry/GeometryStreams.h"
#include "didod/core/geometry/Strands.h"
#include "didod/core/numerics/Gaussian2d.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_nodes/CoreOnlyScene.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

float3 centreOf(const Vector<float4, true>& s, uint64_t i) { return {s[i].x, s[i].y, s[i].z}; }

} // namespace

// The strand and scatter stream is the reference seeding's default stream.
TEST(GeometryStreams, StrandAndScatterStreamIsTheDefaultPcg32Stream)
{
    Rng rng = defaultGeometryStream();
    hv::PcgRng reference;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(rng.next(), reference.uniformUInt()) << i;
}

// The grass streams against PCG32 written out here: output from the old state (xorshift high,
// rotate by the top five bits), then state = state * multiplier + increment.
TEST(GeometryStreams, GrassStreamsFollowTheReferenceAlgorithm)
{
    struct Stream {
        Rng rng;
        uint64_t state, increment;
    };
    Stream streams[3] = {{grassRotationStream(), 0x405fbe4a32603be3ull, 0x10a5b9d3ull},
        {grassLengthStream(), 0x524b7759fde136f5ull, 0x10a5b9d7ull},
        {grassDensityStream(), 0x49559ad21820b96cull, 0x10a5b9d5ull}};
    for (Stream& s : streams) {
        uint64_t state = s.state;
        for (int i = 0; i < 1000; ++i) {
            const uint32_t x = uint32_t(((state >> 18) ^ state) >> 27);
            const uint32_t rot = uint32_t(state >> 59);
            const uint32_t expected = rot == 0 ? x : (x >> rot) | (x << (32 - rot));
            state = state * 6364136223846793005ull + s.increment;
            ASSERT_EQ(s.rng.next(), expected) << i;
        }
    }
}

TEST(Strands, StrandsFollowTheirConstruction)
{
    StrandParams p;
    p.sizeX = 2.0f;
    p.sizeY = 0.5f;
    p.strands = 500;
    p.deviation = 0.5f;
    Vector<float4, true> spheres;
    float bounds[6];
    ASSERT_TRUE(generateStrandSpheres(spheres, bounds, p));
    ASSERT_EQ(spheres.size, 3500u);
    const float cr = p.curveRotation;
    float minZ = 1e30f;
    for (uint32_t s = 0; s < p.strands; ++s) {
        const float3 root = centreOf(spheres, 7 * s);
        ASSERT_EQ(root.z, 0.0f);
        ASSERT_GE(root.x, -1.0f);
        ASSERT_LT(root.x, 1.0f);
        ASSERT_GE(root.y, -0.25f);
        ASSERT_LT(root.y, 0.25f);
        // Straight part a = L curveBegin, then four arc points on a circle of radius R, each a
        // quarter of the turn pi c_r further, then the rest L - a - q along the end tangent.
        const float a = length(centreOf(spheres, 7 * s + 1) - root);
        const float L = a / p.curveBegin;
        ASSERT_GE(L, p.length * 0.5f - 1e-6f);
        ASSERT_LT(L, p.length * 1.5f + 1e-6f);
        const float q = (L - a) * p.curveDuration;
        const float R = 2 * q / (float(hv::math::kPi) * cr);
        const float chord = 2 * R * std::sin(float(hv::math::kPi) * cr / 8);
        for (int k = 1; k < 5; ++k) {
            const float d = length(centreOf(spheres, 7 * s + k + 1) - centreOf(spheres, 7 * s + k));
            ASSERT_NEAR(d, chord, 2e-5f * L) << "strand " << s << " arc step " << k;
        }
        const float rest = length(centreOf(spheres, 7 * s + 6) - centreOf(spheres, 7 * s + 5));
        ASSERT_NEAR(rest, L - a - q, 1e-5f * L);
        // Radii taper linearly from root to tip.
        for (int k = 0; k < 7; ++k)
            ASSERT_NEAR(
                spheres[7 * s + k].w, p.rootRadius + (k / 6.0f) * (p.tipRadius - p.rootRadius), 1e-9f);
        minZ = std::min(minZ, root.z - spheres[7 * s].w);
    }
    EXPECT_FLOAT_EQ(bounds[2], minZ);
    EXPECT_FLOAT_EQ(bounds[2], -p.rootRadius);

    Vector<float4, true> again;
    float bounds2[6];
    ASSERT_TRUE(generateStrandSpheres(again, bounds2, p));
    ASSERT_EQ(again.size, spheres.size);
    EXPECT_EQ(0, std::memcmp(again.data, spheres.data, spheres.size * sizeof(float4)));
    EXPECT_EQ(0, std::memcmp(bounds, bounds2, sizeof bounds));
}

TEST(Strands, DegenerateBendsContinueStraight)
{
    StrandParams p;
    p.strands = 0; // counts as one
    p.deviation = 0.0f;
    p.inclination = 0.0f;
    for (const float2 bend : {float2 {0.0f, 1.0f}, float2 {0.25f, 0.0f}}) {
        p.curveRotation = bend.x;
        p.curveDuration = bend.y;
        Vector<float4, true> spheres;
        float bounds[6];
        ASSERT_TRUE(generateStrandSpheres(spheres, bounds, p));
        ASSERT_EQ(spheres.size, 7u);
        const float3 root = centreOf(spheres, 0);
        for (int k = 1; k < 7; ++k) {
            const float3 c = centreOf(spheres, k);
            ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
            EXPECT_NEAR(c.x, root.x, 1e-7f);
            EXPECT_NEAR(c.y, root.y, 1e-7f);
        }
        // Vertical: with q = L / 2 the strand reaches a + 2q + (L - a - q) = L + q.
        const float q = (p.length - p.length * p.curveBegin) * p.curveDuration;
        EXPECT_NEAR(spheres[6].z, p.length + q, 1e-6f);
    }
}

TEST(Strands, InclinationTiltsTheRootSegment)
{
    StrandParams p;
    p.strands = 200;
    p.inclination = 0.5f;
    Vector<float4, true> spheres;
    float bounds[6];
    ASSERT_TRUE(generateStrandSpheres(spheres, bounds, p));
    for (uint32_t s = 0; s < p.strands; ++s) {
        const float3 d = centreOf(spheres, 7 * s + 1) - centreOf(spheres, 7 * s);
        ASSERT_NEAR(d.z / length(d), std::cos(float(hv::math::kPi) / 4), 1e-5f);
    }
}

// The core "spheres" kind: its defaults (sizes from the "plane" base) and the clamps of the inputs.
TEST(Strands, ReadsAndClampsTheSpheresNode)
{
    using hv::String;
    hv::didod_sdk::Scene scene = coreonly::coreScene();
    hv::didod_sdk::Node node = scene.createNode(String("spheres"), String("s"), String(""));
    ASSERT_TRUE(node.isTypeOf("plane"));
    ASSERT_TRUE(node.isTypeOf("procedural"));
    StrandParams p = StrandParams::fromNode(node);
    EXPECT_EQ(p.sizeX, 1.0f);
    EXPECT_EQ(p.sizeY, 1.0f);
    EXPECT_EQ(p.strands, 1000u);
    EXPECT_FLOAT_EQ(p.length, 0.03f);
    EXPECT_FLOAT_EQ(p.rootRadius, 0.001f);
    EXPECT_FLOAT_EQ(p.tipRadius, 0.00005f);
    EXPECT_FLOAT_EQ(p.curveRotation, 0.25f);

    EXPECT_TRUE(node[String("hairs")].set(0ul));
    EXPECT_TRUE(node[String("inclinationBase")].set(0.9));
    EXPECT_TRUE(node[String("curveRotation")].set(0.5));
    p = StrandParams::fromNode(node);
    EXPECT_EQ(p.strands, 1u);
    EXPECT_FLOAT_EQ(p.inclination, 0.9f);
    EXPECT_NEAR(p.curveRotation, 0.1f, 1e-6f); // at most 1 - inclinationBase
    EXPECT_TRUE(node[String("hairs")].set(4000000000ul));
    EXPECT_EQ(StrandParams::fromNode(node).strands, StrandParams::kMaxStrands);
}
