// Smooth normals and uniform subdivision of meshes made in code, against closed-form answers:
// face normals of a cube, angle-weighted means, point splits, Catmull-Clark limits of known meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/MeshTestKit.h"
#include "didod/core/surfaces/MeshFaces.h"

namespace {

using namespace hv::didod;

float3 unit(float3 v) { return v / length(v); }
constexpr float kDefaultAngle = 0.6981317f + 0.0001f;

TEST(MeshNormals, ACubeOfSharedPointsSplitsEveryCornerToItsFacesNormal)
{
    Mesh m;
    meshkit::cube(m, false);
    ASSERT_TRUE(m.updateSmoothNormals(kDefaultAngle));
    ASSERT_EQ(m.points.size, 24u);
    ASSERT_EQ(m.normals.size, 24u);
    for (uint32_t f = 0; f < 6; ++f) {
        const uint4 q = m.polygons[f];
        const float3 n = unit(cross(m.points[q.y] - m.points[q.x], m.points[q.z] - m.points[q.x]));
        for (uint32_t idx : {q.x, q.y, q.z, q.w}) {
            EXPECT_NEAR(dot(m.normals[idx], n), 1.0f, 1e-6f);
            // Outward: away from the cube's centre.
            EXPECT_GT(dot(m.normals[idx], m.points[idx] - float3 {0.5f, 0.5f, 0.5f}), 0.0f);
        }
    }
}

TEST(MeshNormals, SmallAnglesAverageByCornerAngleAndDuplicatesShareTheirSmoothing)
{
    // A fan of four triangles around the apex (0, 0, 0.1) over the square [-1, 1]^2: every angle
    // between faces is small, so the apex gets the angle-weighted mean (here (0, 0, 1) by symmetry).
    Mesh m;
    meshkit::setPoints(m, {{0, 0, 0.1f}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}});
    meshkit::setFaces(m, {{0, 1, 2, 2}, {0, 2, 3, 3}, {0, 3, 4, 4}, {0, 4, 1, 1}});
    ASSERT_TRUE(m.updateSmoothNormals(kDefaultAngle));
    EXPECT_EQ(m.points.size, 5u);
    EXPECT_NEAR(m.normals[0].z, 1.0f, 1e-6f);
    // Point 1 is shared by faces 0 and 3: the mean of their normals weighted by the angles at it.
    auto faceNormal = [&](int f) {
        const uint4 q = m.polygons[f];
        return unit(cross(m.points[q.y] - m.points[q.x], m.points[q.z] - m.points[q.x]));
    };
    const float a0 = m.cornerAngle(0, 1), a3 = m.cornerAngle(3, 2);
    EXPECT_NEAR(dot(m.normals[1], unit(faceNormal(0) * a0 + faceNormal(3) * a3)), 1.0f, 1e-6f);

    // The same fan with the apex duplicated per face: smoothed across, no point added.
    Mesh d;
    meshkit::setPoints(d,
        {{0, 0, 0.1f}, {0, 0, 0.1f}, {0, 0, 0.1f}, {0, 0, 0.1f}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0},
            {0, -1, 0}});
    meshkit::setFaces(d, {{0, 4, 5, 5}, {1, 5, 6, 6}, {2, 6, 7, 7}, {3, 7, 4, 4}});
    ASSERT_TRUE(d.updateSmoothNormals(kDefaultAngle));
    EXPECT_EQ(d.points.size, 8u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(d.normals[i].z, 1.0f, 1e-6f);
}

TEST(MeshNormals, SplitTriangleCornersStayTrianglesAndCopyUvsAndTangents)
{
    // Two triangles folded at 90 degrees over a shared edge (points 1 and 2).
    Mesh m;
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    meshkit::setFaces(m, {{0, 1, 2, 2}, {3, 2, 1, 1}});
    m.settings.uvChannelCount = 2;
    m.uvs.allocate(8);
    m.tangents.allocate(8);
    for (int i = 0; i < 8; ++i) {
        m.uvs[i] = {float(i), float(10 + i)};
        m.tangents[i] = {float(i), 0, 0, 1};
    }
    ASSERT_TRUE(m.updateSmoothNormals(kDefaultAngle));
    EXPECT_EQ(m.points.size, 6u); // the edge's two points are split
    EXPECT_EQ(m.polygons[1].z, m.polygons[1].w);
    for (uint32_t p = 4; p < 6; ++p) {
        // Each added point copies its source's position, both UV pairs and both tangents.
        uint32_t source = 0;
        for (uint32_t s = 0; s < 4; ++s)
            if (m.points[s] == m.points[p]) source = s;
        EXPECT_EQ(m.uvs[2 * p], m.uvs[2 * source]);
        EXPECT_EQ(m.uvs[2 * p + 1], m.uvs[2 * source + 1]);
        EXPECT_EQ(m.tangents[2 * p + 1], m.tangents[2 * source + 1]);
    }
}

