// Curve sets (round tubes and flat ribbons) through the kernel, and metaballs against the level
// set of their field solved by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/didod_core/SurfaceKernel.h"
#include "didod/core/surfaces/CurveSet.h"
#include "didod/core/surfaces/Metaballs.h"
#include "didod/core/surfaces/Strand.h"

namespace {

using namespace hv::didod;
using surfacetest::KernelScene;

// One straight segment along x from -1 to 1 (control points evenly spaced), radius r.
void straightCurve(CurveSet& c, float r)
{
    c.segmentStarts.allocate(1);
    c.segmentStarts[0] = 0;
    c.controlPoints.allocate(4);
    for (int i = 0; i < 4; ++i) c.controlPoints[i] = {-1.0f + 2.0f * i / 3.0f, 0, 0, r};
    c.computeBounds();
}

TEST(CurveSets, ARoundTubeIsHitAtItsRadiusAndARibbonFacesTheViewer)
{
    KernelScene ks;
    CurveSet tube;
    straightCurve(tube, 0.1f);
    EXPECT_EQ(tube.elementCount(), 1u);
    EXPECT_FLOAT_EQ(tube.localBounds[1], -0.1f);
    EXPECT_FLOAT_EQ(tube.localBounds[3], 1.1f);
    const Instance& inst = ks.place(tube);
    RTCRayHit rh;
    ASSERT_TRUE(ks.trace(rh, {0.3f, 0, 5}, {0, 0, -1}));
    EXPECT_NEAR(rh.ray.tfar, 4.9f, 2e-3f);
    float3 local;
    ShadingPoint sp;
    Frame fr;
    UvSet uv;
    EXPECT_TRUE(tube.surfacePoint(local, sp, fr, uv, rh, inst));
    EXPECT_GT(sp.geometricNormal.z, 0.99f);
    EXPECT_EQ(uv.uv[9], (float2 {rh.hit.u, rh.hit.v}));
    EXPECT_EQ(tube.tangentAt(RayHit {}, surfacetest::kIdentity, 0), (float4 {1, 0, 0, 1}));

    KernelScene ks2;
    CurveSet ribbon;
    straightCurve(ribbon, 0.1f);
    ribbon.flat = true;
    ribbon.segmentUvs.allocate(1);
    ribbon.segmentUvs[0] = {0.25f, 0.75f};
    const Instance& inst2 = ks2.place(ribbon);
    ASSERT_TRUE(ks2.trace(rh, {0.3f, 0.02f, 5}, {0, 0, -1}));
    EXPECT_TRUE(ribbon.surfacePoint(local, sp, fr, uv, rh, inst2));
    EXPECT_NEAR(sp.shadingNormal.z, 1.0f, 1e-4f); // towards the viewer, whatever the kernel's normal
    EXPECT_NEAR(dot(fr.tangent, fr.normal), 0.0f, 1e-5f);
    EXPECT_EQ(uv.uv[0], (float2 {0.25f, 0.75f}));
}

// A ball of weight s and radius R reaches the level 0.5 at d = R sqrt(1 - sqrt(0.5 / s)).
TEST(Metaballs, OneBallTwoBallsAndTheCandidateLimit)
{
    Metaballs m;
    ASSERT_TRUE(m.resize(1));
    m.balls[0] = {{0, 0, 0}, 2.0f, 1.0f};
    const double d = 2.0 * std::sqrt(1.0 - std::sqrt(0.5));
    const uint32_t one[1] = {0};
    RayHit hit;
    hit.t = 100;
    Ray ray {{0, 0, 10}, {0, 0, -1}};
    ASSERT_TRUE(m.intersect(hit, ray, one, 1, 0.0));
    EXPECT_NEAR(hit.t, 10.0 - d, 1e-6); // the quartic solver's accuracy
    EXPECT_EQ(hit.element, 0u);
    EXPECT_NEAR(hit.Ng.z, 1.0f, 1e-6f); // outward, unit
    // From inside the level set: the exit crossing.
    RayHit inside;
    inside.t = 100;
    ASSERT_TRUE(m.intersect(inside, Ray {{0, 0, 0}, {1, 0, 0}}, one, 1, 0.0));
    EXPECT_NEAR(inside.t, d, 1e-6);
    EXPECT_NEAR(inside.Ng.x, 1.0f, 1e-6f);
    // A ray that misses the ball's level set (inside its influence) misses.
    RayHit miss;
    miss.t = 100;
    EXPECT_FALSE(m.intersect(miss, Ray {{0, 1.5, 10}, {0, 0, -1}}, one, 1, 0.0));

    // Two balls: the first crossing along the line of centres lies where the sum reaches 0.5.
    ASSERT_TRUE(m.resize(2));
    m.balls[0] = {{-1, 0, 0}, 2.0f, 1.0f};
    m.balls[1] = {{1.5f, 0, 0}, 2.0f, 1.0f};
    const uint32_t both[2] = {1, 0};
    RayHit two;
    two.t = 100;
    ASSERT_TRUE(m.intersect(two, Ray {{-10, 0, 0}, {1, 0, 0}}, both, 2, 0.0));
    EXPECT_NEAR(m.field(double3 {-10.0 + two.t, 0, 0}), 0.0, 1e-6);
    for (double t = 0.0; t < two.t - 1e-9; t += 0.01) EXPECT_LT(m.field(double3 {-10.0 + t, 0, 0}), 0.0);
    // More than 256 candidates: the rest are ignored, nothing is written past the work lists.
    std::vector<uint32_t> many(600, 0);
    RayHit lots;
    lots.t = 100;
    EXPECT_TRUE(m.intersect(lots, Ray {{-10, 0, 0}, {1, 0, 0}}, many.data(), 600, 0.0));
}

TEST(Strands, HairAndRibbonNormalsPlaceTheStrandWithTheInverseOfTheGivenMatrix)
{
    // P0, P1, P2 on the x axis: B(s) = (2s - 1, 0, 0). Placed 3 up: the caller hands the inverse.
    Hair hair;
    EXPECT_EQ(hair.strandRadius, 0.0f);
    const float pts[9] = {-1, 0, 0, 0, 0, 0, 1, 0, 0};
    std::copy(pts, pts + 9, hair.strandPoints);
    const double inverse[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -3}, {0, 0, 0, 1}};
    Ray ray {{0.5, -2, 3.1}, {0, 1, 0}};
    RayHit hit;
    hit.t = 2.0; // H = (0.5, 0, 3.1)
    hit.u = 0.75f;
    float3 g, s;
    hair.hitNormals(g, s, ray, hit, inverse);
    EXPECT_NEAR(g.z, 1.0f, 1e-6f);
    EXPECT_EQ(g, s);
    // The ribbon: (B - H) x T with T along +x: (0, 0, -0.1) x (1, 0, 0) = (0, -0.1, 0).
    Ribbon ribbon;
    std::copy(pts, pts + 9, ribbon.strandPoints);
    ribbon.hitNormals(g, s, ray, hit, inverse);
    EXPECT_NEAR(g.y, -1.0f, 1e-6f);
    EXPECT_EQ(ribbon.areaPdf(0, Instance {}), 0.0);
}

} // namespace
