// Disk, regular polygon, rectangle, ground and grid surfaces: kernel hits, coordinates, areas and
// densities against closed-form values.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/didod_core/SurfaceKernel.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/GridSurface.h"
#include "didod/core/surfaces/GroundSurface.h"
#include "didod/core/surfaces/LightShapeMath.h"
#include "didod/core/surfaces/PolygonalSurface.h"
#include "didod/core/surfaces/QuadSurface.h"

namespace {

using namespace hv::didod;
using surfacetest::KernelScene;
using surfacetest::kIdentity;

TEST(DiskShape, SurfaceCoordinatesConcentricMappingAndAreas)
{
    KernelScene ks;
    DiskSurface disk;
    EXPECT_TRUE(disk.setRadius(2.0f));
    EXPECT_EQ(disk.localBounds[0], -2.0f);
    EXPECT_EQ(disk.localBounds[5], 0.0f);
    ks.place(disk);
    RTCRayHit rh;
    struct Case {
        float3 o;
        float2 uv;
    } cases[]
        = {{{0, 0, 3}, {0.5f, 0.5f}}, {{1.999f, 0, 3}, {0.99975f, 0.5f}}, {{0, 1.999f, 3}, {0.5f, 0.00025f}}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ks.trace(rh, c.o, {0, 0, -1}));
        EXPECT_NEAR(rh.hit.u, c.uv.x, 1e-5f);
        EXPECT_NEAR(rh.hit.v, c.uv.y, 1e-5f);
    }
    EXPECT_FALSE(ks.trace(rh, {2.01f, 0, 3}, {0, 0, -1}));
    EXPECT_FALSE(ks.trace(rh, {0, 0, 3}, {1, 0, 0})); // parallel
    EXPECT_EQ(concentricDisk(0.5f, 0.5f), (float2 {0, 0}));
    const float2 e = concentricDisk(1.0f, 0.5f), n = concentricDisk(0.5f, 1.0f);
    EXPECT_NEAR(e.x, 1.0f, 1e-6f);
    EXPECT_NEAR(n.y, 1.0f, 1e-6f);

    // Area pi (r s)^2; an instance of zero scale gets no area and no stale density.
    Instance inst;
    const double m[4][4] = {{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}};
    inst.init(&disk, m, nullptr, ElementMaterialMap {}, 0);
    EmitterRecord rec;
    inst.lightRecord = &rec;
    disk.computeAreas(inst);
    EXPECT_NEAR(rec.lightShape.totalArea, 3.14159265f * 36.0f, 1e-3f);
    const double zero[4][4] = {{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 0}};
    inst.setTransform(zero, false);
    disk.computeAreas(inst);
    EXPECT_EQ(rec.lightShape.totalArea, 0.0f);
    EXPECT_EQ(rec.lightShape.inverseTotalArea, 0.0f);
    EmitterSample s;
    EXPECT_FALSE(disk.samplePoint(s, inst, 0, {0.3f, 0.3f}));
}

TEST(PolygonShape, SectorTestAreasAndCulling)
{
    KernelScene ks;
    PolygonalSurface hex;
    EXPECT_TRUE(hex.setShape(6, 1.0f));
    EXPECT_EQ(hex.localBounds[3], 1.0f);
    EXPECT_TRUE(hex.needsBuild);
    ks.place(hex);
    RTCRayHit rh;
    EXPECT_TRUE(ks.trace(rh, {0.9f, 0.05f, 1}, {0, 0, -1}));
    EXPECT_FALSE(ks.trace(rh, {0.8f, 0.45f, 1}, {0, 0, -1})); // inside the circle, outside the edge

    struct Case {
        uint32_t n;
        float area;
    } cases[] = {
        {4, 2.0f}, {3, 3.0f * std::sqrt(3.0f) / 4.0f}, {6, 3.0f * std::sqrt(3.0f) / 2.0f}, {2, 3.1415927f}};
    for (const Case& c : cases) {
        PolygonalSurface p;
        p.setShape(c.n, 1.0f);
        Instance inst;
        inst.init(&p, kIdentity, nullptr, ElementMaterialMap {}, 0);
        EmitterRecord rec;
        inst.lightRecord = &rec;
        p.computeAreas(inst);
        EXPECT_NEAR(rec.lightShape.totalArea, c.area, 1e-5f) << c.n;
        // Every polygon samples (also triangles and squares).
        EmitterSample s;
        EXPECT_TRUE(p.samplePoint(s, inst, 0.99f, {0.4f, 0.6f})) << c.n;
        // The culling test is the disk's: a point in front sees it, one behind does not.
        EXPECT_TRUE(p.sideTest(inst, true, true, {0, 0, 1}, {0, 0, -1}));
        EXPECT_FALSE(p.sideTest(inst, true, true, {0, 0, -1}, {0, 0, 1}));
    }
}

