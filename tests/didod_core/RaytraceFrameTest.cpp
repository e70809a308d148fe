// Frames and area samples against hand-worked cases and the invariants of an orthonormal frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Frame.h"

namespace {

using namespace hv::didod;

void expectNear(float3 a, float3 b, float tol = 2e-6f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectOrthonormal(const Frame& f, float tol = 1e-5f, float handedness = 1.0f)
{
    EXPECT_NEAR(dot(f.tangent, f.tangent), 1.0f, tol);
    EXPECT_NEAR(dot(f.bitangent, f.bitangent), 1.0f, tol);
    EXPECT_NEAR(dot(f.tangent, f.normal), 0.0f, tol);
    EXPECT_NEAR(dot(f.bitangent, f.normal), 0.0f, tol);
    EXPECT_NEAR(dot(f.tangent, f.bitangent), 0.0f, tol);
    // setFromNormal is right-handed (tangent x bitangent = normal); setFromNormalTangent
    // takes its bitangent from t x n, the other hand.
    expectNear(cross(f.tangent, f.bitangent), f.normal * handedness, tol);
}

float3 unit(float3 v) { return v / length(v); }

TEST(Frame, FromNormalFollowsTheAxisOfTheSmallerComponent)
{
    struct Case {
        float3 n, tangent, bitangent;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Frame f;
        f.setFromNormal(c.n);
        expectNear(f.normal, c.n);
        expectNear(f.tangent, c.tangent);
        expectNear(f.bitangent, c.bitangent);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        Frame f;
        f.fromNormal(unit({u(rng), u(rng), u(rng)}));
        expectOrthonormal(f);
    }
}

TEST(Frame, FromNormalTangentKeepsThePerpendicularPartOfTheTangent)
{
    const float3 n = unit({0.2f, -0.3f, 0.9f});
    const float3 t {1.0f, 0.5f, 0.0f};
    Frame f = Frame::fromNormalTangent(n, t);
    expectOrthonormal(f, 1e-5f, -1.0f);
    expectNear(f.bitangent, unit(cross(t, n)), 1e-5f);
    expectNear(f.tangent, unit(t - n * dot(t, n)), 1e-5f);

    Frame g;
    g.setFromNormalTangent(n, t, -1.0f);
    expectNear(g.tangent, -f.tangent, 1e-6f);
    expectNear(g.bitangent, -f.bitangent, 1e-6f);

    // A tangent parallel to the normal falls back to the normal alone.
    Frame h, ref;
    h.setFromNormalTangent(n, n * 3.0f, 1.0f);
    ref.setFromNormal(n);
    expectNear(h.tangent, ref.tangent, 0.0f);
    expectNear(h.bitangent, ref.bitangent, 0.0f);
}

TEST(Frame, SphericalDirectionsAreUnitAndInTheFrame)
{
    Frame f;
    f.setFromNormal(unit({0.3f, 0.4f, 0.5f}));
    const double theta = 0.7, phi = 2.1;
    double3 d;
    f.directionFromAngles(d, theta, phi);
    EXPECT_NEAR(dot(d, d), 1.0, 1e-12);
    const double3 n {f.normal.x, f.normal.y, f.normal.z};
    const double3 t {f.tangent.x, f.tangent.y, f.tangent.z};
    const double3 b {f.bitangent.x, f.bitangent.y, f.bitangent.z};
    EXPECT_NEAR(dot(d, n), std::cos(theta), 1e-6);
    EXPECT_NEAR(dot(d, t), std::sin(theta) * std::cos(phi), 1e-6);
    EXPECT_NEAR(dot(d, b), std::sin(theta) * std::sin(phi), 1e-6);
}

// A shading point at the origin facing +z, offsets 0.01 above and below.
ShadingPoint pointAtOrigin(int kind = ShadingPoint::GeometricSide)
{
    ShadingPoint p;
    p.position = {0, 0, 0};
    p.frontPoint = {0, 0, 0.01f};
    p.backPoint = {0, 0, -0.01f};
    p.geometricNormal = {0, 0, 1};
    p.shadingNormal = {0, 0, 1};
    p.kind = kind;
    return p;
}

TEST(AreaSample, SetFromPointAppliesTheSideRules)
{
    struct Case {
        uint32_t flags;
        float3 q, n;
        bool ok;
        bool onFront;
    } cases[] = {
        {AreaSample::FrontAllowed, {0, 0, 2}, {0, 0, -1}, true, true},   // above, facing down
        {AreaSample::FrontAllowed, {0, 0, -2}, {0, 0, 1}, false, false}, // behind, front only
        {AreaSample::FrontAllowed | AreaSample::BackAllowed, {0, 0, -2}, {0, 0, 1}, true, false},
        {AreaSample::BackAllowed, {0, 0, 2}, {0, 0, -1}, false, false}, // above, back only
        {AreaSample::FrontAllowed, {0, 0, 2}, {0, 0, 1}, false, true},  // light faces away
        {AreaSample::FrontAllowed, {0, 0, 2}, {1, 0, 0}, false, true},  // seen edge-on
    };
    for (const Case& c : cases) {
        AreaSample s;
        s.flags = c.flags | AreaSample::OnFront * !c.onFront; // a stale OnFront must be cleared
        const bool ok = s.setFromPoint(pointAtOrigin(), 3, c.q, c.n, {0.25f, 0.5f}, 7.0f);
        EXPECT_EQ(ok, c.ok) << c.q.z << " " << c.flags;
        if (!ok) continue;
        EXPECT_EQ((s.flags & AreaSample::OnFront) != 0, c.onFront);
        // Distances are measured from the front point whenever the front side may receive.
        const bool fromFront = c.flags & AreaSample::FrontAllowed;
        const float3 base = fromFront ? float3 {0, 0, 0.01f} : float3 {0, 0, -0.01f};
        const float d = length(c.q - base);
        EXPECT_FLOAT_EQ(s.distance, d);
        expectNear(s.direction, (c.q - base) / d);
        EXPECT_FLOAT_EQ(s.geometricFactor, -dot(s.direction, c.n) / (d * d));
        EXPECT_EQ(s.element, 3u);
        EXPECT_EQ(s.value, 7.0f);
        EXPECT_EQ(s.uv, (float2 {0.25f, 0.5f}));
    }
}

TEST(AreaSample, SetFromPointInAMediumSkipsTheSideTest)
{
    AreaSample s;
    ASSERT_TRUE(s.setFromPoint(pointAtOrigin(ShadingPoint::Medium), 0, {0, 0, -3}, {0, 0, 1}, {}, 1.0f));
    EXPECT_TRUE(s.flags & AreaSample::InMedium);
    EXPECT_FLOAT_EQ(s.distance, 3.0f);
}

TEST(AreaSample, SetFromMeshPointReaimsFromTheBackPoint)
{
    // Both sides allowed: d and dist were measured from the front point.
    AreaSample s;
    s.flags = AreaSample::FrontAllowed | AreaSample::BackAllowed | AreaSample::ShapeSample;
    const float3 d {0, 0, -1};
    ASSERT_TRUE(s.setFromMeshPoint(pointAtOrigin(), 5, d, {0, 0, 1}, {}, 2.0f, 1.0f));
    EXPECT_FALSE(s.flags & AreaSample::OnFront);
    EXPECT_FALSE(s.flags & AreaSample::ShapeSample);
    EXPECT_NEAR(s.distance, 2.0f - 0.02f, 1e-6f);
    expectNear(s.position, {0, 0, -1.99f});

    AreaSample front;
    front.flags = AreaSample::FrontAllowed;
    ASSERT_TRUE(front.setFromMeshPoint(pointAtOrigin(), 5, {0, 0, 1}, {0, 0, -1}, {}, 2.0f, 1.0f));
    EXPECT_TRUE(front.flags & AreaSample::OnFront);
    expectNear(front.position, {0, 0, 2.01f});
    // Tangent directions and forbidden sides give no sample.
    AreaSample edge;
    edge.flags = AreaSample::FrontAllowed | AreaSample::BackAllowed;
    EXPECT_FALSE(edge.setFromMeshPoint(pointAtOrigin(), 0, {1, 0, 0}, {0, 0, 1}, {}, 1.0f, 1.0f));
    AreaSample backOnly;
    backOnly.flags = AreaSample::FrontAllowed;
    EXPECT_FALSE(backOnly.setFromMeshPoint(pointAtOrigin(), 0, {0, 0, -1}, {0, 0, 1}, {}, 1.0f, 1.0f));
}

TEST(AreaSample, SetFromDirectionNeedsADirectionOffTheTangentPlane)
{
    struct Case {
        uint32_t flags;
        float3 d;
        bool ok;
        bool onFront;
    } cases[] = {
        {AreaSample::FrontAllowed, {0, 0, 1}, true, true},
        {AreaSample::FrontAllowed, {1, 0, 0}, false, false}, // in the tangent plane
        {AreaSample::FrontAllowed, {0, 0, -1}, false, false},
        {AreaSample::FrontAllowed | AreaSample::BackAllowed, {0, 0, -1}, true, false},
        {AreaSample::FrontAllowed | AreaSample::BackAllowed, {1, 0, 1e-7f}, false, false},
        {AreaSample::BackAllowed, {0, 0, -1}, true, false},
        {AreaSample::BackAllowed, {0, 0, 1}, false, false},
    };
    for (const Case& c : cases) {
        AreaSample s;
        s.flags = c.flags;
        const float3 n = -c.d; // the light faces the point
        const bool ok = s.setFromDirection(pointAtOrigin(), 1, c.d, n, {}, 100.0f, 1.0f);
        EXPECT_EQ(ok, c.ok);
        if (!ok) continue;
        EXPECT_TRUE(s.flags & AreaSample::ShapeSample);
        EXPECT_EQ((s.flags & AreaSample::OnFront) != 0, c.onFront);
        EXPECT_FLOAT_EQ(s.geometricFactor, 1.0f / (100.0f * 100.0f));
    }
}

TEST(AreaSample, OcclusionRaysStartOnTheSampleSide)
{
    const ShadingPoint p = pointAtOrigin();
    AreaSample s;
    s.flags = AreaSample::FrontAllowed;
    ASSERT_TRUE(s.setFromPoint(p, 0, {0, 0, 2}, {0, 0, -1}, {}, 1.0f));
    RTCRayHit r {};
    s.rayFrom(r, p);
    EXPECT_EQ(r.ray.org_z, 0.01f);
    EXPECT_EQ(r.ray.tfar, s.distance);
    EXPECT_EQ(r.ray.tnear, std::numeric_limits<float>::min());
    EXPECT_EQ(r.ray.mask, 1u);
    EXPECT_EQ(r.ray.time, 1.0f);
    EXPECT_EQ(r.hit.geomID, RTC_INVALID_GEOMETRY_ID);

    AreaSample m;
    ASSERT_TRUE(m.setFromPoint(pointAtOrigin(ShadingPoint::Medium), 0, {0, 0, 2}, {0, 0, -1}, {}, 1.0f));
    m.rayFrom(r, pointAtOrigin(ShadingPoint::Medium));
    EXPECT_EQ(r.ray.org_z, 0.0f);
    EXPECT_EQ(r.ray.tfar, 1e24f);

    // shadowRayFrom: a sample closer than 8 epsilon is never occluded.
    s.shadowRayFrom(r, {0, 0, 1.99f}, {0, 0, -1}, 0.01f);
    EXPECT_EQ(r.ray.tfar, 0.0f);
    s.shadowRayFrom(r, {0, 0, 0}, {0, 0, -1}, 0.01f);
    EXPECT_NEAR(r.ray.tfar, 1.99f, 1e-6f);
    EXPECT_NEAR(r.ray.org_z, 0.01f, 1e-9f);
    EXPECT_NEAR(r.ray.dir_z, 1.0f, 1e-6f);
}

} // namespace
