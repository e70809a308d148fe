// Mesh storage: kernel geometry of quads and triangles, bounds, face areas and face sampling
// against closed-form answers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/didod_core/SurfaceKernel.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "hv_core/random/PcgRng.h"

namespace {

using namespace hv::didod;
using surfacetest::KernelScene;

// A unit square in z = 0 as one quad, and beside it the triangle (2, 0), (4, 0), (2, 3) stored as a
// face whose last two indices are equal.
void squareAndTriangle(Mesh& m)
{
    ASSERT_TRUE(m.points.allocate(8));
    const float3 p[8]
        = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {4, 0, 0}, {2, 3, 0}, {9, 9, 9}};
    for (int i = 0; i < 8; ++i) m.points[i] = p[i];
    ASSERT_TRUE(m.polygons.allocate(2));
    m.polygons[0] = {0, 1, 2, 3};
    m.polygons[1] = {4, 5, 6, 6};
}

TEST(MeshStorage, BoundsAreasAndCounts)
{
    Mesh m;
    m.computeBounds(); // no faces: the empty box
    EXPECT_EQ(m.localBounds[0], 3.4028235e38f);
    EXPECT_EQ(m.localBounds[3], -3.4028235e38f);
    squareAndTriangle(m);
    EXPECT_EQ(m.elementCount(), 2u);
    m.computeBounds(); // the unused point (9, 9, 9) does not count
    EXPECT_EQ(m.localBounds[0], 0.0f);
    EXPECT_EQ(m.localBounds[3], 4.0f);
    EXPECT_EQ(m.localBounds[4], 3.0f);
    EXPECT_EQ(m.localBounds[5], 0.0f);
    Vector<float> areas;
    EXPECT_FLOAT_EQ(m.faceAreas(areas), 4.0f);
    ASSERT_EQ(areas.size, 2u);
    EXPECT_FLOAT_EQ(areas[0], 1.0f);
    EXPECT_FLOAT_EQ(areas[1], 3.0f);
    EXPECT_FLOAT_EQ(m.surfaceArea(), 4.0f);
    ASSERT_TRUE(m.triangles.allocate(1));
    m.triangles[0] = {0, 1, 2};
    EXPECT_EQ(m.elementCount(), 1u); // the triangle list wins
}

TEST(MeshStorage, QuadGeometryReportsTheFaceAndTheFirstHalfOfTriangles)
{
    KernelScene ks;
    Mesh m;
    squareAndTriangle(m);
    ks.place(m);
    RTCRayHit rh;
    ASSERT_TRUE(ks.trace(rh, {0.25f, 0.5f, 1}, {0, 0, -1}));
    EXPECT_EQ(rh.hit.primID, 0u);
    EXPECT_NEAR(rh.ray.tfar, 1.0f, 1e-6f);
    hv::PcgRng rng(3, 1);
    for (int i = 0; i < 200; ++i) {
        const float a = rng.uniformFloat(), b = rng.uniformFloat() * (1.0f - a);
        const float3 q = float3 {2, 0, 0} * (1 - a - b) + float3 {4, 0, 0} * a + float3 {2, 3, 0} * b;
        ASSERT_TRUE(ks.trace(rh, {q.x, q.y, 1}, {0, 0, -1}));
        EXPECT_EQ(rh.hit.primID, 1u);
        EXPECT_LE(rh.hit.u + rh.hit.v, 1.0f + 1e-5f);
    }
    EXPECT_FALSE(ks.trace(rh, {3.5f, 2.5f, 1}, {0, 0, -1}));
}

TEST(MeshStorage, FaceSamplingIsUniformOnTrianglesAndHalfByHalfOnQuads)
{
    Mesh m;
    // A quad whose halves have areas 1/2 (P0 P1 P3) and 3/2 (P2 P3 P1).
    ASSERT_TRUE(m.points.allocate(4));
    m.points[0] = {0, 0, 0};
    m.points[1] = {1, 0, 0};
    m.points[2] = {2, 2, 0};
    m.points[3] = {0, 1, 0};
    ASSERT_TRUE(m.polygons.allocate(1));
    m.polygons[0] = {0, 1, 2, 3};
    hv::PcgRng rng(11, 1);
    int first = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        float3 p, nrm;
        const float2 st {rng.uniformFloat(), rng.uniformFloat()};
        m.facePositionAndNormal(p, nrm, 0, st);
        EXPECT_NEAR(nrm.z, 1.0f, 1e-6f);
        if (p.x + p.y <= 1.0f) ++first;
    }
    // Half of the samples in each half whatever its area: 3 sigma of a binomial(n, 1/2).
    EXPECT_NEAR(first, n / 2, 3.0 * std::sqrt(n * 0.25));
}

TEST(MeshStorage, RenderAsMeshTakesTheShapesSceneOverAndDeletesTheShape)
{
    KernelScene ks;
    auto* m = new Mesh;
    auto* shape = new SphereSurface;
    shape->setRadius(1.0f);
    m->shapeSurface.reset(shape);
    m->buildAccel(ks.device);
    EXPECT_NE(m->accelScene, nullptr);
    EXPECT_EQ(shape->accelScene, nullptr);
    EXPECT_EQ(shape->geometryId, UINT32_MAX);
    EXPECT_EQ(m->geometryId, 0u);
    // A second build releases the mesh's previous scene first (no leak under the sanitizers).
    m->buildAccel(ks.device);
    m->needsBuild = false;
    ks.place(*m);
    RTCRayHit rh;
    ASSERT_TRUE(ks.trace(rh, {0, 0, 5}, {0, 0, -1}));
    EXPECT_NEAR(rh.ray.tfar, 4.0f, 1e-6f);
    ks.instances.back()->detachInstanceGeometry(ks.top);
    delete m; // deletes the shape too
}

} // namespace
