// Scatter over a mesh: the sample count from density, area and scene scale, its limits, faces by
// area (chi-square), frames from face or vertex normals, UV slots, and the repeatability of a call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/ProceduralFixture.h"
#include "tests/didod_core/SamplingStats.h"
#include "didod/core/surfaces/Mesh.h"

using namespace hv::didod;

namespace {

// Three quads side by side in z = 0 of widths 1, 2 and 3 (height 1), and a degenerate triangle.
void stripMesh(Mesh& m)
{
    ASSERT_TRUE(m.points.allocate(11));
    const float3 p[11] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}, {3, 1, 0}, {6, 0, 0},
        {6, 1, 0}, {7, 0, 0}, {7, 0, 0}, {7, 0, 0}};
    for (int i = 0; i < 11; ++i) m.points[i] = p[i];
    ASSERT_TRUE(m.polygons.allocate(4));
    m.polygons[0] = {0, 1, 2, 3};
    m.polygons[1] = {1, 4, 5, 2};
    m.polygons[2] = {4, 6, 7, 5};
    m.polygons[3] = {8, 9, 10, 10};
}

struct ScatterFixture : proctest::Fixture {
    Mesh mesh;
    Vector<float3, true> points;
    Vector<Frame> frames;
    Vector<float2, true> uvs;

    ScatterFixture() { stripMesh(mesh); }
    uint32_t scatter(uint64_t density, uint64_t max)
    {
        EXPECT_TRUE(grassInput("density").set((unsigned long)density));
        EXPECT_TRUE(grassInput("maxBlades").set((unsigned long)max));
        return mesh.scatterElements(points, frames, uvs, grassInput("density"), grassInput("maxBlades"));
    }
};

float3 normalizeTest(float3 v) { return v / length(v); }

} // namespace

TEST(MeshScatter, CountFollowsDensityAreaAndScale)
{
    ScatterFixture f;
    // The unit square alone: area 1.
    f.mesh.polygons.allocate(1);
    f.mesh.polygons[0] = {0, 1, 2, 3};
    f.scatter(100, 1000000);
    EXPECT_EQ(f.points.size, 100u);
    EXPECT_EQ(f.frames.size, 100u);
    EXPECT_EQ(f.uvs.size, 1600u);
    f.setSceneScale(2.0);
    f.scatter(100, 1000000);
    EXPECT_EQ(f.points.size, 400u);
    // Limits: the maximum with an info line (elements), silently (instances); zero inputs none.
    LogCapture log;
    f.scatter(100, 30);
    EXPECT_EQ(f.points.size, 30u);
    EXPECT_TRUE(log.contains("Restricting grass to max blades: 30"));
    log.clear();
    EXPECT_TRUE(f.grassInput("maxInstances").set(30ul));
    f.mesh.scatterInstances(f.points, f.frames, f.uvs, f.grassInput("density"), f.grassInput("maxInstances"));
    EXPECT_EQ(f.points.size, 30u);
    EXPECT_FALSE(log.contains("Restricting"));
    EXPECT_EQ(f.scatter(0, 100), 0u);
    EXPECT_EQ(f.points.size, 0u);
    EXPECT_EQ(f.scatter(100, 0), 0u);
    EXPECT_EQ(f.uvs.size, 0u);
    f.setSceneScale(0.0);
    EXPECT_EQ(f.scatter(100, 100), 0u);
}

TEST(MeshScatter, FacesByAreaAndRepeatable)
{
    ScatterFixture f;
    f.scatter(5000, 1000000); // 30,000 samples over areas 1, 2, 3 and 0
    ASSERT_EQ(f.points.size, 30000u);
    std::vector<double> counts(4, 0.0), probs {1.0 / 6, 2.0 / 6, 3.0 / 6, 0.0};
    for (uint64_t k = 0; k < f.points.size; ++k) {
        const float3 p = f.points[k];
        ASSERT_EQ(p.z, 0.0f);
        ASSERT_GE(p.y, 0.0f);
        ASSERT_LE(p.y, 1.0f);
        counts[p.x < 1 ? 0 : p.x < 3 ? 1 : p.x <= 6 ? 2 : 3] += 1;
        ASSERT_EQ(f.frames[k].normal, (float3 {0, 0, 1})); // the faces' normal
    }
    EXPECT_EQ(counts[3], 0.0); // the degenerate face
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-3);
    const Vector<float3, true> first = f.points;
    f.scatter(5000, 1000000);
    ASSERT_EQ(f.points.size, first.size);
    EXPECT_EQ(0, std::memcmp(f.points.data, first.data, first.size * sizeof(float3)));
}

TEST(MeshScatter, NormalsUvsAndFlips)
{
    ScatterFixture f;
    ASSERT_TRUE(f.mesh.normals.allocate(11));
    for (uint64_t i = 0; i < 11; ++i) f.mesh.normals[i] = normalizeTest(float3 {1, 0, 1});
    ASSERT_TRUE(f.mesh.uvs.allocate(11));
    for (uint64_t i = 0; i < 11; ++i) f.mesh.uvs[i] = {f.mesh.points[i].x / 7, f.mesh.points[i].y};
    f.mesh.settings.uvChannelCount = 1;
    EXPECT_EQ(f.scatter(100, 1000000), 1u);
    for (uint64_t k = 0; k < f.points.size; ++k) {
        EXPECT_NEAR(f.frames[k].normal.x, std::sqrt(0.5f), 1e-5f); // interpolated vertex normals
        // Channel 0 presented as (u, 1 - v); the other slots are zero.
        EXPECT_NEAR(f.uvs[16 * k].x, f.points[k].x / 7, 1e-5f);
        EXPECT_NEAR(f.uvs[16 * k].y, 1 - f.points[k].y, 1e-5f);
        EXPECT_EQ(f.uvs[16 * k + 1], (float2 {0, 0}));
    }
    f.mesh.settings.flatNormals = 1;
    f.mesh.settings.flipNormals = true;
    f.scatter(100, 1000000);
    for (uint64_t k = 0; k < f.points.size; ++k) EXPECT_EQ(f.frames[k].normal, (float3 {0, 0, -1}));
}
