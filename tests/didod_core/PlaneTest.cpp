// The plane's rectangle helpers: analytic hits, and the spherical-rectangle sampler against the
// closed-form solid angle of a rectangle seen from above its centre or from anywhere off it, the
// rectangle's own area, and the solid-angle fractions its parametrisation maps the random numbers to
// (small, far, grazing and close rectangles).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "didod/core/geometry/Plane.h"

using namespace hv::didod;

namespace {

double const kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

Ray rayOf(double ox, double oy, double oz, double dx, double dy, double dz)
{
    return Ray {{ox, oy, oz}, {dx, dy, dz}};
}

} // namespace

TEST(Plane, PointAtCentreAndCorner)
{
    Plane p;
    p.width = 2.0f;
    p.height = 4.0f;
    double3 pt;
    float2 uv;
    p.pointAt(pt, uv, 0.5, 0.5);
    EXPECT_EQ(pt, (double3 {0, 0, 0}));
    EXPECT_EQ(uv, (float2 {0.5f, 0.5f}));
    p.pointAt(pt, uv, 0.0, 0.0);
    EXPECT_EQ(pt, (double3 {-1, -2, 0}));
}

TEST(Plane, IntersectBothFacesEdgesAndLimits)
{
    Plane p;
    p.width = p.height = 2.0f;
    struct Case {
        char const* what;
        Ray ray;
        double tMin, tFar;
        bool hit;
        double t;
        float u, v;
    };
    Case const cases[] = {
        {"from above", rayOf(0, 0, 1, 0, 0, -1), 0, 1e30, true, 1, 0.5f, 0.5f},
        {"from below", rayOf(0, 0, -1, 0, 0, 1), 0, 1e30, true, 1, 0.5f, 0.5f},
        {"parallel", rayOf(0, 0, 1, 1, 0, 0), 0, 1e30, false, 0, 0, 0},
        {"on the edge u = 1", rayOf(1, 0, 1, 0, 0, -1), 0, 1e30, true, 1, 1.0f, 0.5f},
        {"outside", rayOf(1.5, 0, 1, 0, 0, -1), 0, 1e30, false, 0, 0, 0},
        {"t equal to the far limit", rayOf(0, 0, 1, 0, 0, -1), 0, 1.0, false, 0, 0, 0},
        {"t at tMin", rayOf(0, 0, 1, 0, 0, -1), 1.0, 1e30, false, 0, 0, 0},
        {"slanted", rayOf(-1, -1, 2, 0.5, 0.25, -1), 0, 1e30, true, 2, 0.5f, 0.25f},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        RayHit hit {};
        hit.t = c.tFar;
        hit.element = 99;
        EXPECT_EQ(p.intersect(hit, c.ray, 7, c.tMin), c.hit);
        if (!c.hit) {
            EXPECT_EQ(hit.t, c.tFar);
            EXPECT_EQ(hit.element, 99u);
            continue;
        }
        EXPECT_NEAR(hit.t, c.t, 1e-12);
        EXPECT_NEAR(hit.u, c.u, 1e-6f);
        EXPECT_NEAR(hit.v, c.v, 1e-6f);
        EXPECT_EQ(hit.element, 7u);
    }
}

TEST(SphericalRectangle, SolidAngleAboveTheCentreMatchesTheClosedForm)
{
    for (double a : {1.0, 2.0, 5.0})
        for (double b : {1.0, 3.0})
            for (double d : {0.5, 1.0, 4.0}) {
                Plane p;
                p.width = float(a);
                p.height = float(b);
                float3 const from {0, 0, float(d)};
                SphericalRectangle sr;
                sr.init(p, from, kIdentity);
                double const ref
                    = 4.0 * std::asin(a * b / std::sqrt((a * a + 4 * d * d) * (b * b + 4 * d * d)));
                EXPECT_NEAR(sr.S, ref, 1e-5 * ref) << a << " " << b << " " << d;
            }
}

// The solid angle of the rectangle [x0, x1] x [y0, y1] in the plane z = 0 seen from (0, 0, h):
// the corner sum of atan(x y / (h sqrt(x^2 + y^2 + h^2))).
double cornerSolidAngle(double x0, double x1, double y0, double y1, double h)
{
    auto f = [&](double x, double y) { return std::atan(x * y / (h * std::sqrt(x * x + y * y + h * h))); };
    return f(x1, y1) - f(x0, y1) - f(x1, y0) + f(x0, y0);
}

