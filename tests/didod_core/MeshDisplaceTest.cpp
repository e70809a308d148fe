// Displacement of a mesh through its connected "displacement" input: copies of a point stay together,
// the frame normal of a group is the normalised sum of its copies' normals, and the edge cases of
// flags, zero vectors, flipped and cancelling normals and the UV presentation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "tests/didod_core/ProceduralFixture.h"
#include "didod/core/surfaces/Mesh.h"

using namespace hv::didod;

namespace {

// A cube of side 2 centred on the origin stored as 24 points (four per face) with face normals.
void cube24(Mesh& m, bool withNormals)
{
    const float3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    ASSERT_TRUE(m.points.allocate(24));
    ASSERT_TRUE(m.polygons.allocate(6));
    if (withNormals) {
        ASSERT_TRUE(m.normals.allocate(24));
    }
    for (int f = 0; f < 6; ++f) {
        const float3 n = axes[f];
        // Two axes across the face, ordered so that the quad's normal is n.
        const float3 a = n.x != 0 ? float3 {0, 1, 0} : n.y != 0 ? float3 {0, 0, 1} : float3 {1, 0, 0};
        const float3 b = cross(n, a);
        const float3 c[4] = {n - a - b, n + a - b, n + a + b, n - a + b};
        for (int k = 0; k < 4; ++k) {
            m.points[4 * f + k] = c[k];
            if (withNormals) m.normals[4 * f + k] = n;
        }
        m.polygons[f] = {uint32_t(4 * f), uint32_t(4 * f + 1), uint32_t(4 * f + 2), uint32_t(4 * f + 3)};
    }
}

struct DisplaceFixture : proctest::Fixture {
    Mesh mesh;

    DisplaceFixture()
    {
        mesh.settings.displacementEnabled = true;
        mesh.settings.displacementInput = meshNode().input(hv::String("displacement"));
        mesh.settings.flatNormals = 1; // keep the normals as they are
        connectVec(mesh.settings.displacementInput);
    }
    bool displace(bool* updated = nullptr) { return mesh.displace(path, updated); }
};

} // namespace

TEST(MeshDisplace, CubeCornersMoveTogetherAlongTheirMeanNormal)
{
    for (bool withNormals : {true, false}) {
        DisplaceFixture f;
        cube24(f.mesh, withNormals);
        proctest::testNode().vecAlongNormal = true;
        proctest::testNode().vecScale = 0.5;
        bool updated = true;
        ASSERT_TRUE(f.displace(&updated));
        EXPECT_FALSE(updated);
        EXPECT_EQ(proctest::testNode().calls, 8); // once per corner, not per copy
        // Corner c moves to c + 0.5 c / |c|: the normalised sum of its three faces' normals.
        for (uint64_t i = 0; i < 24; ++i) {
            const float3 p = f.mesh.points[i];
            const float k = 1 + 0.5f / std::sqrt(3.0f);
            EXPECT_NEAR(std::fabs(p.x), k, 1e-5f) << i;
            EXPECT_NEAR(std::fabs(p.y), k, 1e-5f) << i;
            EXPECT_NEAR(std::fabs(p.z), k, 1e-5f) << i;
        }
        std::map<std::tuple<float, float, float>, int> distinct;
        for (uint64_t i = 0; i < 24; ++i)
            ++distinct[{f.mesh.points[i].x, f.mesh.points[i].y, f.mesh.points[i].z}];
        EXPECT_EQ(distinct.size(), 8u);
        for (const auto& d : distinct) EXPECT_EQ(d.second, 3);
    }
}

TEST(MeshDisplace, FlagsZeroVectorsAndFlippedNormals)
{
    DisplaceFixture f;
    cube24(f.mesh, true);
    f.mesh.settings.displacementEnabled = false;
    EXPECT_FALSE(f.displace());
    EXPECT_EQ(proctest::testNode().calls, 0);
    f.mesh.settings.displacementEnabled = true;
    // A zero vector leaves every point in place.
    const Vector<float3> before = f.mesh.points;
    ASSERT_TRUE(f.displace());
    for (uint64_t i = 0; i < 24; ++i) EXPECT_EQ(f.mesh.points[i], before[i]);
    // With flipNormals the frames see the negated sums.
    proctest::testNode().reset();
    f.mesh.settings.flipNormals = true;
    ASSERT_TRUE(f.displace());
    for (const float3 n : proctest::testNode().normals) EXPECT_NEAR(dot(n, n), 1.0f, 1e-5f);
    for (size_t g = 0; g < proctest::testNode().positions.size(); ++g) {
        const float3 p = proctest::testNode().positions[g], n = proctest::testNode().normals[g];
        EXPECT_LT(dot(p, n), 0.0f); // pointing inwards
    }
}

TEST(MeshDisplace, CancellingNormalsAndUvPresentation)
{
    DisplaceFixture f;
    // Two triangles on one plane sharing an edge by copies whose normals are opposite.
    ASSERT_TRUE(f.mesh.points.allocate(4));
    f.mesh.points[0] = {0, 0, 0};
    f.mesh.points[1] = {1, 0, 0};
    f.mesh.points[2] = {0, 1, 0};
    f.mesh.points[3] = {0, 0, 0};
    ASSERT_TRUE(f.mesh.polygons.allocate(1));
    f.mesh.polygons[0] = {0, 1, 2, 2};
    ASSERT_TRUE(f.mesh.normals.allocate(4));
    f.mesh.normals[0] = {0, 0, 1};
    f.mesh.normals[1] = {0, 0, 1};
    f.mesh.normals[2] = {0, 0, 1};
    f.mesh.normals[3] = {0, 0, -1};
    ASSERT_TRUE(f.mesh.uvs.allocate(4));
    for (int i = 0; i < 4; ++i) f.mesh.uvs[i] = {0.25f, 0.125f};
    f.mesh.settings.uvChannelCount = 1;
    proctest::testNode().vec = {{0.0, 0.0, 1.0}};
    ASSERT_TRUE(f.displace());
    ASSERT_EQ(proctest::testNode().calls, 3);
    // The group of points 0 and 3 (evaluated first: lowest position) has the normal sum zero.
    EXPECT_EQ(proctest::testNode().normals[0], (float3 {1, 0, 0}));
    EXPECT_EQ(proctest::testNode().firstUvs[0], (float2 {0.25f, 0.875f})); // (u, 1 - v)
    EXPECT_EQ(f.mesh.points[0], (float3 {0, 0, 1}));
    EXPECT_EQ(f.mesh.points[3], (float3 {0, 0, 1}));
}

