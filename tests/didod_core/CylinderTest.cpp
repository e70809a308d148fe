// The closed-cylinder tests against the crossings of the ray's line with the side and the cap
// discs computed here, and the rays parallel to the axis that reach the caps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "didod/core/surfaces/Cylinder.h"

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
