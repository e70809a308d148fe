// The closed-cylinder tests against the crossings of the ray's line with the side and the cap
// discs computed here, and the rays parallel to the axis that reach the caps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/didod_core/SamplingStats.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/numerics/Gaussian2d.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/Cylinder.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

// Entry and exit of the line through the ray with the solid cylinder; false when it misses.
bool lineCrossings(Ray const& ray, double r, double h, double& entry, double& exit)
{
    std::vector<double> ts;
    double const ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
    double const dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
    double const a = dx * dx + dy * dy, b = 2 * (ox * dx + oy * dy), c = ox * ox + oy * oy - r * r;
    if (a > 0 && b * b - 4 * a * c >= 0) {
        double const s = std::sqrt(b * b - 4 * a * c);
        for (double t : {(-b - s) / (2 * a), (-b + s) / (2 * a)})
            if (std::fabs(oz + t * dz) <= h / 2) ts.push_back(t);
    }
    if (dz != 0)
        for (double zc : {-h / 2, h / 2}) {
            double const t = (zc - oz) / dz;
            double const x = ox + t * dx, y = oy + t * dy;
            if (x * x + y * y <= r * r) ts.push_back(t);
        }
    if (ts.empty()) return false;
    entry = *std::min_element(ts.begin(), ts.end());
    exit = *std::max_element(ts.begin(), ts.end());
    return true;
}

Ray rayOf(double ox, double oy, double oz, double dx, double dy, double dz)
{
    return Ray {{ox, oy, oz}, {dx, dy, dz}};
}

} // namespace

TEST(Cylinder, BoundsHoldTheCylinder)
{
    Cylinder c;
    c.radius = -2.0f;
    c.height = 3.0f;
    float3 lo, hi;
    c.bounds(lo, hi);
    EXPECT_EQ(lo, (float3 {-2, -2, -1.5f}));
    EXPECT_EQ(hi, (float3 {2, 2, 1.5f}));
}

