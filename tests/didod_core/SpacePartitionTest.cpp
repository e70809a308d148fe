// The top-level structure: builds (start, cancel, restart, release under a watchdog), ray
// queries through transforms and instances, the near nudge and far clamp, the ground plane,
// the clip planes and the floating-point environment around a query.
#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <xmmintrin.h>

#include "TestMesh.h"
#include "Watchdog.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/GroundSurface.h"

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
    std::vector<std::unique_ptr<TriangleMesh>> meshes;

    World() { EXPECT_TRUE(scene.prepareDevice()); }
    ~World()
    {
        scene.spacePartition.release(scene);
        for (Instance*& i : scene.instances) {
            delete i;
            i = nullptr;
        }
        // The meshes are this fixture's and go first: the scene must not reach them when it is cleared.
        for (uint64_t i = Scene::kReservedIntersectors; i < scene.intersectors.size; ++i)
            scene.intersectors[i] = nullptr;
    }
    TriangleMesh* add(TriangleMesh* m)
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
    void build()
    {
        scene.spacePartition.startBuild(scene);
        waitForBuild(scene.spacePartition);
    }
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
    RTCIntersectArguments args;
    rtcInitIntersectArguments(&args);
    intersectRayBatch(w.scene.spacePartition.scene, &args, batch, 2);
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
    const int roundAfter = std::fegetround();
    const int trapsAfter = fegetexcept();
    fedisableexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    _mm_setcsr(savedCsr);
    EXPECT_EQ(roundAfter, FE_UPWARD);
    EXPECT_EQ(trapsAfter, traps);
    EXPECT_EQ(hit.element, 0u);
    EXPECT_EQ(rh.hit.geomID, 0u);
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