namespace {

template <class T>
void setMeshBuffer(hv::didod_sdk::Input in, hv::DataType type, std::vector<T> const& values)
{
    hv::BufRef b;
    b.ptr = const_cast<T*>(values.data());
    b.type = type;
    b.count = values.size() * sizeof(T) / hv::typeSize(type);
    ASSERT_TRUE(in.set(b));
}

// The unit cube's six quads over 8 shared points on the fixture's mesh node.
const std::vector<float> kCubePoints
    = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};

void cubeNode(proctest::Fixture& f)
{
    using hv::String;
    hv::didod_sdk::Node node = f.meshNode();
    setMeshBuffer(node.input(String("polygons")), hv::DataType::Vec4u,
        std::vector<uint32_t> {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7});
    setMeshBuffer(
        node.input(String("steps"))[0ul].createInput(String("points"), hv::didod_sdk::AttrType::Buffer),
        hv::DataType::Pos3f, kCubePoints);
}

} // namespace

// The whole update: meshFromNode displaces the node's points (a constant vector moves every point
// by it) into the mesh's own array, leaves the node's buffer alone, sets the bounds and needsBuild,
// runs the step again only when its inputs change, displaces after subdivision, and returns to the
// node's own points once the input is disconnected.
TEST(MeshDisplace, MeshFromNodeDisplacesAfterSubdivisionAndOnlyOnChange)
{
    const float3 shift {0.1f, -0.2f, 0.3f};
    proctest::Fixture f(true);
    cubeNode(f);
    hv::didod_sdk::Input displacement = f.meshNode().input(hv::String("displacement"));
    f.connectVec(displacement);
    proctest::testNode().vec = hv::math::Vec3d {{shift.x, shift.y, shift.z}};

    Mesh m;
    ASSERT_TRUE(meshFromNode(m, f.path, false));
    EXPECT_TRUE(m.valid);
    EXPECT_TRUE(m.needsBuild);
    // Every point is a cube corner moved by the vector (the smooth normals split the corners
    // after the displacement, which evaluated each corner once).
    ASSERT_GE(m.points.size, 8u);
    for (uint64_t i = 0; i < m.points.size; ++i) {
        const float3 p = m.points[i] - shift;
        for (float c : {p.x, p.y, p.z}) EXPECT_LT(std::min(std::fabs(c), std::fabs(c - 1.0f)), 1e-6f) << i;
    }
    EXPECT_EQ(proctest::testNode().calls, 8);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(m.localBounds[k], (&shift.x)[k]);
        EXPECT_FLOAT_EQ(m.localBounds[3 + k], 1.0f + (&shift.x)[k]);
    }
    // The node keeps its own points.
    const hv::BufRef nodePoints
        = f.meshNode().input(hv::String("steps"))[0ul].input(hv::String("points")).asBuffer(false, nullptr);
    ASSERT_NE(nodePoints.ptr, nullptr);
    EXPECT_NE(static_cast<const void*>(m.points.data), nodePoints.ptr);
    EXPECT_EQ(static_cast<const float*>(nodePoints.ptr)[3], 1.0f);

    // Nothing changed: no new evaluation, the same displaced points.
    m.needsBuild = false;
    const std::vector<float3> displaced(m.points.data, m.points.data + m.points.size);
    ASSERT_TRUE(meshFromNode(m, f.path, false));
    EXPECT_EQ(proctest::testNode().calls, 8);
    ASSERT_EQ(m.points.size, displaced.size());
    for (uint64_t i = 0; i < m.points.size; ++i) EXPECT_EQ(m.points[i], displaced[i]) << i;

    // With subdivision the refined points move: the same refinement without displacement, shifted.
    f.meshNode().input(hv::String("subdivision")).input(hv::String("level")).set(1l);
    ASSERT_TRUE(meshFromNode(m, f.path, false));
    ASSERT_EQ(m.settings.refinedLevels, 1u);
    proctest::Fixture plain(true);
    cubeNode(plain);
    plain.meshNode().input(hv::String("subdivision")).input(hv::String("level")).set(1l);
    Mesh reference;
    ASSERT_TRUE(meshFromNode(reference, plain.path, false));
    ASSERT_EQ(m.points.size, reference.points.size);
    ASSERT_GT(m.points.size, 8u);
    for (uint64_t i = 0; i < m.points.size; ++i) {
        const float3 d = m.points[i] - reference.points[i] - shift;
        EXPECT_LT(std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z), 1e-5f) << i;
    }

    // Disconnected: subdivision alone, no displacement.
    displacement.disconnect();
    ASSERT_TRUE(meshFromNode(m, f.path, false));
    ASSERT_EQ(m.points.size, reference.points.size);
    for (uint64_t i = 0; i < m.points.size; ++i) EXPECT_EQ(m.points[i], reference.points[i]) << i;
}