TEST(Cylinder, RaysAlongTheAxisHitTheCaps)
{
    struct Case {
        char const* what;
        Ray ray;
        bool closedHit; // intersectCylinder
        double closedT;
        float closedNz;
        bool entryHit; // Cylinder::intersect
    };
    Case const cases[] = {
        {"from above on the axis", rayOf(0, 0, 5, 0, 0, -1), true, 4, 1, true},
        {"from below off the axis", rayOf(0.5, -0.3, -5, 0, 0, 2), true, 2, -1, true},
        {"from inside upwards", rayOf(0.3, 0.2, 0, 0, 0, 1), true, 1, 1, false},
        {"from inside downwards", rayOf(-0.3, 0.2, 0.5, 0, 0, -1), true, 1.5, -1, false},
        {"just outside the radius", rayOf(1.0001, 0, 5, 0, 0, -1), false, 0, 0, false},
        {"away from the cylinder", rayOf(0, 0, 5, 0, 0, 1), false, 0, 0, false},
        {"steep, not parallel", rayOf(0, 0, 5, 0.01, 0, -1), true, 4, 1, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        double t = 1e30;
        float2 uv {7, 7};
        float3 n {};
        ASSERT_EQ(intersectCylinder(t, uv, n, c.ray, 0.0, 1.0f, 2.0f), c.closedHit);
        if (c.closedHit) {
            EXPECT_NEAR(t, c.closedT, 1e-12);
            EXPECT_EQ(n, (float3 {0, 0, c.closedNz}));
            EXPECT_EQ(uv, (float2 {0, 0}));
        }
        Cylinder cyl;
        cyl.radius = 1.0f;
        cyl.height = 2.0f;
        RayHit hit;
        hit.t = 1e30;
        ASSERT_EQ(cyl.intersect(hit, c.ray, 0.0), c.entryHit);
        if (c.entryHit) {
            EXPECT_NEAR(hit.t, c.closedT, 1e-12);
            EXPECT_EQ(hit.Ng, (float3 {0, 0, c.closedNz}));
            EXPECT_EQ(hit.element, 0u);
        }
    }
    // The far limit holds for the caps too.
    double t = 3.0;
    float2 uv;
    float3 n;
    EXPECT_FALSE(intersectCylinder(t, uv, n, rayOf(0, 0, 5, 0, 0, -1), 0.0, 1.0f, 2.0f));
    EXPECT_EQ(t, 3.0);
}

TEST(Cylinder, RandomRaysMatchTheLineCrossings)
{
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    double const r = 0.75, h = 1.5; // exact in single precision
    Cylinder cyl;
    cyl.radius = float(r);
    cyl.height = float(h);
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        Ray ray = rayOf(u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
        if (i % 2) // aimed at a point of the bounding box: many cap and side hits
            ray.direction = double3 {u(rng) * r / 3, u(rng) * r / 3, u(rng) * h / 6} - ray.origin;
        double const tMin = 1e-9, tFar = 1e30;
        double entry = 0, exit = 0;
        bool const crosses = lineCrossings(ray, r, h, entry, exit);
        // The closed test: the first crossing after tMin, the exit from inside.
        bool const expectClosed = crosses && (entry > tMin || exit > tMin);
        double const expectT = entry > tMin ? entry : exit;
        double t = tFar;
        float2 uv;
        float3 n;
        bool const got = intersectCylinder(t, uv, n, ray, tMin, float(r), float(h));
        ASSERT_EQ(got, expectClosed) << i;
        if (got) {
            ++hits;
            EXPECT_NEAR(t, expectT, 1e-9 * std::max(1.0, std::fabs(expectT))) << i;
        }
        RayHit hit;
        hit.t = tFar;
        bool const gotEntry = cyl.intersect(hit, ray, tMin);
        ASSERT_EQ(gotEntry, crosses && entry > tMin) << i;
        if (gotEntry) {
            EXPECT_NEAR(hit.t, entry, 1e-9 * std::max(1.0, std::fabs(entry))) << i;
        }
    }
    EXPECT_GT(hits, 5000);
}

namespace {

struct PlacedCylinder {
    EmitterRecord record;
    Instance instance;

    explicit PlacedCylinder(double scale)
    {
        const double m[4][4] = {{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}, {0, 0, 0, 1}};
        instance.setTransform(m, true);
        instance.lightRecord = &record;
    }
};

} // namespace

TEST(Cylinder, AreaIsTheClosedCylinders)
{
    const Cylinder c {0.5f, 2.0f};
    PlacedCylinder placed(3.0);
    cylinderComputeAreas(c, placed.instance);
    const double area = 2 * hv::math::kPi * 0.5 * 2.5 * 9;
    EXPECT_NEAR(placed.record.lightShape.totalArea, area, 1e-4);
    ASSERT_EQ(placed.record.elementValues.size, 1u);
    EXPECT_NEAR(placed.record.lightShape.inverseTotalArea, 1 / area, 1e-9);

    placed.instance.meanScale = 0.0f;
    cylinderComputeAreas(c, placed.instance);
    EXPECT_EQ(placed.record.elementValues.size, 0u);
    EXPECT_EQ(placed.record.lightShape.totalArea, 0.0f);
    EXPECT_EQ(placed.record.lightShape.inverseTotalArea, 0.0f);
}

// Samples lie on the surface with the outward normal, and the caps and the side receive them in
// proportion to their areas.
TEST(Cylinder, SamplesAreAreaUniform)
{
    for (float height : {2.0f, 0.0f}) {
        const Cylinder c {0.5f, height};
        PlacedCylinder placed(2.0);
        const double r = 1.0, h = 2.0 * height;
        const double capArea = hv::math::kPi * r * r, total = 2 * hv::math::kPi * r * (r + h);
        Rng rng {0xea1b84321029ee21ull, 0xb47c73972972b7b7ull};
        std::vector<double> counts(3, 0.0), probs {capArea / total, capArea / total, 1 - 2 * capArea / total};
        for (int i = 0; i < 30000; ++i) {
            EmitterSample s;
            const float2 u {float(rng.next()) * 2.3283064e-10f, float(rng.next()) * 2.3283064e-10f};
            ASSERT_TRUE(cylinderSamplePoint(s, c, placed.instance, u));
            ASSERT_NEAR(s.pdf, 1 / total, 1e-9);
            const double rho = std::hypot(s.position.x, s.position.y);
            if (s.normal.z < -0.5f) {
                ASSERT_NEAR(s.position.z, -h / 2, 1e-9);
                ASSERT_LE(rho, r + 1e-9);
                counts[0] += 1;
            } else if (s.normal.z > 0.5f) {
                ASSERT_NEAR(s.position.z, h / 2, 1e-9);
                ASSERT_LE(rho, r + 1e-9);
                counts[1] += 1;
            } else {
                ASSERT_NEAR(rho, r, 1e-9);
                ASSERT_NEAR(s.normal.x, s.position.x / r, 1e-5);
                counts[2] += 1;
            }
        }
        EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-3) << "height " << height;
        if (height == 0.0f) {
            EXPECT_EQ(counts[2], 0.0);
        }
    }
}

TEST(Cylinder, CapCentreAndDiameterSamples)
{
    const Cylinder c {1.0f, 1.0f};
    PlacedCylinder placed(1.0);
    const double g = hv::math::kPi / (2 * hv::math::kPi * 2); // cap share of the area
    EmitterSample s;
    ASSERT_TRUE(cylinderSamplePoint(s, c, placed.instance, {float(g / 2), 0.5f}));
    EXPECT_NEAR(s.position.x, 0.0, 1e-7);
    EXPECT_NEAR(s.position.y, 0.0, 1e-7);
    EXPECT_NEAR(s.position.z, -0.5, 1e-12);
    ASSERT_TRUE(cylinderSamplePoint(s, c, placed.instance, {float(g * 0.8), 0.5f}));
    EXPECT_NEAR(s.position.y, 0.0, 1e-7);
    EXPECT_GT(std::fabs(s.position.x), 0.1);
}

// A mean scale that is not positive records the assertion and makes no sample.
TEST(Cylinder, NonPositiveScaleMakesNoSample)
{
    const Cylinder c {1.0f, 1.0f};
    PlacedCylinder placed(1.0);
    placed.instance.meanScale = 0.0f;
    resetAssertions();
    EmitterSample s;
    s.pdf = -7.0;
    EXPECT_FALSE(cylinderSamplePoint(s, c, placed.instance, {0.1f, 0.5f}));
    EXPECT_EQ(s.pdf, -7.0);
    EXPECT_FALSE(cylinderSamplePoint(s, c, placed.instance, {0.1f, 0.5f}));
    EXPECT_TRUE(reportAssertions()); // four records counted
    resetAssertions();
}
