// Grass blades over given samples: the blade shape against its construction, the keep-or-drop and
// length streams against their distributions, connected inputs evaluated per sample, the input
// checks and the repeatability of a call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/didod_core/ProceduralFixture.h"
#include "tests/didod_core/SamplingStats.h"
#include "didod/core/surfaces/CurveSet.h"

using namespace hv::didod;
using hv::String;

namespace {

// n samples on the plane z = 0 with frame (N = +z, T = +x, B = +y) and UV channel 0 = (x, y).
struct Samples {
    Vector<float3, true> points;
    Vector<Frame, true> frames;
    Vector<float2, true> uvs;

    explicit Samples(uint64_t n)
    {
        points.allocate(n);
        frames.allocate(n);
        uvs.allocate(16 * n);
        for (uint64_t i = 0; i < n; ++i) {
            points[i] = {float(i % 100) * 0.01f, float(i / 100) * 0.01f, 0.0f};
            frames[i] = Frame();
            for (int c = 0; c < 16; ++c) uvs[16 * i + c] = {points[i].x, points[i].y + c};
        }
    }
};

struct GrassFixture : proctest::Fixture {
    Grass blades;

    bool build(const Samples& s)
    {
        return blades.createOrUpdate(path, grassNode(), s.points, s.frames, s.uvs);
    }
    void set(const char* name, double v) { EXPECT_TRUE(grassInput(name).set(v)); }
};

float3 xyz(float4 p) { return {p.x, p.y, p.z}; }

} // namespace

// Every sample kept, no length spread: each blade's control points follow the construction.
TEST(Grass, BladesFollowTheirConstruction)
{
    GrassFixture f;
    f.set("densityMultiplier", 1.0);
    f.set("lengthVariation", 0.0);
    f.set("tipRadius", 0.05);
    const Samples s(500);
    ASSERT_TRUE(f.build(s));
    ASSERT_EQ(f.blades.segmentStarts.size, 500u);
    ASSERT_EQ(f.blades.controlPoints.size, 2000u);
    EXPECT_TRUE(f.blades.flat);
    EXPECT_EQ(f.blades.segmentUvs.size, 0u); // "mapping" "blade"
    const double lengthScale = 0.03 / 3;     // centimetres to scene units at scale 1
    const float h = float(10 * lengthScale), hs = h * 0.5f, hb = h - hs;
    const float c = std::cos(0.5f * 1.5707963f), sn = std::sin(0.5f * 1.5707963f);
    const float rb = float(0.25 * lengthScale), rt = float(0.05 * lengthScale);
    for (uint32_t j = 0; j < 500; ++j) {
        ASSERT_EQ(f.blades.segmentStarts[j], 4 * j);
        const float4* q = f.blades.controlPoints.data + 4 * j;
        const float3 P = s.points[j];
        EXPECT_EQ(xyz(q[0]), P);
        // Straight part along N, the tip at (hb s) along the turned tangent and hs + hb c along N.
        EXPECT_NEAR(q[1].z, hs, 1e-7f);
        EXPECT_NEAR(q[1].x, P.x, 1e-7f);
        EXPECT_NEAR(q[3].z, hs + hb * c, 1e-6f);
        EXPECT_NEAR(std::hypot(q[3].x - P.x, q[3].y - P.y), hb * sn, 1e-6f);
        EXPECT_NEAR(q[0].w, rb, 1e-9f);
        EXPECT_NEAR(q[1].w, rb * 0.6666666f + rt * 0.33333334f, 1e-9f);
        EXPECT_NEAR(q[2].w, rb * 0.3333333f + rt * 0.6666667f, 1e-9f);
        EXPECT_NEAR(q[3].w, rt, 1e-9f);
        // The middle point lies in the bend's plane (N and the turned tangent).
        const float3 tip = xyz(q[3]) - P, mid = xyz(q[2]) - P;
        EXPECT_NEAR(tip.x * mid.y - tip.y * mid.x, 0.0f, 1e-8f);
    }
}

