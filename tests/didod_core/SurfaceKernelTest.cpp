// The analytic surfaces' kernel geometry, traced through instances: distances, normals and
// surface coordinates against the closed-form answers, and the kernel's filter protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/didod_core/SurfaceKernel.h"
#include "didod/core/base/Types.h"
#include "hv_core/random/PcgRng.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/SphereSurface.h"

namespace {

using namespace hv::didod;
using surfacetest::KernelScene;

float3 unit(float3 v) { return v / length(v); }

TEST(SphereKernel, RaysHitAtTheAnalyticDistanceWithUnitOutwardNormalsAndSphericalUvs)
{
    KernelScene ks;
    SphereSurface sphere;
    EXPECT_TRUE(sphere.setRadius(2.0f));
    EXPECT_FALSE(sphere.setRadius(2.0f)); // unchanged: no rebuild
    EXPECT_FLOAT_EQ(sphere.localBounds[3], 2.0f);
    // Placed at (1, 2, 3).
    const double m[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}};
    ks.place(sphere, m);
    const float3 c {1, 2, 3};

    hv::PcgRng rng(7, 1);
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        // Origins on a shell of radius 6 around the centre, aimed at points near the centre.
        const float z = 1.0f - 2.0f * rng.uniformFloat();
        const float phi = 6.2831853f * rng.uniformFloat();
        const float s = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
        const float3 o = c + float3 {s * std::cos(phi), s * std::sin(phi), z} * 6.0f;
        const float3 target = c
            + float3 {rng.uniformFloat() - 0.5f, rng.uniformFloat() - 0.5f, rng.uniformFloat() - 0.5f} * 5.0f;
        const float3 d = unit(target - o);
        // Closed form: |o + t d - c| = 2.
        const float3 oc = o - c;
        const float b = dot(oc, d), disc = b * b - (dot(oc, oc) - 4.0f);
        RTCRayHit rh;
        const bool hit = ks.trace(rh, o, d);
        if (disc < 1e-3f) continue; // grazing: either answer
        ASSERT_TRUE(hit) << i;
        ++hits;
        const float t = -b - std::sqrt(disc);
        EXPECT_NEAR(rh.ray.tfar, t, 2e-5f * 6.0f);
        const float3 n {rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
        EXPECT_NEAR(length(n), 1.0f, 1e-5f);
        const float3 expected = unit(o + d * t - c);
        EXPECT_NEAR(dot(n, expected), 1.0f, 1e-4f);
        EXPECT_NEAR(rh.hit.u, std::atan2(-expected.y, -expected.x) / 6.2831853f + 0.5f, 2e-4f);
        EXPECT_NEAR(rh.hit.v, 0.5f - std::asin(expected.z) / 3.14159265f, 2e-4f);
        EXPECT_EQ(rh.hit.primID, 0u);
        EXPECT_EQ(rh.hit.instID[0], 0u);
    }
    EXPECT_GT(hits, 500);
}

TEST(SphereKernel, InsideTangentPolesAndMisses)
{
    KernelScene ks;
    SphereSurface sphere;
    sphere.setRadius(1.0f);
    ks.place(sphere);
    RTCRayHit rh;
    // From the centre along +x: the far side at t = 1, Ng along the ray.
    ASSERT_TRUE(ks.trace(rh, {0, 0, 0}, {1, 0, 0}));
    EXPECT_NEAR(rh.ray.tfar, 1.0f, 1e-6f);
    EXPECT_NEAR(rh.hit.Ng_x, 1.0f, 1e-6f);
    // The seam: n = (1, 0, 0) gives u = 0 or 1 (atan2(-0, -1) = -pi).
    EXPECT_TRUE(std::fabs(rh.hit.u) < 1e-6f || std::fabs(rh.hit.u - 1.0f) < 1e-6f);
    // Poles: +z gives v = 0, -z gives v = 1. The normal is unit to a float step e (the processor's
    // reciprocal square root estimate, refined once), so v = acos(n.z) / pi is within
    // sqrt(2 e) / pi = 1.1e-4 of the pole.
    ASSERT_TRUE(ks.trace(rh, {0, 0, 5}, {0, 0, -1}));
    EXPECT_NEAR(rh.ray.tfar, 4.0f, 1e-6f);
    EXPECT_NEAR(rh.hit.v, 0.0f, 2e-4f);
    ASSERT_TRUE(ks.trace(rh, {0, 0, -5}, {0, 0, 1}));
    EXPECT_NEAR(rh.hit.v, 1.0f, 2e-4f);
    // Tangent ray along y at x = 1: touches at t = 5.
    ASSERT_TRUE(ks.trace(rh, {1, -5, 0}, {0, 1, 0}));
    EXPECT_NEAR(rh.ray.tfar, 5.0f, 1e-3f);
    // Misses: beside, behind, and a far limit before the sphere.
    EXPECT_FALSE(ks.trace(rh, {1.01f, -5, 0}, {0, 1, 0}));
    EXPECT_FALSE(ks.trace(rh, {0, 0, 5}, {0, 0, 1}));
    EXPECT_FALSE(ks.trace(rh, {0, 0, 5}, {0, 0, -1}, 0.0f, 3.9f));
    // A near limit past both roots.
    EXPECT_FALSE(ks.trace(rh, {0, 0, 5}, {0, 0, -1}, 6.1f));
}