TEST(SphericalRectangle, SolidAngleFromAnywhereMatchesTheCornerSum)
{
    // A 3 x 2 rectangle turned 90 degrees about z and moved to (0.5, -0.25, 1); points off its
    // centre, beyond its edges, below it, near its plane and far away.
    Plane p;
    p.width = 3.0f;
    p.height = 2.0f;
    double const placed[3][4] = {{0, -1, 0, 0.5}, {1, 0, 0, -0.25}, {0, 0, 1, 1}};
    struct Case {
        float x, y, z;
    } const cases[] = {{0.5f, -0.25f, 1.5f}, {1.2f, 0.9f, 0.3f}, {-3.0f, 2.0f, 1.7f}, {0.0f, 0.0f, -2.0f},
        {4.0f, -0.25f, 1.02f}, {0.6f, 0.1f, 1.001f}, {30.0f, -40.0f, 60.0f}, {0.5f, -0.25f, 400.0f}};
    for (Case const& c : cases) {
        SphericalRectangle sr;
        sr.init(p, float3 {c.x, c.y, c.z}, placed);
        // In the rectangle's own frame: width along world y, height along world -x.
        double const lx = double(c.y) + 0.25, ly = 0.5 - double(c.x), h = std::fabs(double(c.z) - 1.0);
        double const ref = cornerSolidAngle(-1.5 - lx, 1.5 - lx, -1.0 - ly, 1.0 - ly, h);
        EXPECT_NEAR(sr.S, ref, 1e-6 * ref + 1e-12) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(SphericalRectangle, SamplesLieOnTheRectangleAndRecoverItsArea)
{
    // For samples uniform in solid angle, r^2 / (cos * pdf) averages to the area.
    Plane p;
    p.width = 3.0f;
    p.height = 2.0f;
    double const placed[3][4] = {{1, 0, 0, 0.5}, {0, 1, 0, -0.25}, {0, 0, 1, 0}};
    float3 const from {1.0f, 0.5f, 1.5f};
    SphericalRectangle sr;
    sr.init(p, from, placed);
    ASSERT_GT(sr.S, 0.0);
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    int const n = 20000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
        double3 pt;
        double const pdf = sr.sample(pt, uni(rng), uni(rng));
        ASSERT_GT(pdf, 0.0);
        EXPECT_NEAR(pt.z, 0.0, 1e-9);
        EXPECT_GE(pt.x, 0.5 - 1.5 - 1e-9);
        EXPECT_LE(pt.x, 0.5 + 1.5 + 1e-9);
        EXPECT_GE(pt.y, -0.25 - 1.0 - 1e-9);
        EXPECT_LE(pt.y, -0.25 + 1.0 + 1e-9);
        double const dx = pt.x - from.x, dy = pt.y - from.y, dz = pt.z - from.z;
        double const r2 = dx * dx + dy * dy + dz * dz;
        double const cosine = std::fabs(dz) / std::sqrt(r2);
        double const w = r2 / (cosine * pdf);
        sum += w;
        sum2 += w * w;
    }
    double const mean = sum / n;
    double const sigma = std::sqrt((sum2 / n - mean * mean) / n);
    EXPECT_NEAR(mean, 6.0, 5 * sigma + 1e-9);
}

TEST(SphericalRectangle, EmptySolidAngleMakesNoPoint)
{
    Plane p;
    p.width = p.height = 1.0f;
    float3 const onPlane {3.0f, 0.0f, 0.0f};
    SphericalRectangle sr;
    sr.init(p, onPlane, kIdentity);
    EXPECT_NEAR(sr.S, 0.0, 1e-6);
    SphericalRectangle empty;
    double3 pt {7, 7, 7};
    EXPECT_EQ(empty.sample(pt, 0.5, 0.5), 0.0);
    EXPECT_EQ(pt.x, 7.0);
}

// The solid angle of [x0, x1] x [y0, y1] in z = 0 seen from (0, 0, h), in long double.
long double cornerSolidAngleLong(
    long double x0, long double x1, long double y0, long double y1, long double h)
{
    auto f = [&](long double x, long double y) {
        return std::atan(x * y / (h * std::sqrt(x * x + y * y + h * h)));
    };
    return f(x1, y1) - f(x0, y1) - f(x1, y0) + f(x0, y0);
}

TEST(SphericalRectangle, SamplesSplitTheSolidAngleAsTheirRandomNumbers)
{
    // A sample for (u, v) at x leaves the fraction u of the solid angle in the strip [x0, x] and,
    // along the column at x (density d(y / sqrt(x^2 + z^2 + y^2))), the fraction v below its y: both
    // fractions computed here from closed forms, for rectangles from tiny and far to close and grazing.
    struct Case {
        char const* what;
        float w, h;
        float x, y, z; // the receiver, the rectangle centred at the origin in z = 0
    } const cases[] = {
        {"close above", 2.0f, 1.0f, 0.1f, 0.05f, 0.01f},
        {"off to the side", 3.0f, 2.0f, -3.0f, 2.0f, 1.7f},
        {"small and far", 1e-3f, 2e-3f, 0.0005f, -0.001f, 1.0f},
        {"tiny and farther", 1e-4f, 1e-4f, 0.0f, 0.0f, 5.0f},
        {"grazing", 1.0f, 1.0f, 2.0f, 0.3f, 1e-3f},
        {"grazing beside an edge", 1.0f, 1.0f, 0.5001f, 0.0f, 1e-4f},
        {"below", 0.5f, 0.5f, 0.2f, -0.1f, -0.7f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Plane p;
        p.width = c.w;
        p.height = c.h;
        SphericalRectangle sr;
        sr.init(p, float3 {c.x, c.y, c.z}, kIdentity);
        long double const px = c.x, py = c.y, pz = std::fabs(double(c.z));
        long double const hw = 0.5L * c.w, hh = 0.5L * c.h;
        long double const solid = cornerSolidAngleLong(-hw - px, hw - px, -hh - py, hh - py, pz);
        ASSERT_NEAR(sr.S, double(solid), 1e-6 * double(solid));
        for (double u : {0.01, 0.25, 0.5, 0.75, 0.99})
            for (double v : {0.01, 0.5, 0.99}) {
                double3 q;
                ASSERT_NEAR(sr.sample(q, u, v), 1.0 / sr.S, 1e-12 / sr.S);
                EXPECT_EQ(q.z, 0.0);
                long double const x = q.x - px, y = q.y - py;
                long double const strip = cornerSolidAngleLong(-hw - px, x, -hh - py, hh - py, pz);
                EXPECT_NEAR(double(strip / solid), u, 2e-6) << u << " " << v;
                long double const dd = x * x + pz * pz;
                auto along = [&](long double t) { return t / std::sqrt(dd + t * t); };
                long double const a0 = along(-hh - py), a1 = along(hh - py);
                EXPECT_NEAR(double((along(y) - a0) / (a1 - a0)), v, 2e-6) << u << " " << v;
            }
    }
}