TEST(MeshNormals, FacesWithoutAreaGetNoWeightAndAMeshWithoutFacesGetsZeros)
{
    Mesh m;
    // A degenerate triangle beside a proper one at a shared point.
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}});
    meshkit::setFaces(m, {{0, 1, 2, 2}, {0, 1, 3, 3}});
    ASSERT_TRUE(m.updateSmoothNormals(kDefaultAngle));
    for (uint32_t p = 0; p < m.points.size; ++p) EXPECT_FALSE(std::isnan(m.normals[p].x));
    EXPECT_NEAR(m.normals[0].z, 1.0f, 1e-6f);

    Mesh empty;
    meshkit::setPoints(empty, {{0, 0, 0}, {1, 0, 0}});
    ASSERT_TRUE(empty.updateSmoothNormals(kDefaultAngle));
    EXPECT_EQ(empty.normals[1], (float3 {0, 0, 0}));
}

// Subdivision settings of a mesh made in code (no node: the scheme's defaults).
void enableSubdivision(Mesh& m, uint64_t level, uint64_t maxMemory = 128)
{
    m.settings.subdivisionEnabled = true;
    m.settings.subdivisionLevel = level;
    m.settings.maxMemory = maxMemory;
}

TEST(MeshSubdivision, OneQuadRefinesToFourQuadsOverNinePoints)
{
    Mesh m;
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    meshkit::setFaces(m, {{0, 1, 2, 3}});
    enableSubdivision(m, 1);
    LogCapture log;
    bool normals = true;
    ASSERT_TRUE(m.subdivide(true, &normals));
    EXPECT_FALSE(normals);
    EXPECT_EQ(m.polygons.size, 4u);
    EXPECT_EQ(m.points.size, 9u);
    EXPECT_EQ(m.settings.refinedLevels, 1u);
    // A lone quad has boundary interpolation off by default: its refined face point is the centre.
    bool centre = false;
    for (const float3& p : m.points)
        centre = centre || (std::fabs(p.x - 0.5f) < 1e-6f && std::fabs(p.y - 0.5f) < 1e-6f);
    EXPECT_TRUE(centre);
}

TEST(MeshSubdivision, ATriangleBecomesThreeQuads)
{
    Mesh m;
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    meshkit::setFaces(m, {{0, 1, 2, 2}});
    enableSubdivision(m, 1);
    ASSERT_TRUE(m.subdivide(false, nullptr));
    EXPECT_EQ(m.polygons.size, 3u);
    for (const uint4& f : m.polygons) EXPECT_NE(f.z, f.w);
}

// Catmull-Clark on a closed cube: the refined points of level 1 from the rules by hand.
std::vector<float3> cubeLevelOne()
{
    const float3 c[8]
        = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    std::vector<float3> out;
    // Face points: face centres.
    const float3 h {0.5f, 0.5f, 0.5f};
    for (int a = 0; a < 3; ++a)
        for (float s : {0.0f, 1.0f}) {
            float3 p = h;
            (&p.x)[a] = s;
            out.push_back(p);
        }
    // Edge points: mean of the edge's two ends and its two face points: an edge along axis a at
    // offsets (o1, o2) on the others moves 3/8 of the way to the centre on both.
    for (int a = 0; a < 3; ++a)
        for (float o1 : {0.0f, 1.0f})
            for (float o2 : {0.0f, 1.0f}) {
                float3 p;
                (&p.x)[a] = 0.5f;
                (&p.x)[(a + 1) % 3] = 0.125f + 0.75f * o1;
                (&p.x)[(a + 2) % 3] = 0.125f + 0.75f * o2;
                out.push_back(p);
            }
    // Vertex points (valence 3): (Q + 2R + (n - 3) S) / n with Q the mean face point, R the mean
    // edge midpoint, S the corner: a corner moves to 5/18 of the way... computed directly.
    for (const float3& s : c) {
        float3 q {0, 0, 0}, r {0, 0, 0};
        for (int a = 0; a < 3; ++a) {
            float3 fp = h, em = s;
            (&fp.x)[a] = (&s.x)[a];
            q += fp * (1.0f / 3.0f);
            (&em.x)[a] = 0.5f;
            r += em * (1.0f / 3.0f);
        }
        out.push_back((q + r * 2.0f) * (1.0f / 3.0f));
    }
    return out;
}