TEST(SphereKernel, ASphereListReportsTheSphereIndexAndAnEmptyListIsNeverHit)
{
    KernelScene ks;
    Spheres list;
    ASSERT_TRUE(list.spheres.allocate(3));
    list.spheres[0] = {0, 0, 0, 0.5f};
    list.spheres[1] = {3, 0, 0, 0.5f};
    list.spheres[2] = {6, 0, 0, 1.0f};
    EXPECT_EQ(list.elementCount(), 3u);
    Spheres empty;
    ks.place(list);
    ks.place(empty);
    RTCRayHit rh;
    ASSERT_TRUE(ks.trace(rh, {3, 0, 5}, {0, 0, -1}));
    EXPECT_EQ(rh.hit.primID, 1u);
    EXPECT_NEAR(rh.ray.tfar, 4.5f, 1e-6f);
    ASSERT_TRUE(ks.trace(rh, {6, 0, 5}, {0, 0, -1}));
    EXPECT_EQ(rh.hit.primID, 2u);
    EXPECT_NEAR(rh.ray.tfar, 4.0f, 1e-6f);
    // Along the row: the first sphere first.
    ASSERT_TRUE(ks.trace(rh, {-5, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(rh.hit.primID, 0u);
    EXPECT_EQ(rh.hit.instID[0], 0u);
}

// Rejects every candidate: the record keeps its far limit.
void rejectAll(const RTCFilterFunctionNArguments* args) { args->valid[0] = 0; }

TEST(SphereKernel, AHitTheFilterRejectsLeavesTheRayUnchanged)
{
    KernelScene ks;
    rtcSetSceneFlags(ks.top, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    SphereSurface sphere;
    sphere.setRadius(1.0f);
    ks.place(sphere);
    rtcSetSceneFlags(sphere.accelScene, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    rtcCommitScene(sphere.accelScene);
    RTCIntersectArguments args;
    rtcInitIntersectArguments(&args);
    args.filter = rejectAll;
    RTCRayHit rh;
    EXPECT_FALSE(ks.trace(rh, {0, 0, 5}, {0, 0, -1}, 0.0f, 100.0f, &args));
    EXPECT_EQ(rh.ray.tfar, 100.0f);
    EXPECT_TRUE(ks.trace(rh, {0, 0, 5}, {0, 0, -1}, 0.0f, 100.0f));
}

TEST(CylinderKernel, SideAndCapHitsIncludingRaysAlongTheAxis)
{
    KernelScene ks;
    CylinderSurface cyl;
    EXPECT_TRUE(cyl.setShape(1.0f, 2.0f));
    EXPECT_FALSE(cyl.setShape(1.0f, 2.0f));
    EXPECT_FLOAT_EQ(cyl.localBounds[2], -1.0f);
    EXPECT_FLOAT_EQ(cyl.localBounds[5], 1.0f);
    ks.place(cyl);
    RTCRayHit rh;
    struct Case {
        float3 o, d;
        float t;
        float3 n;
    };
    const Case cases[] = {
        {{5, 0, 0}, {-1, 0, 0}, 4.0f, {1, 0, 0}},     // side
        {{0, 0.5f, 5}, {0, 0, -1}, 4.0f, {0, 0, 1}},  // along the axis from above: top cap
        {{0.3f, 0, -7}, {0, 0, 1}, 6.0f, {0, 0, -1}}, // from below off the axis: bottom cap
        {{0, 0, 0}, {0, 0, 1}, 1.0f, {0, 0, 1}},      // from inside up: the exit cap
        {{0, 0, 0}, {1, 0, 0}, 1.0f, {1, 0, 0}},      // from inside sideways: the exit side
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ks.trace(rh, c.o, c.d)) << c.o.x << " " << c.o.y << " " << c.o.z;
        EXPECT_NEAR(rh.ray.tfar, c.t, 1e-5f);
        const float3 n = unit(float3 {rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
        EXPECT_NEAR(dot(n, c.n), 1.0f, 1e-5f);
        EXPECT_EQ(rh.hit.u, 0.0f);
        EXPECT_EQ(rh.hit.v, 0.0f);
    }
    EXPECT_FALSE(ks.trace(rh, {1.01f, 0, 5}, {0, 0, -1})); // just outside the radius, along the axis
    EXPECT_FALSE(ks.trace(rh, {5, 0, 1.2f}, {-1, 0, 0}));  // above the top
}

TEST(SphereKernel, PacketsOfFourRaysReadAndWriteTheirOwnLanes)
{
    // 3.13's N-ray records: field k of lane i at k x N + i; lanes with valid 0 stay untouched.
    SphereSurface sphere;
    sphere.setRadius(1.0f);
    RTCDevice device = rtcNewDevice(nullptr);
    sphere.buildAccel(device);
    RTCRayHit4 rh;
    std::memset(&rh, 0, sizeof rh);
    const float ox[4] = {0.0f, 0.5f, 3.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        rh.ray.org_x[i] = ox[i];
        rh.ray.org_y[i] = 0.0f;
        rh.ray.org_z[i] = 5.0f;
        rh.ray.dir_z[i] = -1.0f;
        rh.ray.tnear[i] = 0.0f;
        rh.ray.tfar[i] = 100.0f;
        rh.ray.mask[i] = ~0u;
        rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
    }
    const int valid[4] = {-1, -1, -1, 0};
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    rtcIntersect4(valid, sphere.accelScene, &ctx, &rh);
    EXPECT_NEAR(rh.ray.tfar[0], 4.0f, 1e-6f);
    EXPECT_NEAR(rh.ray.tfar[1], 5.0f - std::sqrt(0.75f), 1e-5f);
    EXPECT_NEAR(rh.hit.Ng_x[1], 0.5f, 1e-5f);
    EXPECT_EQ(rh.ray.tfar[2], 100.0f); // a miss
    EXPECT_EQ(rh.hit.geomID[2], RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(rh.ray.tfar[3], 100.0f); // not valid
    EXPECT_EQ(rh.hit.geomID[3], RTC_INVALID_GEOMETRY_ID);
    sphere.releaseGeometry();
    rtcReleaseDevice(device);
}

} // namespace
