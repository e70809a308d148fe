#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/solvers/ziziro/BevelProbe.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod;
namespace zc = hv::didod::ziziro::cpu;

namespace {

// The edge of a box filling x <= 0, z <= 0: the top face z = 0 (normal +z) and the side face x = 0
// (normal +x). The nearest face crossing within the probe's far distance 2.
bool traceEdge(zc::BevelProbeRay const& r, float3& hit, float3& normal)
{
    float best = 2.0f;
    bool found = false;
    if (r.direction.z != 0.0f) {
        float const t = -r.origin.z / r.direction.z;
        float3 const h = r.origin + r.direction * t;
        if (t > 0.0f && t <= best && h.x <= 0.0f) {
            best = t;
            hit = h;
            normal = {0, 0, 1};
            found = true;
        }
    }
    if (r.direction.x != 0.0f) {
        float const t = -r.origin.x / r.direction.x;
        float3 const h = r.origin + r.direction * t;
        if (t > 0.0f && t <= best && h.z <= 0.0f) {
            hit = h;
            normal = {1, 0, 0};
            found = true;
        }
    }
    return found;
}

// The bent normal at p on the top face, seen along rayDir, from `samples` probes.
float3 bevelAt(float3 p, float3 rayDir, float radius, uint32_t samples, bool geometry = true)
{
    hv::PcgRng rng(7u);
    zc::BevelAccumulator acc;
    acc.start(samples);
    float3 const n {0, 0, 1};
    for (uint32_t i = 0; i < samples; ++i) {
        float const u1 = rng.uniformFloat(), u2 = rng.uniformFloat(), u3 = rng.uniformFloat(),
                    u4 = rng.uniformFloat();
        zc::BevelProbeRay const probe = zc::bevelProbeRay(p, radius, u1, u2, u3, u4);
        float3 hit, normal;
        if (geometry && traceEdge(probe, hit, normal)) {
            zc::bevelHit(acc, p, n, rayDir, radius, hit, normal);
        } else {
            zc::bevelMiss(acc, p, n, rayDir, radius, probe);
        }
        --acc.remaining;
    }
    return zc::bevelNormal(acc, n);
}

} // namespace

TEST(Bevel, ProbesStartOnTheSphereAndPassThroughTheDiskAroundThePoint)
{
    hv::PcgRng rng(3u);
    float3 const p {1, 2, 3};
    for (int i = 0; i < 1000; ++i) {
        float const u[4] = {rng.uniformFloat(), rng.uniformFloat(), rng.uniformFloat(), rng.uniformFloat()};
        zc::BevelProbeRay const r = zc::bevelProbeRay(p, 0.5f, u[0], u[1], u[2], u[3]);
        float3 const o = r.origin - p, target = r.origin + r.direction - p;
        EXPECT_NEAR(std::sqrt(dot(o, o)), 0.5f, 1e-5f);
        EXPECT_LE(std::sqrt(dot(target, target)), 0.5f + 1e-5f);
        EXPECT_NEAR(dot(target, o), 0.0f, 1e-5f); // the disk is perpendicular to the offset
    }
}

TEST(Bevel, ABoxEdgeBendsTheNormalAtTheEdgeAndNotBeyondTheRadius)
{
    float3 const rayDir = float3 {-1, 0, -1} * (1.0f / std::sqrt(2.0f));
    float const R = 0.1f;
    auto angle = [](float3 m) { return std::atan2(m.x, m.z) * 57.29578f; };

    float3 const atEdge = bevelAt({0, 0, 0}, rayDir, R, 512);
    EXPECT_NEAR(dot(atEdge, atEdge), 1.0f, 1e-5f);
    EXPECT_NEAR(atEdge.y, 0.0f, 0.1f);
    EXPECT_GT(angle(atEdge), 30.0f); // about halfway between the two faces
    EXPECT_LT(angle(atEdge), 75.0f);

    float3 const inside = bevelAt({-0.5f * R, 0, 0}, rayDir, R, 512);
    EXPECT_GT(angle(inside), 0.5f);
    EXPECT_LT(angle(inside), angle(atEdge));

    float3 const beyond = bevelAt({-1.5f * R, 0, 0}, rayDir, R, 512);
    EXPECT_NEAR(beyond.x, 0.0f, 1e-6f);
    EXPECT_NEAR(beyond.y, 0.0f, 1e-6f);
    EXPECT_NEAR(beyond.z, 1.0f, 1e-6f);
}

TEST(Bevel, WhenEveryProbeMissesTheNormalIsTheOpenDirection)
{
    float3 const down {0, 0, -1};
    float3 const m = bevelAt({0, 0, 0}, down, 0.2f, 4, false);
    EXPECT_NEAR(dot(m, m), 1.0f, 1e-5f);
    EXPECT_NEAR(m.z, 0.0f, 1e-5f); // in the tangent plane
    // Without probes that find anything the normal stays.
    zc::BevelAccumulator none;
    none.start(4);
    float3 const n {0, 1, 0};
    float3 const kept = zc::bevelNormal(none, n);
    EXPECT_EQ(kept.y, 1.0f);
}

TEST(Bevel, AHitFacingAwayIsBentOntoTheSilhouette)
{
    zc::BevelAccumulator acc;
    acc.start(1);
    float3 const n {0, 0, 1}, away {1, 0, -0.2f};
    float3 const rayDir = float3 {0.6f, 0, -0.8f}; // the viewer is towards -x, +z
    zc::bevelHit(acc, {0, 0, 0}, n, rayDir, 1.0f, {0.01f, 0, 0}, away * (1.0f / std::sqrt(dot(away, away))));
    float3 const m = zc::bevelNormal(acc, n);
    float3 const view = rayDir * -1.0f;
    EXPECT_NEAR(dot(m, m), 1.0f, 1e-5f);
    // Just past perpendicular to the view, turned 0.1 degree towards the viewer.
    EXPECT_NEAR(dot(m, view), std::sin(0.1f * 0.017453292f), 2e-5f);
}
