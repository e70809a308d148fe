// The sphere surface's shape operations against closed forms: the ellipsoid area, area-uniform
// samples on the sphere (chi-square of the height bands, which are equal-area by Archimedes), the
// light sample and its density, the re-projected hit point, the tangent and the side tests.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/didod_core/SamplingStats.h"
#include "tests/didod_core/SurfaceKernel.h"
#include "didod/core/numerics/Gaussian2d.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

struct Placed {
    EmitterRecord record;
    Instance instance;

    explicit Placed(const double m[4][4])
    {
        instance.setTransform(m, true);
        instance.lightRecord = &record;
        record.instance = &instance;
    }
};

const double kScale2[4][4] = {{2, 0, 0, 1}, {0, 2, 0, -2}, {0, 0, 2, 3}, {0, 0, 0, 1}};

} // namespace

TEST(SphereShape, AreaIsTheEllipsoidApproximation)
{
    SphereSurface unit;
    unit.centre = {0, 0, 0};
    unit.radius = 1.0f;
    Placed uniform(kScale2);
    unit.computeAreas(uniform.instance);
    EXPECT_NEAR(uniform.record.lightShape.totalArea, 16 * hv::math::kPi, 1e-4);
    ASSERT_EQ(uniform.record.elementValues.size, 1u);
    EXPECT_FLOAT_EQ(uniform.record.elementValues[0], uniform.record.lightShape.totalArea);
    EXPECT_NEAR(uniform.record.lightShape.inverseTotalArea, 1 / (16 * hv::math::kPi), 1e-7);

    // Scale (1, 1, 2): Thomsen's formula with p = 1.6075, within 1.1 % of the exact spheroid area.
    const double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    Placed prolate(m);
    unit.computeAreas(prolate.instance);
    const double p = 1.6075;
    const double thomsen = 4 * hv::math::kPi * std::pow((1 + 2 * std::pow(2.0, p)) / 3, 1 / p);
    EXPECT_NEAR(prolate.record.lightShape.totalArea, thomsen, 1e-4);
    const double e = std::sqrt(1 - 1.0 / 4);
    const double exact = 2 * hv::math::kPi * (1 + 2 / e * std::asin(e));
    EXPECT_NEAR(prolate.record.lightShape.totalArea, exact, 0.011 * exact);
}

TEST(SphereShape, ZeroAreaSamplesNothing)
{
    SphereSurface s;
    s.centre = {0, 0, 0};
    s.radius = 0.0f;
    Placed placed(kScale2);
    s.computeAreas(placed.instance);
    EXPECT_EQ(placed.record.lightShape.totalArea, 0.0f);
    EXPECT_EQ(placed.record.lightShape.inverseTotalArea, 0.0f);
    EmitterSample sample;
    EXPECT_FALSE(s.samplePoint(sample, placed.instance, 0.0f, {0.3f, 0.4f}));
}

TEST(SphereShape, SamplesAreAreaUniformOnTheSphere)
{
    SphereSurface s;
    s.centre = {0.5f, 0, 0};
    s.radius = 1.5f;
    Placed placed(kScale2);
    s.computeAreas(placed.instance);
    const double3 centre {2.0, -2.0, 3.0}; // M applied to (0.5, 0, 0)
    const double R = 3.0;
    Rng rng {0x853c49e6748fea9bull, 0xda3e39cb94b95bdbull * 2 + 1};
    const int bands = 16, n = 64000;
    std::vector<double> counts(bands, 0.0), probs(bands, 1.0 / bands);
    for (int i = 0; i < n; ++i) {
        EmitterSample sample;
        const float2 u {float(rng.next()) * 2.3283064e-10f, float(rng.next()) * 2.3283064e-10f};
        ASSERT_TRUE(s.samplePoint(sample, placed.instance, 0.0f, u));
        const double3 d = sample.position - centre;
        ASSERT_NEAR(length(d), R, 1e-9);
        const double3 radial = d / R;
        ASSERT_NEAR(sample.normal.x, radial.x, 1e-5);
        ASSERT_NEAR(sample.normal.z, radial.z, 1e-5);
        ASSERT_NEAR(sample.pdf, 1 / (4 * hv::math::kPi * R * R), 1e-8);
        ASSERT_GE(sample.uv.x, 0.0f);
        ASSERT_LE(sample.uv.x, 1.0f);
        ASSERT_GE(sample.uv.y, 0.0f);
        ASSERT_LE(sample.uv.y, 1.0f);
        counts[std::min(bands - 1, int((radial.z + 1) / 2 * bands))] += 1;
    }
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-3);
}

TEST(SphereShape, LightSampleAndItsDensity)
{
    SphereSurface s;
    s.centre = {0, 0, 0};
    s.radius = 1.0f;
    Placed placed(kScale2);
    s.computeAreas(placed.instance);
    ShadingPoint receiver;
    receiver.position = receiver.frontPoint = receiver.backPoint = {1, -2, 20};
    receiver.geometricNormal = receiver.shadingNormal = {0, 0, -1};
    AreaSample sample;
    sample.light = &placed.instance;
    sample.flags = AreaSample::FrontAllowed;
    // u2 = 0 is the pole facing the receiver: the point (1, -2, 5) with normal +z.
    ASSERT_TRUE(s.sampleArea(sample, receiver, 0.0f, {0.25f, 0.0f}));
    EXPECT_TRUE(sample.flags & AreaSample::ShapeSample);
    EXPECT_NEAR(sample.position.z, 5.0f, 1e-5);
    EXPECT_NEAR(sample.lightNormal.z, 1.0f, 1e-5);
    EXPECT_NEAR(sample.distance, 15.0f, 1e-4);
    EXPECT_FLOAT_EQ(sample.value, placed.record.lightShape.inverseTotalArea);

    LightHit hit;
    hit.instance = &placed.instance;
    EXPECT_TRUE(s.sampleAreaPdf(hit));
    EXPECT_TRUE(hit.flags & AreaSample::ShapeSample);
    EXPECT_FLOAT_EQ(hit.density, placed.record.lightShape.inverseTotalArea);
}

