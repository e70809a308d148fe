#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "didod/core/surfaces/HeightmapPoints.h"
#include "didod/core/surfaces/Heightmap.h"

using namespace hv::didod;

namespace {

Heightmap mapOf(uint32_t w, uint32_t h, std::function<float(uint32_t, uint32_t)> f)
{
    Heightmap m;
    m.heights.allocate({w, h});
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) m.heights(c, r) = f(c, r);
    return m;
}

struct Mesh {
    Vector<float3, true> points, normals;
    Vector<float4, true> tangents;
    Vector<float2, true> uvs;
    Vector<uint3, true> triangles;
    void build(Heightmap const& m, bool sampled = false)
    {
        buildHeightmapPoints(points, normals, tangents, uvs, triangles, m, sampled);
    }
};

} // namespace

TEST(HeightmapPoints, TwoByTwoMap)
{
    Mesh mesh;
    mesh.build(mapOf(2, 2, [](uint32_t c, uint32_t r) { return float(c + 2 * r); }));
    ASSERT_EQ(mesh.points.size, 4u);
    EXPECT_EQ(mesh.points[0], (float3 {-0.5f, 0.5f, 0}));
    EXPECT_EQ(mesh.points[1], (float3 {0.5f, 0.5f, 1}));
    EXPECT_EQ(mesh.points[2], (float3 {-0.5f, -0.5f, 2}));
    EXPECT_EQ(mesh.points[3], (float3 {0.5f, -0.5f, 3}));
    EXPECT_EQ(mesh.uvs[0], (float2 {0, 1}));
    EXPECT_EQ(mesh.uvs[1], (float2 {1, 1}));
    EXPECT_EQ(mesh.uvs[2], (float2 {0, 0}));
    EXPECT_EQ(mesh.uvs[3], (float2 {1, 0}));
    ASSERT_EQ(mesh.triangles.size, 2u);
    EXPECT_EQ(mesh.triangles[0], (uint3 {0, 1, 2}));
    EXPECT_EQ(mesh.triangles[1], (uint3 {1, 3, 2}));
}

TEST(HeightmapPoints, FlatMapAndRampNormalsAndTangents)
{
    Mesh mesh;
    mesh.build(mapOf(5, 4, [](uint32_t, uint32_t) { return 2.5f; }));
    for (uint64_t i = 0; i < mesh.normals.size; ++i) {
        EXPECT_NEAR(mesh.normals[i].z, 1.0f, 1e-6f);
        EXPECT_NEAR(mesh.tangents[i].x, 1.0f, 1e-5f) << i; // every entry, the last column and row too
        EXPECT_NEAR(mesh.tangents[i].z, 0.0f, 1e-5f);
        EXPECT_EQ(mesh.tangents[i].w, 0.0f);
    }
    // Rising by 1 per column: slope (W - 1) per unit of x inside, half of it at the border.
    uint32_t const W = 5;
    Heightmap ramp = mapOf(W, 2, [](uint32_t c, uint32_t) { return float(c); });
    float const* before = nullptr;
    mesh.build(ramp);
    before = &mesh.points.data[0].x;
    for (uint32_t c = 0; c < W; ++c) {
        float3 const n = mesh.normals[c];
        float const slope = (c == 0 || c == W - 1) ? float(W - 1) / 2 : float(W - 1);
        EXPECT_NEAR(n.x / n.z, -slope, 1e-4f) << c;
        EXPECT_NEAR(n.y, 0.0f, 1e-6f);
        EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-6f);
        EXPECT_NEAR(mesh.tangents[c].z, float(W - 1), 1e-4f); // d height / du
    }
    // Same size again: the blocks are kept and rewritten.
    mesh.build(mapOf(W, 2, [](uint32_t, uint32_t) { return 0.0f; }));
    EXPECT_EQ(&mesh.points.data[0].x, before);
    EXPECT_EQ(mesh.points[W - 1].z, 0.0f);
}

TEST(HeightmapPoints, SampledLookupsAgreeAndSmallMapsGiveEmptyOutputs)
{
    Heightmap m
        = mapOf(6, 5, [](uint32_t c, uint32_t r) { return std::sin(float(c)) + 0.3f * float(r * r); });
    Mesh direct, sampled;
    direct.build(m);
    sampled.build(m, true);
    ASSERT_EQ(sampled.points.size, direct.points.size);
    for (uint64_t i = 0; i < direct.points.size; ++i) {
        EXPECT_NEAR(sampled.points[i].z, direct.points[i].z, 1e-5f);
        EXPECT_NEAR(sampled.normals[i].x, direct.normals[i].x, 1e-5f);
        EXPECT_NEAR(sampled.normals[i].y, direct.normals[i].y, 1e-5f);
    }
    for (hv::didod::uint2 size :
        {hv::didod::uint2 {1, 5}, hv::didod::uint2 {5, 1}, hv::didod::uint2 {0, 0}}) {
        Mesh mesh;
        mesh.build(m); // filled first: the small map must empty them
        mesh.build(mapOf(size.x, size.y, [](uint32_t, uint32_t) { return 1.0f; }));
        EXPECT_TRUE(mesh.points.empty() && mesh.normals.empty() && mesh.tangents.empty() && mesh.uvs.empty()
            && mesh.triangles.empty());
    }
}
