// Diaphragms against references built here: area by the shoelace formula, uniformity by
// chi-square over cells whose probabilities come from clipping the shape (polygons) or from
// equal-area rings and sectors (the disk), the concentric mapping's fixed points and branches.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tests/didod_core/SamplingStats.h"
#include "didod/core/camera/Diaphragm.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace hv::didod;

struct P {
    double x, y;
};

double shoelace(const std::vector<P>& poly)
{
    double a = 0.0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const P& p = poly[i];
        const P& q = poly[(i + 1) % poly.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return std::fabs(a) * 0.5;
}

// Sutherland-Hodgman clip of a polygon by the axis-aligned box [x0, x1] x [y0, y1].
std::vector<P> clipToBox(std::vector<P> poly, double x0, double y0, double x1, double y1)
{
    auto clip = [&](auto inside, auto cut) {
        std::vector<P> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const P a = poly[i], b = poly[(i + 1) % poly.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia) out.push_back(a);
            if (ia != ib) out.push_back(cut(a, b));
        }
        poly = out;
    };
    auto atX = [](P a, P b, double x) { return P {x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    auto atY = [](P a, P b, double y) { return P {a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    clip([&](P p) { return p.x >= x0; }, [&](P a, P b) { return atX(a, b, x0); });
    clip([&](P p) { return p.x <= x1; }, [&](P a, P b) { return atX(a, b, x1); });
    clip([&](P p) { return p.y >= y0; }, [&](P a, P b) { return atY(a, b, y0); });
    clip([&](P p) { return p.y <= y1; }, [&](P a, P b) { return atY(a, b, y1); });
    return poly;
}

std::vector<P> regularPolygon(unsigned n, double r, double rotationDegrees)
{
    std::vector<P> poly;
    for (unsigned i = 0; i < n; ++i) {
        const double t = 2.0 * hv::math::kPi * i / n + rotationDegrees * hv::math::kPi / 180.0;
        poly.push_back({r * std::cos(t), r * std::sin(t)});
    }
    return poly;
}

TEST(Diaphragm, MakeDiaphragmChoosesTheShapeAndItsArea)
{
    struct Case {
        const char* shape;
        unsigned blades;
        double rotation;
        int kind;
        double area; // for radius 0.01
    };
    const double r = 0.01, r2 = r * r;
    const Case cases[] = {
        {"circular", 6, 60, Diaphragm::Circular, hv::math::kPi * r2},
        {"straight", 2, 0, Diaphragm::Circular, hv::math::kPi * r2},
        {"straight", 3, 0, Diaphragm::StraightPolygonal, 3 * std::sqrt(3.0) / 4 * r2},
        {"straight", 6, 60, Diaphragm::StraightPolygonal, 3 * std::sqrt(3.0) / 2 * r2},
        {"curved", 5, 17, Diaphragm::StraightPolygonal, shoelace(regularPolygon(5, r, 17))},
        {"Circular", 4, 0, Diaphragm::StraightPolygonal, 2 * r2},
        {"straight", 16, 0, Diaphragm::StraightPolygonal, shoelace(regularPolygon(16, r, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape << " " << c.blades);
        std::unique_ptr<Diaphragm> d(makeDiaphragm(c.shape, c.blades, c.rotation, float(r)));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_FLOAT_EQ(d->radius, float(r));
        EXPECT_NEAR(d->apertureArea, c.area, 1e-6 * c.area);
        EXPECT_NEAR(d->inverseArea * d->apertureArea, 1.0, 1e-6);
        EXPECT_FLOAT_EQ(d->area(), float(d->apertureArea));
        EXPECT_FLOAT_EQ(d->pdf(), float(d->inverseArea));
    }
    // A zero radius gives a zero area and an infinite density.
    std::unique_ptr<Diaphragm> zero(makeDiaphragm("circular", 0, 0, 0.0f));
    EXPECT_EQ(zero->apertureArea, 0.0);
    EXPECT_TRUE(std::isinf(zero->inverseArea));
}

TEST(Diaphragm, PolygonCornersFollowTheRotation)
{
    StraightPolygonalDiaphragm square(4, 1.0f, 0.0);
    ASSERT_EQ(square.vertices.size, 4u);
    const float2 want[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(square.vertices[i].x, want[i].x, 1e-6);
        EXPECT_NEAR(square.vertices[i].y, want[i].y, 1e-6);
    }
    EXPECT_NEAR(square.apertureArea, 2.0, 1e-6);
    StraightPolygonalDiaphragm hexagon(6, 1.0f, 60.0);
    EXPECT_NEAR(hexagon.vertices[0].x, 0.5, 1e-6);
    EXPECT_NEAR(hexagon.vertices[0].y, std::sqrt(3.0) / 2, 1e-6);
}

TEST(Diaphragm, PolygonSampleFixedPoints)
{
    StraightPolygonalDiaphragm square(4, 1.0f, 0.0);
    double2 p {9, 9};
    EXPECT_FLOAT_EQ(square.sample(0.25, 1.0, p), 0.5f);
    EXPECT_NEAR(p.x, -0.5, 1e-6);
    EXPECT_NEAR(p.y, 0.5, 1e-6);
    // u2 = 0 gives the first corner whatever u1; u2 = 1 lands on the edge opposite it.
    for (float u1 : {0.0f, 0.3f, 0.7f, 1.0f}) {
        const float2 q = square.sample(float2 {u1, 0.0f});
        EXPECT_NEAR(q.x, 1.0, 1e-6);
        EXPECT_NEAR(q.y, 0.0, 1e-6);
        const float2 e = square.sample(float2 {u1, 1.0f});
        // Both opposite edges of the fan lie on |x| + |y| = 1 with x <= 0.
        EXPECT_NEAR(std::fabs(e.x) + std::fabs(e.y), 1.0, 1e-5);
        EXPECT_LE(e.x, 1e-6f);
    }
    // u1 = 1 takes the last triangle (y <= 0 there) even when the running sum stops short of 1.
    const float2 last = square.sample(float2 {1.0f, 0.5f});
    EXPECT_LE(last.y, 1e-6f);
    StraightPolygonalDiaphragm seven(7, 1.0f, 13.0);
    const float2 end = seven.sample(float2 {1.0f, 1.0f});
    EXPECT_NEAR(end.x, seven.vertices[6].x, 1e-5);
    EXPECT_NEAR(end.y, seven.vertices[6].y, 1e-5);
}

TEST(Diaphragm, ContainsAndDegeneratePolygons)
{
    StraightPolygonalDiaphragm square(4, 1.0f, 0.0);
    EXPECT_TRUE(square.contains({0, 0}));
    EXPECT_TRUE(square.contains({0.5f, 0.5f})); // on an edge line
    EXPECT_FALSE(square.contains({1, 1}));
    EXPECT_FALSE(square.contains({-0.6f, -0.6f}));
    CircularDiaphragm disk(1.0f);
    EXPECT_TRUE(disk.contains({0.6f, 0.6f}));
    EXPECT_FALSE(disk.contains({1.0f, 0.0f})); // the rim is outside
    EXPECT_FALSE(disk.contains({0.8f, 0.7f}));

    // A polygon without corners contains everything and samples nothing.
    StraightPolygonalDiaphragm none(0, 1.0f, 0.0);
    EXPECT_TRUE(none.contains({5, 5}));
    double2 p {7, 7};
    EXPECT_EQ(none.sample(0.5, 0.5, p), 0.0f);
    EXPECT_EQ(p.x, 7.0);
    EXPECT_EQ(none.sample(float2 {0.5f, 0.5f}), (float2 {0, 0}));
    // Corners on one point: the area vanishes and the sampler refuses.
    StraightPolygonalDiaphragm point(5, 0.0f, 0.0);
    EXPECT_EQ(point.sample(0.5, 0.5, p), 0.0f);
    EXPECT_TRUE(std::isinf(point.inverseArea));
}

TEST(Diaphragm, ConcentricMappingBranchesAndFixedPoints)
{
    const float r = 2.0f;
    CircularDiaphragm disk(r);
    struct Case {
        double u, v, x, y;
    };
    const Case cases[] = {
        {0.5, 0.5, 0, 0}, {1.0, 0.5, r, 0}, {0.0, 0.5, -r, 0}, {0.5, 1.0, 0, r}, {0.5, 0.0, 0, -r},
        {1.0, 1.0, r * std::sqrt(0.5), r * std::sqrt(0.5)}, // corner of the first two branches
        {0.75, 0.5, 0.5 * r, 0},                            // a > |b|
        {0.5, 0.75, 0, 0.5 * r},                            // b >= |a|
        {0.25, 0.5, -0.5 * r, 0},                           // a < -|b|
        {0.5, 0.25, 0, -0.5 * r},                           // b <= -|a|
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
        double2 p {9, 9};
        EXPECT_FLOAT_EQ(disk.sample(c.u, c.v, p), float(disk.inverseArea));
        EXPECT_NEAR(p.x, c.x, 1e-6);
        EXPECT_NEAR(p.y, c.y, 1e-6);
        const float2 q = disk.sample(float2 {float(c.u), float(c.v)});
        EXPECT_NEAR(q.x, c.x, 1e-5);
        EXPECT_NEAR(q.y, c.y, 1e-5);
    }
    // The mapping keeps squares' concentric rings: |point| = r * max(|a|, |b|).
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int i = 0; i < 1000; ++i) {
        const double u = u01(rng), v = u01(rng);
        double2 p;
        disk.sample(u, v, p);
        const double ring = std::max(std::fabs(2 * u - 1), std::fabs(2 * v - 1));
        EXPECT_NEAR(std::hypot(p.x, p.y), r * ring, 1e-9);
    }
}

// Uniformity by area: samples binned into a grid of cells; each cell's probability is its
// clipped share of the polygon (the disk uses equal-area rings and sectors instead).
TEST(Diaphragm, SamplesAreInsideAndUniformByArea)
{
    const int kSamples = 200000, kGrid = 12;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (unsigned blades : {3u, 6u, 9u}) {
        SCOPED_TRACE(blades);
        const double r = 1.0, rotation = blades == 6 ? 60.0 : 11.0;
        StraightPolygonalDiaphragm d(blades, float(r), rotation);
        const std::vector<P> poly = regularPolygon(blades, r, rotation);
        const double total = shoelace(poly);
        std::vector<double> probs(kGrid * kGrid), countsD(kGrid * kGrid), countsF(kGrid * kGrid);
        const double cell = 2.0 * r / kGrid;
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                const std::vector<P> part
                    = clipToBox(poly, -r + i * cell, -r + j * cell, -r + (i + 1) * cell, -r + (j + 1) * cell);
                probs[j * kGrid + i] = part.size() >= 3 ? shoelace(part) / total : 0.0;
            }
        auto bin = [&](double x, double y) {
            const int i = std::clamp(int((x + r) / cell), 0, kGrid - 1);
            const int j = std::clamp(int((y + r) / cell), 0, kGrid - 1);
            return j * kGrid + i;
        };
        int outside = 0;
        for (int s = 0; s < kSamples; ++s) {
            double2 p;
            const float density = d.sample(u01(rng), u01(rng), p);
            EXPECT_FLOAT_EQ(density, float(1.0 / total));
            countsD[bin(p.x, p.y)] += 1;
            const float2 q = d.sample(float2 {float(u01(rng)), float(u01(rng))});
            countsF[bin(q.x, q.y)] += 1;
            // Points exactly on the rim are inside the convex test; allow rounding past it.
            if (!d.contains({float(p.x * 0.99999), float(p.y * 0.99999)})) ++outside;
        }
        EXPECT_EQ(outside, 0);
        // Cells a sample grazes by rounding get a tiny probability: keep them out of the test.
        for (double& p : probs)
            if (p < 1e-6) p = 0.0;
        EXPECT_GT(sampling_stats::chiSquareP(countsD, probs), 1e-3);
        EXPECT_GT(sampling_stats::chiSquareP(countsF, probs), 1e-3);
    }
    // The disk: 8 rings of equal area times 16 sectors, every cell 1/128.
    CircularDiaphragm disk(0.5f);
    std::vector<double> counts(128), probs(128, 1.0 / 128);
    for (int s = 0; s < kSamples; ++s) {
        const float2 q = disk.sample(float2 {float(u01(rng)), float(u01(rng))});
        ASSERT_TRUE(disk.contains(q * 0.99999f));
        const double rho2 = (q.x * q.x + q.y * q.y) / 0.25;
        const double phi = std::atan2(q.y, q.x) + hv::math::kPi;
        const int ring = std::clamp(int(rho2 * 8), 0, 7);
        const int sector = std::clamp(int(phi / (2 * hv::math::kPi) * 16), 0, 15);
        counts[ring * 16 + sector] += 1;
    }
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-3);
}

// The single-precision mapping (polynomial cosine and sine, no library call) against the exact
// mapping evaluated here in double precision from the same inputs: on a grid, beside both
// diagonals (where the branches meet) and at the square's edges, the points agree to about two
// units in the last place of a float; its density is the chi-square test's above.
TEST(Diaphragm, SinglePrecisionConcentricMappingIsTheExactMapToFloatPrecision)
{
    const auto exact = [](float u, float v) {
        const double a = 2.0 * double(u) - 1.0, b = 2.0 * double(v) - 1.0;
        if (a == 0.0 && b == 0.0) return P {0.0, 0.0};
        const double r = std::fabs(a) > std::fabs(b) ? a : b;
        const double phi = std::fabs(a) > std::fabs(b) ? hv::math::kPi / 4 * (b / a)
                                                       : hv::math::kPi / 2 - hv::math::kPi / 4 * (a / b);
        return P {r * std::cos(phi), r * std::sin(phi)};
    };
    std::vector<std::pair<float, float>> uvs;
    for (int i = 0; i <= 512; ++i)
        for (int j = 0; j <= 512; ++j) uvs.emplace_back(i / 512.0f, j / 512.0f);
    for (int i = 0; i <= 4096; ++i) {
        const float u = i / 4096.0f;
        for (float d : {-3e-7f, 0.0f, 3e-7f}) {
            uvs.emplace_back(u, u + d);        // a = b
            uvs.emplace_back(u, 1.0f - u + d); // a = -b
        }
        uvs.emplace_back(u, 0.0f);
        uvs.emplace_back(0.0f, u);
        uvs.emplace_back(u, 0.99999994f);
    }
    const float r = 1.0f;
    CircularDiaphragm disk(r);
    double worst = 0.0;
    for (const auto& [u, v] : uvs) {
        const float2 q = disk.sample(float2 {u, v});
        const P e = exact(u, v);
        worst = std::max(worst, std::hypot(q.x - e.x, q.y - e.y));
    }
    // Float rounding of the inputs and the result gives about 1.3e-7; a polynomial one degree
    // short (the remainder of sin at degree 7 is 3.1e-7) would not pass.
    EXPECT_LT(worst, 2.0e-7 * r) << worst;
}

} // namespace