using Key = std::tuple<long, long, long>;
Key keyOf(float3 p) { return {std::lround(p.x * 1e5), std::lround(p.y * 1e5), std::lround(p.z * 1e5)}; }

TEST(MeshSubdivision, ACubeWithItsOwnFacePointsRefinesToTheSharedCubesPointsWithSeamsSplit)
{
    const std::vector<float3> expected = cubeLevelOne();
    std::map<Key, int> want;
    for (const float3& p : expected) want[keyOf(p)] = 0;
    ASSERT_EQ(want.size(), 26u);

    Mesh shared;
    meshkit::cube(shared, false);
    enableSubdivision(shared, 1);
    ASSERT_TRUE(shared.subdivide(false, nullptr));
    EXPECT_EQ(shared.polygons.size, 24u);
    EXPECT_EQ(shared.points.size, 26u);
    for (const float3& p : shared.points)
        EXPECT_EQ(want.count(keyOf(p)), 1u) << p.x << " " << p.y << " " << p.z;

    // Own points per face and one UV channel that differs across every edge (each face its own square).
    Mesh own;
    meshkit::cube(own, true);
    own.settings.uvChannelCount = 1;
    own.uvs.allocate(24);
    const float2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t i = 0; i < 24; ++i) own.uvs[i] = square[i % 4] + float2 {float(i / 4) * 2.0f, 0.0f};
    enableSubdivision(own, 1);
    ASSERT_TRUE(own.subdivide(false, nullptr));
    EXPECT_EQ(own.polygons.size, 24u);
    // Every refined point lies on the shared cube's refined points.
    std::map<Key, int> seen;
    for (const float3& p : own.points) {
        ASSERT_EQ(want.count(keyOf(p)), 1u) << p.x << " " << p.y << " " << p.z;
        ++seen[keyOf(p)];
    }
    EXPECT_EQ(seen.size(), 26u);
    // UV seams stay split. A refined point keeps the values of the first corner that claimed it and
    // every later corner with other values gets a point of its own: a face point serves one face
    // (1 point), an edge point four corners of which two differ (3), a cube corner three (3).
    EXPECT_EQ(own.points.size, 6u + 12u * 3u + 8u * 3u);
    // The UVs of every face stay inside that face's own square.
    for (uint32_t f = 0; f < own.polygons.size; ++f) {
        const uint4 q = own.polygons[f];
        const float u0 = own.uvs[q.x].x;
        const float band = std::floor(u0 / 2.0f);
        for (uint32_t idx : {q.y, q.z, q.w}) EXPECT_EQ(std::floor(own.uvs[idx].x / 2.0f), band);
    }
}

TEST(MeshSubdivision, TheMemoryEstimateLowersTheLevelAndAZeroBudgetRefinesNothing)
{
    Mesh m;
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    meshkit::setFaces(m, {{0, 1, 2, 3}});
    // 16 + 48 bytes x 2.9 = 185; x 4 per level: 742, 2969, 11878, ... A budget of 0 MB allows none.
    enableSubdivision(m, 3, 0);
    LogCapture log;
    EXPECT_FALSE(m.subdivide(false, nullptr));
    EXPECT_TRUE(log.contains("limiting subdiv level to 0 due to max. memory 0MB."));
    EXPECT_EQ(m.polygons.size, 1u);
}

TEST(MeshSubdivision, AMeshTheRefinerCannotTakeKeepsTheNodesArraysAndSaysSo)
{
    Mesh m;
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0}});
    enableSubdivision(m, 2);
    LogCapture log;
    EXPECT_FALSE(m.subdivide(false, nullptr));
    EXPECT_TRUE(log.contains("cannot be subdivided"));
    EXPECT_EQ(m.settings.refinedLevels, 0u);
}

} // namespace