TEST(SphereShape, HitPointTangentAndSides)
{
    SphereSurface s;
    s.centre = {0, 0, 0};
    s.radius = 1.0f;
    Placed placed(kScale2);
    RayHit hit;
    hit.Ng = {0.6f, 0.0f, 0.8f};
    double3 p;
    s.hitPoint(p, hit, Ray {}, placed.instance);
    EXPECT_NEAR(p.x, 1 + 1.2, 1e-6);
    EXPECT_NEAR(p.y, -2, 1e-12);
    EXPECT_NEAR(p.z, 3 + 1.6, 1e-6);

    // The longitude tangent is (-y, x, 0) of the normal; at the pole the fallback (1, 0, 0).
    hit.Ng = {0.0f, 1.0f, 0.0f};
    const float4 t = s.tangentAt(hit, placed.instance.transform, 0);
    EXPECT_NEAR(t.x, -1.0f, 1e-6);
    EXPECT_NEAR(t.y, 0.0f, 1e-6);
    EXPECT_EQ(t.w, 1.0f);
    hit.Ng = {0.0f, 0.0f, 1.0f};
    const float4 pole = s.tangentAt(hit, placed.instance.transform, 0);
    EXPECT_EQ(pole.x, 1.0f);
    EXPECT_EQ(pole.w, 1.0f);

    // A plane through the centre has sphere on both sides; a plane beyond it only on one.
    const float3 c {1, -2, 3};
    for (float3 n : {float3 {0, 0, 1}, float3 {0, 0, -1}}) {
        EXPECT_TRUE(s.sideTest(placed.instance, true, false, c, n));
        EXPECT_TRUE(s.sideTest(placed.instance, false, false, c, n));
        EXPECT_TRUE(s.sideTestEdges(placed.instance, true, c, n));
        EXPECT_TRUE(s.sideTestEdges(placed.instance, false, c, n));
    }
    const float3 above {1, -2, 6}, up {0, 0, 1};
    EXPECT_FALSE(s.sideTest(placed.instance, true, false, above, up));
    EXPECT_TRUE(s.sideTest(placed.instance, true, true, above, up));
    EXPECT_TRUE(s.sideTest(placed.instance, false, false, above, up));
    EXPECT_FALSE(s.sideTestEdges(placed.instance, true, above, up));
}

// Surface points of kernel hits on the analytic shapes under a scaled, moved instance: the point
// lies on the world surface, the normal faces the ray, a hit from inside reports the back side.
TEST(SphereShape, SurfacePointsOfKernelHits)
{
    surfacetest::KernelScene ks;
    SphereSurface sphere;
    sphere.setRadius(1.0f);
    CylinderSurface cylinder;
    cylinder.setShape(0.5f, 2.0f);
    BevelBoxSurface box;
    box.setShape(false, 0, 1, 1, 1, 0.2f);
    const double m[4][4] = {{2, 0, 0, 10}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    const double mc[4][4] = {{2, 0, 0, 20}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    const double mb[4][4] = {{2, 0, 0, 30}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    const Instance& si = ks.place(sphere, m);
    const Instance& ci = ks.place(cylinder, mc);
    const Instance& bi = ks.place(box, mb);
    struct Case {
        const Intersector* shape;
        const Instance* instance;
        float3 origin, direction, expected, normal;
        bool front;
    };
    const Case cases[] = {
        {&sphere, &si, {10, -5, 0}, {0, 1, 0}, {10, -2, 0}, {0, -1, 0}, true},
        {&sphere, &si, {10, 0, 0}, {0, 1, 0}, {10, 2, 0}, {0, -1, 0}, false}, // from inside
        {&cylinder, &ci, {20, -5, 0.3f}, {0, 1, 0}, {20, -1, 0.3f}, {0, -1, 0}, true},
        {&cylinder, &ci, {20, 0, 5}, {0, 0, -1}, {20, 0, 2}, {0, 0, 1}, true},
        {&cylinder, &ci, {20, 0, 0}, {0, 0, 1}, {20, 0, 2}, {0, 0, -1}, false},
        {&box, &bi, {30, 0, 5}, {0, 0, -1}, {30, 0, 1}, {0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        RTCRayHit rh;
        ASSERT_TRUE(ks.trace(rh, c.origin, c.direction));
        float3 local;
        ShadingPoint point;
        Frame frame;
        UvSet uv;
        const bool front = c.shape->surfacePoint(local, point, frame, uv, rh, *c.instance);
        EXPECT_EQ(front, c.front) << c.origin.x << " " << c.origin.z;
        EXPECT_NEAR(point.position.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(point.position.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(point.position.z, c.expected.z, 1e-4f);
        EXPECT_NEAR(point.geometricNormal.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(point.geometricNormal.y, c.normal.y, 1e-5f);
        EXPECT_NEAR(point.geometricNormal.z, c.normal.z, 1e-5f);
        EXPECT_EQ(frame.normal, point.geometricNormal);
        EXPECT_NEAR(dot(frame.tangent, frame.normal), 0.0f, 1e-5f);
        // The offset points straddle the surface along the facing normal.
        EXPECT_GT(dot(point.frontPoint - point.position, c.normal), 0.0f);
        EXPECT_LT(dot(point.backPoint - point.position, c.normal), 0.0f);
    }
}