// The keep test keeps a sample with probability densityMultiplier; a stiffness of 1 makes straight
// blades whose length factors are uniform in [1 - lv, 1 + lv].
TEST(Grass, KeepAndLengthDraws)
{
    GrassFixture f;
    f.set("stiffness", 2.0); // clamped to 1
    const uint64_t n = 20000;
    const Samples s(n);
    ASSERT_TRUE(f.build(s));
    const double kept = double(f.blades.segmentStarts.size);
    EXPECT_NEAR(kept / n, 0.5, 5 * std::sqrt(0.25 / n));
    std::vector<double> factors;
    for (uint64_t j = 0; j < f.blades.segmentStarts.size; ++j) {
        const float4* q = f.blades.controlPoints.data + 4 * j;
        for (int k = 1; k < 4; ++k) ASSERT_EQ(xyz(q[k]), xyz(q[3])); // all on the straight blade
        factors.push_back((q[3].z - q[0].z) / 0.1);
    }
    EXPECT_GT(sampling_stats::ksP(factors, [](double x) { return std::clamp(x - 0.5, 0.0, 1.0); }), 1e-3);

    f.set("densityMultiplier", 0.0);
    ASSERT_TRUE(f.build(s));
    EXPECT_EQ(f.blades.segmentStarts.size, 0u);
    f.set("densityMultiplier", 7.0); // counts as 1
    ASSERT_TRUE(f.build(s));
    EXPECT_EQ(f.blades.segmentStarts.size, n);
}

TEST(Grass, RepeatsAndReducesTheRotation)
{
    GrassFixture f;
    const Samples s(300);
    ASSERT_TRUE(f.build(s));
    const Vector<float4> first = f.blades.controlPoints;
    ASSERT_GT(first.size, 0u);
    EXPECT_TRUE(f.blades.node == f.grassNode());
    f.set("rotation", 0.25);
    ASSERT_TRUE(f.build(s));
    const Vector<float4> quarter = f.blades.controlPoints;
    f.set("rotation", 1.25);
    ASSERT_TRUE(f.build(s));
    ASSERT_EQ(f.blades.controlPoints.size, quarter.size);
    for (uint64_t i = 0; i < quarter.size; ++i) {
        ASSERT_NEAR(f.blades.controlPoints[i].x, quarter[i].x, 1e-6f);
        ASSERT_NEAR(f.blades.controlPoints[i].y, quarter[i].y, 1e-6f);
    }
    f.set("rotation", 0.0);
    ASSERT_TRUE(f.build(s));
    ASSERT_EQ(f.blades.controlPoints.size, first.size);
    EXPECT_EQ(0, std::memcmp(f.blades.controlPoints.data, first.data, first.size * sizeof(float4)));
}

TEST(Grass, StringInputsAndMismatchedArrays)
{
    GrassFixture f;
    f.set("densityMultiplier", 1.0);
    const Samples s(10);
    EXPECT_TRUE(f.grassInput("type").set(String("ROUND")));
    EXPECT_TRUE(f.grassInput("mapping").set(String("area")));
    ASSERT_TRUE(f.build(s));
    EXPECT_FALSE(f.blades.flat);
    ASSERT_EQ(f.blades.segmentUvs.size, f.blades.segmentStarts.size);
    EXPECT_EQ(f.blades.segmentUvs[3], s.uvs[16 * 3]); // channel 0 of the root
    EXPECT_TRUE(f.grassInput("type").set(String("FLAT")));
    EXPECT_TRUE(f.grassInput("mapping").set(String("Area")));
    ASSERT_TRUE(f.build(s));
    EXPECT_TRUE(f.blades.flat);
    EXPECT_EQ(f.blades.segmentUvs.size, 0u);

    Samples shortFrames(10);
    shortFrames.frames.allocate(9);
    EXPECT_FALSE(f.build(shortFrames));
    EXPECT_EQ(f.blades.segmentStarts.size, 0u);
    EXPECT_EQ(f.blades.controlPoints.size, 0u);
    const Samples none(0);
    EXPECT_TRUE(f.build(none));
    EXPECT_EQ(f.blades.controlPoints.size, 0u);
}

// A connected input is evaluated at every sample (kept or not), at its position and UVs.
TEST(Grass, ConnectedInputsAreEvaluatedPerSample)
{
    GrassFixture f;
    f.set("densityMultiplier", 1.0);
    f.connectReal(f.grassInput("stiffness"));
    proctest::testNode().real = 1.0; // straight blades, although the constant says 0.5
    const Samples s(50);
    ASSERT_TRUE(f.build(s));
    EXPECT_EQ(proctest::testNode().calls, 50);
    ASSERT_EQ(proctest::testNode().positions.size(), 50u);
    EXPECT_EQ(proctest::testNode().positions[7], s.points[7]);
    EXPECT_EQ(proctest::testNode().firstUvs[7], s.uvs[16 * 7]);
    for (uint64_t j = 0; j < f.blades.segmentStarts.size; ++j) {
        const float4* q = f.blades.controlPoints.data + 4 * j;
        ASSERT_EQ(xyz(q[1]), xyz(q[3]));
    }
}