TEST(RectangleShape, SolidAngleAboveTheCentreAndTheNearThreshold)
{
    QuadSurface q;
    EXPECT_TRUE(q.setSize(1.0f, 1.0f));
    EXPECT_FALSE(q.setSize(1.0f, 1.0f));
    Instance inst;
    inst.init(&q, kIdentity, nullptr, ElementMaterialMap {}, 0);
    EmitterRecord rec;
    inst.lightRecord = &rec;
    q.computeAreas(inst);
    q.prepareLightShape(inst);
    LightHit h;
    h.instance = &inst;
    h.position = {0, 0, 1};
    h.normal = {0, 0, -1};
    ASSERT_TRUE(q.sampleAreaPdf(h));
    EXPECT_FALSE(h.flags & AreaSample::ShapeSample);
    EXPECT_NEAR(1.0f / h.density, 4.0f * std::asin(0.2f), 1e-5f); // 0.80543 sr
    // Exactly at the threshold (|P - centre|^2 = 32 x area): area density.
    h.position = {0, 4, 4};
    h.flags = 0;
    ASSERT_TRUE(q.sampleAreaPdf(h));
    EXPECT_TRUE(h.flags & AreaSample::ShapeSample);
    EXPECT_FLOAT_EQ(h.density, 1.0f);
    // UVs: the kernel's (0.25, 0.25) is the object point (-0.25, -0.25) with UV (0.25, 0.75).
    KernelScene ks;
    ks.place(q);
    RTCRayHit rh;
    ASSERT_TRUE(ks.trace(rh, {-0.25f, -0.25f, 1}, {0, 0, -1}));
    EXPECT_NEAR(rh.hit.u, 0.25f, 1e-6f);
    EXPECT_NEAR(rh.hit.v, 0.25f, 1e-6f);
    UvSet uv;
    q.hitUvs(uv, 0, {}, {rh.hit.u, rh.hit.v});
    EXPECT_NEAR(uv.uv[7].y, 0.75f, 1e-6f);
    // Culling: a receiving plane through all four corners sees nothing.
    EXPECT_FALSE(q.sideTest(inst, true, false, {0, 0, 0}, {0, 0, 1}));
}

TEST(GroundShape, PlaneTestUvsAndHitEvaluation)
{
    GroundSurface g;
    g.height = 2.0f;
    g.repeatX = 2.0f;
    g.offsetY = 1.0f;
    Ray ray {{1, 1, 5}, {0, 0, -1}};
    RayHit hit;
    hit.t = 100;
    ASSERT_TRUE(g.intersect(hit, ray, 0.0));
    EXPECT_DOUBLE_EQ(hit.t, 3.0);
    Ray flat {{1, 1, 5}, {1, 0, 1e-7}};
    RayHit miss;
    miss.t = 100;
    EXPECT_FALSE(g.intersect(miss, flat, 0.0));
    // UV: (x repeat - offset x, offset y - y repeat) rotated by 0.
    EXPECT_EQ(g.groundUv({1, 1}), (float2 {2, 0}));
    RTCRayHit rh {};
    rh.ray.org_x = 1;
    rh.ray.org_y = 1;
    rh.ray.org_z = 5;
    rh.ray.dir_z = -1;
    rh.ray.tfar = 3;
    rh.hit.u = 1;
    rh.hit.v = 1;
    Instance inst;
    inst.init(&g, kIdentity, nullptr, ElementMaterialMap {}, 0);
    float3 local;
    ShadingPoint sp;
    Frame fr;
    UvSet uv;
    EXPECT_TRUE(g.surfacePoint(local, sp, fr, uv, rh, inst));
    EXPECT_EQ(sp.position, (float3 {1, 1, 2}));
    EXPECT_EQ(fr.tangent, (float3 {1, 0, 0}));
    EXPECT_EQ(uv.uv[15], (float2 {2, 0}));
    rh.ray.dir_z = 1;
    rh.ray.org_z = -1;
    EXPECT_FALSE(g.surfacePoint(local, sp, fr, uv, rh, inst));
    EXPECT_EQ(sp.geometricNormal, (float3 {0, 0, -1}));
}

TEST(GridShape, AGridBelowTwoByTwoHasNoPrimitiveAndAHitIsEvaluatedBeforeTheSurface)
{
    GridSurface g;
    EXPECT_EQ(g.gridWidth, 0u);
    EXPECT_EQ(g.elementCount(), 0u);
    // A 3 x 2 grid built by hand: points (c / 2 - 0.5, 0.5 - r, 0.1).
    g.points.allocate(6);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 3; ++c) g.points[r * 3 + c] = {c / 2.0f - 0.5f, 0.5f - r, 0.1f};
    g.gridWidth = 3;
    g.gridHeight = 2;
    EXPECT_EQ(g.elementCount(), 1u);
    KernelScene ks;
    const Instance& inst = ks.place(g);
    RTCRayHit rh;
    ASSERT_TRUE(ks.trace(rh, {0.1f, 0.2f, 10.1f}, {0, 0, -1}));
    EXPECT_NEAR(rh.ray.tfar, 10.0f, 1e-5f);
    float3 local;
    ShadingPoint sp;
    Frame fr;
    UvSet uv;
    // The kernel's grid normal of this layout (rows running towards -y) points down: the hit is
    // seen from the back, and the normals handed out face the ray.
    g.surfacePoint(local, sp, fr, uv, rh, inst);
    EXPECT_GT(sp.geometricNormal.z, 0.99f);
    EXPECT_NEAR(sp.position.z, 0.2f, 1e-5f); // t - 0.1 along the ray
    EXPECT_EQ(g.areaPdf(0, inst), 0.0);
}

} // namespace
