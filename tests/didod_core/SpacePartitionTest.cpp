// The top-level structure: builds (start, cancel, restart, release under a watchdog), ray
// queries through transforms and instances, the near nudge and far clamp, the ground plane,
// the clip planes and the floating-point environment around a query.
#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "tests/LogCapture.h"
#include "tests/didod_core/MeshTestKit.h"
#include "tests/didod_core/TestMesh.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_core/TestSceneTeardown.h"
#include "didod/core/raytrace/RayRecord.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/GroundSurface.h"
#include "didod/core/surfaces/Mesh.h"

namespace {

using namespace hv::didod;
using testmesh::TriangleMesh;

void waitForBuild(const SpacePartition& sp)
{
    while (sp.isBuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A render scene with a device and meshes placed at instance positions 10 on.
struct World {
    Scene scene;
    std::vector<std::unique_ptr<Intersector>> meshes;

    World() { EXPECT_TRUE(scene.prepareDevice()); }
    // The meshes are this fixture's and go first.
    ~World() { scenerig::releaseOwnedShapes(scene); }
    template <class T>
    T* add(T* m)
    {
        meshes.emplace_back(m);
        m->sceneIndex = static_cast<uint32_t>(scene.intersectors.size);
        *scene.intersectors.appendSlot() = m;
        return m;
    }
    Instance* place(Intersector* isect, const double t[4][4])
    {
        auto* inst = new Instance();
        inst->set(static_cast<uint32_t>(scene.instances.size), hv::didod_sdk::Path(), 0, isect, t, nullptr,
            ElementMaterialMap(), 0);
        *scene.instances.appendSlot() = inst;
        return inst;
    }
    void build() { scenerig::buildAndWait(scene); }
};

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

RayHit freshHit(double far = 1e30)
{
    RayHit h;
    h.t = far;
    h.element = UINT32_MAX;
    return h;
}

TEST(SpacePartition, EmptyScenesCommitAnEmptyTopLevelScene)
{
    World w;
    w.build();
    EXPECT_TRUE(w.scene.spacePartition.flags & SpacePartition::Built);
    EXPECT_EQ(w.scene.spacePartition.progress.load(), 1.0f);
    // Only instances below position 10: still nothing to hit.
    TriangleMesh* tri = w.add(testmesh::oneTriangle());
    w.scene.setInstance(4, hv::didod_sdk::Path(), 0, tri, kIdentity, nullptr, ElementMaterialMap());
    w.build();
    RayHit hit = freshHit();
    w.scene.spacePartition.intersectRay(hit, Ray {{0.2, 0.2, 1}, {0, 0, -1}}, false, 0.0f);
    EXPECT_EQ(hit.element, UINT32_MAX);
    EXPECT_EQ(hit.t, 1e30); // a miss leaves the record as preset
    EXPECT_EQ(tri->builds, 1);
}

TEST(SpacePartition, RaysHitTrianglesUnderTransformsAndInstances)
{
    World w;
    TriangleMesh* tri = w.add(testmesh::oneTriangle());
    const double up[4][4] = {{2, 0, 0, 10}, {0, 2, 0, 0}, {0, 0, 1, 5}, {0, 0, 0, 1}};
    const double turned[4][4] = {{0, -1, 0, -3}, {1, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    Instance* a = w.place(tri, up);
    Instance* b = w.place(tri, turned);
    w.build();
    ASSERT_TRUE(w.scene.spacePartition.flags & SpacePartition::Built);
    EXPECT_EQ(a->topGeometryId, a->id);
    struct Case {
        Ray ray;
        uint32_t instance;
        double t;
    } cases[] = {
        {{{11.5, 0.5, 9}, {0, 0, -1}}, a->id, 4.0},     // inside the scaled copy, outside the original
        {{{10.5, 1.4, 9}, {0, 0, -2}}, a->id, 2.0},     // direction not unit: t in its units
        {{{-3.5, 0.25, 4}, {0, 0, -1}}, b->id, 3.0},    // rotated copy at x in [-4, -3]
        {{{0.25, 0.25, 4}, {0, 0, -1}}, UINT32_MAX, 0}, // the original place is empty
    };
    for (const Case& c : cases) {
        RayHit hit = freshHit();
        w.scene.spacePartition.intersectRay(hit, c.ray, false, 0.0f);
        EXPECT_EQ(hit.instance, c.instance);
        if (c.instance == UINT32_MAX) {
            EXPECT_EQ(hit.element, UINT32_MAX);
            continue;
        }
        EXPECT_EQ(hit.element, 0u);
        EXPECT_NEAR(hit.t, c.t, 1e-5);
        EXPECT_NE(hit.Ng.z, 0.0f);
    }
    // The single-precision query reports the same hit in the library's record.
    RTCRayHit rh;
    w.scene.spacePartition.intersect(rh, {11.5f, 0.5f, 9}, {0, 0, -1}, 0.0f, 1e30f);
    EXPECT_EQ(rh.hit.instID[0], a->id);
    EXPECT_FLOAT_EQ(rh.ray.tfar, 4.0f);
    // And the batch: every record in order, nothing else.
    RTCRayHit r1, r2;
    w.scene.spacePartition.intersect(r1, {11.5f, 0.5f, 9}, {0, 0, -1}, 0.0f, 1e30f);
    w.scene.spacePartition.intersect(r2, {0.25f, 0.25f, 4}, {0, 0, -1}, 0.0f, 1e30f);
    r1.ray.tfar = r2.ray.tfar = 1e30f;
    r1.hit.geomID = r2.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    RTCRayHit* batch[] = {&r1, &r2};
    const RayQuery query(false);
    intersectRayBatch(&w.scene.spacePartition, &query.args, batch, 2);
    EXPECT_EQ(r1.hit.instID[0], a->id);
    EXPECT_EQ(r2.hit.geomID, RTC_INVALID_GEOMETRY_ID);
}

TEST(SpacePartition, NearLimitIsNudgedAndFarLimitClamped)
{
    EXPECT_EQ(nudgedNear(0.0f), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(nudgedNear(-0.0f), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(nudgedNear(1.0f), std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(nudgedNear(-1.0f), std::nextafter(-1.0f, 0.0f));

    World w;
    TriangleMesh* tri = w.add(testmesh::oneTriangle());
    w.place(tri, kIdentity);
    w.build();
    // A hit exactly at tnear is skipped by the nudge.
    RayHit hit = freshHit();
    w.scene.spacePartition.intersectRay(hit, Ray {{0.25, 0.25, 1}, {0, 0, -1}}, true, 1.0f);
    EXPECT_EQ(hit.element, UINT32_MAX);
    hit = freshHit();
    w.scene.spacePartition.intersectRay(hit, Ray {{0.25, 0.25, 1}, {0, 0, -1}}, true, 0.999f);
    EXPECT_EQ(hit.element, 0u);
    RTCRayHit rh;
    w.scene.spacePartition.intersect(rh, {5, 5, 5}, {0, 0, 1}, 0.0f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(rh.ray.tfar, kMaxRayDistance);
    EXPECT_EQ(rh.ray.mask, UINT32_MAX);
    EXPECT_EQ(rh.ray.time, 1.0f);
}

TEST(SpacePartition, GroundPlaneIsTestedAfterTheScene)
{
    World w;
    auto* ground = new GroundSurface();
    ground->height = -1.0f;
    w.scene.intersectors[0] = ground;
    Instance* groundInstance
        = w.scene.setInstance(0, hv::didod_sdk::Path(), 0, ground, kIdentity, nullptr, {});
    TriangleMesh* tri = w.add(testmesh::oneTriangle());
    w.place(tri, kIdentity);
    w.build();
    SpacePartition& sp = w.scene.spacePartition;
    sp.groundSurface = ground;
    sp.groundInstance = groundInstance;

    RayHit hit = freshHit();
    sp.intersectRay(hit, Ray {{3, 4, 1}, {0, 0, -1}}, false, 0.0f);
    EXPECT_EQ(hit.element, 0u);
    EXPECT_EQ(hit.instance, 0u);
    EXPECT_DOUBLE_EQ(hit.t, 2.0);
    EXPECT_EQ(hit.u, 3.0f);
    EXPECT_EQ(hit.v, 4.0f);
    // The triangle above the ground is nearer; the ground beyond the far limit is not hit.
    hit = freshHit();
    sp.intersectRay(hit, Ray {{0.25, 0.25, 1}, {0, 0, -1}}, false, 0.0f);
    EXPECT_EQ(hit.instance, 10u);
    hit = freshHit(1.5);
    sp.intersectRay(hit, Ray {{3, 4, 1}, {0, 0, -1}}, false, 0.0f);
    EXPECT_EQ(hit.element, UINT32_MAX);
    // Parallel rays never meet the ground.
    hit = freshHit();
    sp.intersectRay(hit, Ray {{3, 4, 1}, {1, 0, -1e-7}}, false, 0.0f);
    EXPECT_EQ(hit.element, UINT32_MAX);

    RTCRayHit rh;
    sp.intersect(rh, {3, 4, 1}, {0, 0, -1}, 0.0f, 100.0f);
    EXPECT_EQ(rh.hit.geomID, 0u);
    EXPECT_EQ(rh.hit.primID, 0u);
    EXPECT_EQ(rh.hit.instID[0], 0u);
    EXPECT_EQ(rh.hit.u, 3.0f);
    EXPECT_EQ(rh.hit.v, 4.0f);
    EXPECT_FLOAT_EQ(rh.ray.tfar, 2.0f);
    sp.intersect(rh, {3, 4, 1}, {0, 0, 1}, 0.0f, 100.0f); // going up: behind the origin
    EXPECT_EQ(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID);
}

// A bent 2 x 2 grid of quads over [0, 2]^2 with tilted per-point normals and two UV channels;
// with asTriangles, the same surface as a triangle list of eight (faces with the third index repeated).
Mesh* bentGrid(bool asTriangles)
{
    auto* m = new Mesh();
    m->points.allocate(9);
    m->normals.allocate(9);
    m->uvs.allocate(18);
    for (uint32_t j = 0; j < 3; ++j)
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t k = 3 * j + i;
            const float x = float(i), y = float(j);
            m->points[k] = {x, y, 0.15f * x * y + 0.1f * x};
            const float3 n {-0.2f * x + 0.1f, 0.15f * y - 0.1f, 1.0f};
            m->normals[k] = n / length(n);
            m->uvs[2 * k] = {0.5f * x, 0.5f * y};
            m->uvs[2 * k + 1] = {0.25f * y, 0.1f * x + 0.3f};
        }
    m->settings.uvChannelCount = 2;
    const uint4 quads[4] = {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}};
    if (!asTriangles) {
        m->polygons.allocate(4);
        for (uint32_t f = 0; f < 4; ++f) m->polygons[f] = quads[f];
    } else {
        m->polygons.allocate(8);
        m->triangles.allocate(8);
        for (uint32_t f = 0; f < 4; ++f) {
            const uint4 q = quads[f];
            m->triangles[2 * f] = {q.x, q.y, q.z};
            m->triangles[2 * f + 1] = {q.x, q.z, q.w};
            m->polygons[2 * f] = {q.x, q.y, q.z, q.z};
            m->polygons[2 * f + 1] = {q.x, q.z, q.w, q.w};
        }
    }
    m->computeBounds();
    return m;
}

// Everything a consumer reads of one query, through each of the partition's three paths.
struct HitView {
    RTCRayHit single {};  // intersect
    RTCRayHit batched {}; // intersectRayBatch
    RayHit precise;       // intersectRay
    const Instance* instance = nullptr;
    float3 local {}, geometric {}, shading {};
    ShadingPoint point;
    Frame frame;
    UvSet uv {};
    float4 tangent {};
    bool front = false;
};

HitView view(const Scene& scene, const Ray& ray, float far)
{
    const SpacePartition& sp = scene.spacePartition;
    HitView h;
    const float3 o {float(ray.origin.x), float(ray.origin.y), float(ray.origin.z)};
    const float3 d {float(ray.direction.x), float(ray.direction.y), float(ray.direction.z)};
    sp.intersect(h.single, o, d, 0.0f, far);
    h.batched = h.single;
    h.batched.ray.tfar = far;
    h.batched.hit.geomID = h.batched.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    RTCRayHit* batch[] = {&h.batched};
    const RayQuery query(false);
    intersectRayBatch(&sp, &query.args, batch, 1);
    h.precise = freshHit(far);
    sp.intersectRay(h.precise, ray, false, 0.0f);
    if (h.single.hit.geomID == RTC_INVALID_GEOMETRY_ID || h.single.hit.instID[0] >= scene.instances.size)
        return h;
    h.instance = scene.instances[h.single.hit.instID[0]];
    const Intersector& isect = *h.instance->intersector;
    h.front = isect.surfacePoint(h.local, h.point, h.frame, h.uv, h.single, *h.instance);
    isect.hitNormals(h.geometric, h.shading, ray, h.precise, h.instance->inverse);
    h.tangent = isect.tangentAt(h.precise, h.instance->transform, 1);
    return h;
}

void expectSameHit(const HitView& a, const HitView& b)
{
    for (const auto& [x, y] : {std::pair {&a.single, &b.single}, std::pair {&a.batched, &b.batched}}) {
        EXPECT_EQ(x->hit.instID[0], y->hit.instID[0]);
        EXPECT_EQ(x->hit.geomID, y->hit.geomID);
        EXPECT_EQ(x->hit.primID, y->hit.primID);
        EXPECT_FLOAT_EQ(x->ray.tfar, y->ray.tfar);
        EXPECT_FLOAT_EQ(x->hit.u, y->hit.u);
        EXPECT_FLOAT_EQ(x->hit.v, y->hit.v);
        EXPECT_FLOAT_EQ(x->hit.Ng_x, y->hit.Ng_x);
        EXPECT_FLOAT_EQ(x->hit.Ng_y, y->hit.Ng_y);
        EXPECT_FLOAT_EQ(x->hit.Ng_z, y->hit.Ng_z);
    }
    EXPECT_EQ(a.precise.instance, b.precise.instance);
    EXPECT_EQ(a.precise.element, b.precise.element);
    EXPECT_DOUBLE_EQ(a.precise.t, b.precise.t);
    EXPECT_FLOAT_EQ(a.precise.u, b.precise.u);
    EXPECT_FLOAT_EQ(a.precise.v, b.precise.v);
    EXPECT_FLOAT_EQ(length(a.precise.Ng - b.precise.Ng) + 1.0f, 1.0f);
    ASSERT_EQ(a.instance, b.instance);
    if (!a.instance) return;
    EXPECT_EQ(a.front, b.front);
    const float3 pairs[][2] = {{a.local, b.local}, {a.point.position, b.point.position},
        {a.point.frontPoint, b.point.frontPoint}, {a.point.geometricNormal, b.point.geometricNormal},
        {a.point.shadingNormal, b.point.shadingNormal}, {a.frame.normal, b.frame.normal},
        {a.frame.tangent, b.frame.tangent}, {a.geometric, b.geometric}, {a.shading, b.shading}};
    for (const auto& p : pairs) EXPECT_LT(length(p[0] - p[1]), 1e-6f);
    EXPECT_EQ(a.point.kind, b.point.kind);
    for (int c = 0; c < 2; ++c) {
        EXPECT_FLOAT_EQ(a.uv.uv[c].x, b.uv.uv[c].x);
        EXPECT_FLOAT_EQ(a.uv.uv[c].y, b.uv.uv[c].y);
    }
    EXPECT_LT(std::fabs(a.tangent.x - b.tangent.x) + std::fabs(a.tangent.y - b.tangent.y)
            + std::fabs(a.tangent.z - b.tangent.z) + std::fabs(a.tangent.w - b.tangent.w),
        1e-6f);
}

TEST(SpacePartition, AFinalRenderTracesAMeshPlacedOnceAsItIsAndReportsItsHitsAsThroughTheInstance)
{
    const double shifted[4][4] = {{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const double raised[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 2}, {0, 0, 0, 1}};
    struct Case {
        const char* name;
        bool triangles;
        std::vector<const double (*)[4]> placements; // of the bent grid
        bool withTestMesh;                           // plus a non-mesh intersector placed once
        bool interactive;
        uint32_t flattened;
    } cases[] = {
        {"quads placed once", false, {kIdentity}, false, false, 1},
        {"a triangle list placed once", true, {kIdentity}, false, false, 1},
        {"placed once beside another intersector", false, {kIdentity}, true, false, 1},
        {"placed twice", false, {kIdentity, shifted}, false, false, 0},
        {"placed once, moved", false, {raised}, false, false, 0},
        {"an interactive render", false, {kIdentity}, false, true, 0},
    };
    // Down onto each face (both halves of a quad), up from below, a slanted ray, shadow-like
    // segments that end before and after the surface, a miss, and rays at the copies.
    struct Query {
        Ray ray;
        float far;
    } queries[] = {
        {{{0.3, 0.6, 3}, {0, 0, -1}}, 1e30f},
        {{{0.7, 0.2, 3}, {0, 0, -1}}, 1e30f},
        {{{1.4, 0.3, 3}, {0.05, 0.02, -1}}, 1e30f},
        {{{0.4, 1.8, 3}, {0, 0, -1}}, 1e30f},
        {{{1.6, 1.3, 3}, {0, 0, -1}}, 1e30f},
        {{{1.3, 1.7, -3}, {0, 0, 1}}, 1e30f},
        {{{-1, -1, 2}, {1.5, 1.3, -1.2}}, 1e30f},
        {{{0.6, 1.2, 3}, {0, 0, -1}}, 2.5f},
        {{{0.6, 1.2, 3}, {0, 0, -1}}, 3.5f},
        {{{3.5, 3.5, 3}, {0, 0, -1}}, 1e30f},
        {{{5.6, 1.2, 3}, {0, 0, -1}}, 1e30f},
        {{{0.6, 1.2, 5}, {0, 0, -1}}, 1e30f},
        {{{-0.5, 0.5, 0.1}, {1, 0, 0}}, 1e30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Mesh* grid = w.add(bentGrid(c.triangles));
        std::vector<Instance*> placed;
        for (const auto* t : c.placements) placed.push_back(w.place(grid, t));
        if (c.withTestMesh) w.place(w.add(testmesh::oneTriangle()), kIdentity);
        SpacePartition& sp = w.scene.spacePartition;

        w.scene.interactive = c.interactive;
        w.build();
        ASSERT_TRUE(sp.flags & SpacePartition::Built);
        EXPECT_EQ(sp.flattened, c.flattened);
        EXPECT_EQ(grid->accelScene == nullptr, c.flattened == 1); // no own scene for a flat mesh
        if (c.flattened) {
            // The mesh is in the top-level scene itself: the kernel's own record has no instance.
            RTCRayHit raw {};
            setRayRecord(raw.ray, {0.3f, 0.6f, 3}, 0.0f, {0, 0, -1}, 1e30f, UINT32_MAX);
            raw.hit.geomID = raw.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(sp.scene, &raw);
            EXPECT_EQ(raw.hit.instID[0], RTC_INVALID_GEOMETRY_ID);
            EXPECT_EQ(raw.hit.geomID, placed[0]->id);
        }
        std::vector<HitView> seen;
        for (const Query& q : queries) seen.push_back(view(w.scene, q.ray, q.far));

        // The reference: every mesh through its instance.
        w.scene.interactive = true;
        w.build();
        EXPECT_EQ(sp.flattened, 0u);
        uint32_t hits = 0;
        for (size_t i = 0; i < std::size(queries); ++i) {
            SCOPED_TRACE(i);
            const HitView reference = view(w.scene, queries[i].ray, queries[i].far);
            expectSameHit(seen[i], reference);
            if (reference.instance) {
                ++hits;
                EXPECT_EQ(reference.single.hit.geomID, 0u);
            }
        }
        EXPECT_GE(hits, 8u);
        EXPECT_NE(grid->accelScene, nullptr);

        // Back to the case's build: the own scene made for the interactive one goes again.
        w.scene.interactive = c.interactive;
        w.build();
        EXPECT_EQ(sp.flattened, c.flattened);
        EXPECT_EQ(grid->accelScene == nullptr, c.flattened == 1);
        for (size_t i = 0; i < std::size(queries); ++i) {
            SCOPED_TRACE(i);
            expectSameHit(view(w.scene, queries[i].ray, queries[i].far), seen[i]);
        }
    }
}

// The library's ray check, and what lies beyond its range: an untraceable query meets nothing (with
// one warning a build, not one a ray), an instance whose box reaches beyond the traced reach is left
// out of the build with a warning naming it, and the ground beyond the reach is not hit.
TEST(SpacePartition, NothingBeyondTheRenderableRangeReachesTheLibrary)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float r = kMaxRayDistance;
    struct RayCase {
        const char* what;
        float3 origin, direction;
        float tnear, tfar;
        bool traceable;
    } rays[] = {
        {"plain", {1, 2, 3}, {0, 0, 1}, 0.0f, inf, true},
        {"origin at the limit", {r, -r, r}, {0, 0, 1}, 0.0f, 1.0f, true},
        {"origin past the limit", {0, 2e18f, 0}, {0, 0, 1}, 0.0f, 1.0f, false},
        {"origin 1e30", {1e30f, 0, 0}, {1, 0, 0}, 0.0f, 1.0f, false},
        {"infinite origin", {0, 0, -inf}, {0, 0, 1}, 0.0f, 1.0f, false},
        {"NaN origin", {nan, 0, 0}, {0, 0, 1}, 0.0f, 1.0f, false},
        {"NaN direction", {0, 0, 0}, {0, nan, 1}, 0.0f, 1.0f, false},
        {"huge direction", {0, 0, 0}, {0, 0, 1e19f}, 0.0f, 1.0f, false},
        {"negative near", {0, 0, 0}, {0, 0, 1}, -1.0f, 1.0f, false},
        {"far below near", {0, 0, 0}, {0, 0, 1}, 2.0f, 1.0f, false},
        {"NaN far", {0, 0, 0}, {0, 0, 1}, 0.0f, nan, false},
    };
    for (const RayCase& c : rays)
        EXPECT_EQ(isTraceableRay(c.origin, c.direction, c.tnear, c.tfar), c.traceable) << c.what;

    World w;
    auto* ground = new GroundSurface();
    ground->height = 0.0f;
    w.scene.intersectors[0] = ground;
    Instance* groundInstance
        = w.scene.setInstance(0, hv::didod_sdk::Path(), 0, ground, kIdentity, nullptr, {});
    TriangleMesh* tri = w.add(testmesh::oneTriangle());
    const double near[4][4] = {{1, 0, 0, 1e18}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    const double far[4][4] = {{1, 0, 0, 2e18}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    const double farther[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1e30}, {0, 0, 0, 1}};
    Instance* kept = w.place(tri, near);
    Instance* left = w.place(tri, far);
    Instance* leftToo = w.place(tri, farther);
    hvtest::LogCapture log;
    w.build();
    SpacePartition& sp = w.scene.spacePartition;
    sp.groundSurface = ground;
    sp.groundInstance = groundInstance;
    ASSERT_TRUE(sp.flags & SpacePartition::Built);
    EXPECT_EQ(kept->topGeometryId, kept->id);
    EXPECT_EQ(left->topGeometryId, UINT32_MAX);
    EXPECT_EQ(leftToo->topGeometryId, UINT32_MAX);
    std::vector<std::string> warnings = log.lines(hv::LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("and 1 more lie beyond the renderable range"), std::string::npos)
        << warnings[0];

    // The kept copy is hit, in single precision at 1e18.
    RayHit hit = freshHit();
    sp.intersectRay(hit, Ray {{1e18, 0, 5}, {0, 0, -1}}, false, 0.0f);
    EXPECT_EQ(hit.instance, kept->id);
    // Queries from beyond the range meet nothing, the ground included, and warn once between them, of
    // every kind: the batch (beside a ray it takes) and the occlusion query too.
    auto record = [](float3 origin, float3 direction, float tnear) {
        RTCRayHit rh {};
        setRayRecord(rh.ray, origin, tnear, direction, 10.0f, UINT32_MAX);
        rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        return rh;
    };
    const float3 down {0, 0, -1};
    const RTCRayHit refused[] = {
        record({2e18f, 0, 5}, down, 0.0f),
        record({1e18f, 0, nan}, down, 0.0f),
        record({1e18f, 0, 5}, {0, 0, -inf}, 0.0f),
        record({1e18f, 0, 5}, {0, 0, -1e19f}, 0.0f),
        record({1e18f, 0, 5}, down, -1.0f),
    };
    const RTCRayHit taken = record({1e18f, 0, 5}, down, 0.0f); // the kept copy, at t 4
    log.clear();
    for (int i = 0; i < 3; ++i) {
        hit = freshHit();
        sp.intersectRay(hit, Ray {{2e18, 0, 5}, {0, 0, -1}}, false, 0.0f);
        EXPECT_EQ(hit.element, UINT32_MAX);
        RTCRayHit rh;
        sp.intersect(rh, {0, 0, std::numeric_limits<float>::quiet_NaN()}, {0, 0, -1}, 0.0f, 10.0f);
        EXPECT_EQ(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID);
        std::vector<RTCRayHit> records {taken};
        records.insert(records.end(), std::begin(refused), std::end(refused));
        std::vector<RTCRayHit*> batch;
        for (RTCRayHit& r : records) batch.push_back(&r);
        const RayQuery query(false);
        intersectRayBatch(&sp, &query.args, batch.data(), uint32_t(batch.size()));
        EXPECT_EQ(records[0].hit.instID[0], kept->id);
        EXPECT_FLOAT_EQ(records[0].ray.tfar, 4.0f);
        EXPECT_TRUE(sp.occluded(taken.ray, UINT32_MAX));
        for (size_t r = 1; r < records.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(records[r].hit.geomID, RTC_INVALID_GEOMETRY_ID);
            EXPECT_EQ(records[r].hit.instID[0], RTC_INVALID_GEOMETRY_ID);
            EXPECT_EQ(records[r].ray.tfar, -inf);
            EXPECT_FALSE(sp.hitGround(records[r]));
            EXPECT_FALSE(sp.occluded(refused[r - 1].ray, UINT32_MAX));
        }
    }
    warnings = log.lines(hv::LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("A ray beyond the renderable range"), std::string::npos) << warnings[0];
    // The ground is hit within the reach and not beyond it, in both queries.
    struct GroundCase {
        double x;
        bool hit;
    } grounds[] = {{1.8e18, true}, {-1.8e18, true}, {1.843e18, false}, {-1.843e18, false}};
    for (const GroundCase& g : grounds) {
        hit = freshHit();
        sp.intersectRay(hit, Ray {{0, 0, 1}, {g.x, 0, -1}}, false, 0.0f);
        EXPECT_EQ(hit.element != UINT32_MAX, g.hit) << g.x;
        RTCRayHit rh;
        setRayRecord(rh.ray, {0, 0, 1}, 0.0f, {float(g.x), 0, -1}, kMaxRayDistance, 1);
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        EXPECT_EQ(sp.hitGround(rh), g.hit) << g.x;
    }
    warnings = log.lines(hv::LogType::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[1].find("The ground plane beyond the renderable range"), std::string::npos);
}

TEST(SpacePartition, ClipPlanesCutHitsOnOrBehindThem)
{
    World w;
    TriangleMesh* tri = w.add(testmesh::oneTriangle());
    w.place(tri, kIdentity);
    w.build();
    SpacePartition& sp = w.scene.spacePartition;
    sp.clipPlanes = &w.scene.clipPlanes;
    struct Case {
        ClipPlaneRecord plane;
        bool kept;
    } cases[] = {
        {{0, {0.5f, 0, 0}, {-1, 0, 0}}, true},  // the hit x = 0.25 lies in front
        {{0, {0.1f, 0, 0}, {-1, 0, 0}}, false}, // behind
        {{0, {0.25f, 0, 0}, {1, 0, 0}}, false}, // exactly on the plane
    };
    for (const Case& c : cases) {
        w.scene.clipPlanes.allocate(1);
        w.scene.clipPlanes[0] = c.plane;
        RTCRayHit rh;
        sp.intersect(rh, {0.25f, 0.25f, 1}, {0, 0, -1}, 0.0f, 100.0f);
        EXPECT_EQ(rh.hit.geomID != RTC_INVALID_GEOMETRY_ID, c.kept);
    }
    w.scene.clipPlanes.allocate(2);
    w.scene.clipPlanes[0] = {0, {0.5f, 0, 0}, {-1, 0, 0}};
    w.scene.clipPlanes[1] = {0, {0, 0.1f, 0}, {0, -1, 0}};
    RTCRayHit rh;
    sp.intersect(rh, {0.25f, 0.25f, 1}, {0, 0, -1}, 0.0f, 100.0f);
    EXPECT_EQ(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID); // any plane cuts
}

TEST(SpacePartition, QueriesKeepTheCallersFloatingPointEnvironment)
{
    World w;
    w.place(w.add(testmesh::oneTriangle()), kIdentity);
    w.build();
    const unsigned savedCsr = _mm_getcsr();
    std::fesetround(FE_UPWARD);
    feenableexcept(FE_DIVBYZERO);
    const int traps = fegetexcept();
    RayHit hit = freshHit();
    w.scene.spacePartition.intersectRay(hit, Ray {{0.25, 0.25, 1}, {0, 0, -1}}, false, 0.0f);
    RTCRayHit rh;
    w.scene.spacePartition.intersect(rh, {0.25f, 0.25f, 1}, {0, 0, -1}, 0.0f, 10.0f);
    RTCRayHit batched {};
    setRayRecord(batched.ray, {0.25f, 0.25f, 1}, 0.0f, {0, 0, -1}, 10.0f, UINT32_MAX);
    batched.hit.geomID = batched.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    const RTCRay shadow = batched.ray;
    RTCRayHit* batch[] = {&batched};
    const RayQuery query(false);
    intersectRayBatch(&w.scene.spacePartition, &query.args, batch, 1);
    const bool blocked = w.scene.spacePartition.occluded(shadow, UINT32_MAX);
    const int roundAfter = std::fegetround();
    const int trapsAfter = fegetexcept();
    fedisableexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    _mm_setcsr(savedCsr);
    EXPECT_EQ(roundAfter, FE_UPWARD);
    EXPECT_EQ(trapsAfter, traps);
    EXPECT_EQ(hit.element, 0u);
    EXPECT_EQ(rh.hit.geomID, 0u);
    EXPECT_EQ(batched.hit.geomID, 0u);
    EXPECT_TRUE(blocked);
}

// An intersector whose build waits until it is let go (a long build on demand).
class GatedMesh : public TriangleMesh {
public:
    GatedMesh() : TriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}) { }
    void buildAccel(RTCDevice device) override
    {
        entered = true;
        while (!open.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        TriangleMesh::buildAccel(device);
    }
    std::atomic<bool> entered {false};
    std::atomic<bool> open {false};
};

TEST(SpacePartition, StartCancelAndRestartBuilds)
{
    runWithWatchdog(60, [] {
        World w;
        TriangleMesh* tri = w.add(testmesh::oneTriangle());
        for (int i = 0; i < 5; ++i) w.place(tri, kIdentity);
        w.build();
        ASSERT_EQ(w.scene.instances[12]->topGeometryId, 12u);

        // A build stopped while an intersector builds releases its scene and every instance
        // from position 10 on forgets its id there.
        auto* gate = new GatedMesh();
        w.add(gate);
        SpacePartition& sp = w.scene.spacePartition;
        sp.startBuild(w.scene);
        while (!gate->entered) std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_TRUE(sp.isBuilding());
        sp.requestCancel();
        EXPECT_TRUE(sp.isWaitingToBuild());
        gate->open = true;
        waitForBuild(sp);
        EXPECT_EQ(sp.scene, nullptr);
        EXPECT_EQ(sp.progress.load(), 0.0f);
        EXPECT_FALSE(sp.flags & SpacePartition::Built);
        for (uint32_t p = 10; p < w.scene.instances.size; ++p)
            EXPECT_EQ(w.scene.instances[p]->topGeometryId, UINT32_MAX) << p;

        // The next build reports no invalid operation and completes with its own scene,
        // which has the library's default flags.
        testing::internal::CaptureStdout();
        w.build();
        const std::string errors = testing::internal::GetCapturedStdout();
        EXPECT_EQ(errors, "");
        EXPECT_TRUE(sp.flags & SpacePartition::Built);
        EXPECT_EQ(rtcGetSceneFlags(sp.scene), RTC_SCENE_FLAG_NONE);
        RayHit hit = freshHit();
        sp.intersectRay(hit, Ray {{0.25, 0.25, 1}, {0, 0, -1}}, false, 0.0f);
        EXPECT_EQ(hit.element, 0u);

        // A second start while a build runs stops the first and builds to completion.
        gate->open = false;
        gate->entered = false;
        gate->needsBuild = true;
        sp.startBuild(w.scene);
        while (!gate->entered) std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate->open = true;
        });
        sp.startBuild(w.scene);
        opener.join();
        waitForBuild(sp);
        EXPECT_TRUE(sp.flags & SpacePartition::Built);
        EXPECT_EQ(sp.progress.load(), 1.0f);
        EXPECT_FALSE(sp.isWaitingToBuild());
        EXPECT_EQ(w.scene.instances[11]->topGeometryId, 11u);

        // release marks the intersectors from position 2 on for a build and drops the scene.
        sp.release(w.scene);
        EXPECT_EQ(sp.scene, nullptr);
        EXPECT_TRUE(tri->needsBuild);
        EXPECT_EQ(tri->accelScene, nullptr);
        EXPECT_EQ(w.scene.instances[11]->topGeometryId, UINT32_MAX);
    });
}

TEST(SpacePartition, ReleaseDuringALongBuildJoinsIt)
{
    runWithWatchdog(120, [] {
        for (int round = 0; round < 20; ++round) {
            auto w = std::make_unique<World>();
            TriangleMesh* sphere = w->add(testmesh::displacedSphere(40, 80, 0.1f));
            for (int i = 0; i < 300; ++i) {
                const double t[4][4] = {{1, 0, 0, 3.0 * i}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
                w->place(sphere, t);
            }
            w->scene.spacePartition.startBuild(w->scene);
            std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
            if (round % 2) w->scene.spacePartition.release(w->scene);
            EXPECT_FALSE(w->scene.spacePartition.isBuilding() && round % 2);
            w.reset(); // destroying the render scene while a build may still run
        }
    });
}

} // namespace
