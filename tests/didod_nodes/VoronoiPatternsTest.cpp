// The cell random stream and the Voronoi cell patterns: the stream against draws computed apart
// from this code, the patterns on regular grids against their analytic values, the closest
// pattern against brute-force nearest searches over wider neighbourhoods, and the two versions of
// the 2-D grey voronoise against each other and against a plain evaluation.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "didod/core/simd/Simd.h"
#include "didod_nodes/texture/procedural/CellRandomStream.h"
#include "didod_nodes/texture/procedural/VoronoiPatterns.h"

namespace {

using namespace hv::didod_nodes::cells;

// Draws of the streams of the two first seeds, computed with arbitrary-precision integers.
TEST(CellRandomStream, DrawsOfKnownSeeds)
{
    EXPECT_EQ(cellKey2(0, 0) + 1u, 1u);
    EXPECT_EQ(cellKey3(0, 0, 0) + 1u, 83492792u);
    struct Row {
        uint32_t seed;
        uint32_t draws[6];
    };
    const Row rows[] = {
        {1u, {55245756u, 3684164066u, 3537761495u, 3835919476u, 4003104162u, 2080230421u}},
        {83492792u, {188921451u, 3966823724u, 3413617926u, 3828957133u, 3151969165u, 3380088474u}},
    };
    for (const Row& r : rows) {
        CellRandomStream s(r.seed);
        for (uint32_t d : r.draws) EXPECT_EQ(s.next(), d) << r.seed;
    }
    // The one seed whose hashed state is 0 gives the all-zero stream.
    CellRandomStream zero(4247113188u);
    EXPECT_EQ(zero.next(), 0u);
    EXPECT_EQ(kUnitScale, std::bit_cast<float>(0x2F7FFFFFu));
    EXPECT_LT(CellRandomStream::unit(0xffffffffu), 1.0f);
    // Keys wrap modulo 2^32 and cells saturate instead of overflowing.
    EXPECT_EQ(cellKey2(0xffffffffu, 1u), (0xffffffffu * kPrimeX) ^ kPrimeY);
    EXPECT_EQ(cellOf(-0.5f), 0xffffffffu);
    EXPECT_EQ(cellOf(1e30f), 0x7fffffffu);
    EXPECT_EQ(cellOf(-1e30f), 0x80000000u);
    EXPECT_EQ(cellOf(NAN), 0u);
}

// With jitter 0 every feature point is its cell's lower corner.
TEST(VoronoiPatterns, RegularGridValues)
{
    EXPECT_FLOAT_EQ(closestGrey2(0.25f, 0.25f, 0), std::sqrt(0.125f));
    EXPECT_FLOAT_EQ(edgeGrey2(0.25f, 0.25f, 0), 0.25f);
    EXPECT_EQ(edgeGrey2(0.5f, 0.5f, 0), 0.0f);
    EXPECT_FLOAT_EQ(closestGrey3(0.25f, 0.25f, 0.25f, 0), std::sqrt(0.1875f));
    // Eight corners equally near: no edge distance.
    EXPECT_EQ(edgeGrey3(0.5f, 0.5f, 0.5f, 0), 0.0f);
    // Nearest corner (0, 0, 0), second-nearest (0, 0, 1).
    EXPECT_FLOAT_EQ(edgeGrey3(0.1f, 0.2f, 0.3f, 0), std::sqrt(0.54f) - std::sqrt(0.14f));
    // A point on a feature point: every cell of the 3 x 3 (x 3) weighs 1 in watercolor, which
    // answers the root-mean-square distance of all of them.
    EXPECT_FLOAT_EQ(watercolorGrey2(0, 0, 0, 0.3f), std::sqrt(12.0f / 9.0f));
    EXPECT_FLOAT_EQ(voronoiWatercolor3(0, 0, 0, 0, 0.3f), std::sqrt(2.0f));
}

Rgb cellColour2(uint32_t x, uint32_t y)
{
    CellRandomStream s(cellKey2(x, y) + 1u);
    s.next(), s.next();
    const float b = CellRandomStream::unit(s.next()), g = CellRandomStream::unit(s.next());
    return {CellRandomStream::unit(s.next()), g, b};
}

Rgb cellColour3(uint32_t x, uint32_t y, uint32_t z)
{
    CellRandomStream s(cellKey3(x, y, z) + 1u);
    s.next(), s.next(), s.next();
    const float b = CellRandomStream::unit(s.next()), g = CellRandomStream::unit(s.next());
    return {CellRandomStream::unit(s.next()), g, b};
}

void expectRgb(Rgb got, Rgb want, float tol = 0)
{
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
}

// Of equally near cells the chromatic searches keep the last in visiting order; the chromatic
// edge is the closest colour.
TEST(VoronoiPatterns, TiesGoToTheLastCellOfTheChromaticSearch)
{
    expectRgb(closestColour2(0.5f, 0.5f, 0), cellColour2(1, 1));
    expectRgb(closestColour3(0.5f, 0.5f, 0.5f, 0), cellColour3(1, 1, 1));
    expectRgb(closestColour2(0.25f, 0.75f, 0), cellColour2(0, 1));
    expectRgb(closestColour2(-0.25f, 0.25f, 0), cellColour2(0, 0));
    // Watercolor with four equally near cells of weight 1 and the others far: their mean.
    const Rgb a = cellColour3(0, 0, 0), b = cellColour3(1, 0, 0), c = cellColour3(0, 1, 0),
              d = cellColour3(1, 1, 0);
    expectRgb(voronoiWatercolorColor3(0.5f, 0.5f, 0, 0, 0),
        {(a.r + b.r + c.r + d.r) / 4, (a.g + b.g + c.g + d.g) / 4, (a.b + b.b + c.b + d.b) / 4}, 1e-6f);
}

TEST(VoronoiPatterns, VanishingWeightsFallBack)
{
    // Smoothness -1 raises the bases to the power 1009: every weight underflows to 0.
    EXPECT_EQ(voronoiseGrey2(0.5f, 0.5f, 0, -1), 1.0f);
    EXPECT_EQ(voronoiseGrey2Scalar(0.5f, 0.5f, 0, -1), 1.0f);
    expectRgb(voronoiseColor2(0.5f, 0.5f, 0, -1), {1, 1, 1});
    expectRgb(voronoiseColor3(0.5f, 0.5f, 0.5f, 0, -1), {0, 0, 0});
    EXPECT_EQ(voronoise3(0.5f, 0.5f, 0.5f, 0, -1), 1.0f);
}

// A smoothness above 1: the 3-D and the chromatic 2-D patterns use the exponent 1, the grey 2-D
// pattern 1 + 63 (smoothness - 1)^4.
TEST(VoronoiPatterns, SmoothnessAboveOne)
{
    const float x = 3.3f, y = -1.7f, z = 0.45f;
    EXPECT_EQ(voronoise3(x, y, z, 1, 1.5f), voronoise3(x, y, z, 1, 1.0f));
    EXPECT_NE(voronoise3(x, y, z, 1, 1.5f), voronoise3(x, y, z, 1, 0.5f));
    expectRgb(voronoiseColor2(x, y, 1, 1.5f), voronoiseColor2(x, y, 1, 1.0f));
    expectRgb(voronoiseColor3(x, y, z, 1, 1.5f), voronoiseColor3(x, y, z, 1, 1.0f));
    EXPECT_EQ(voronoiseGrey2(x, y, 1, 1.5f), voronoiseGrey2(x, y, 1, 0.5f));
    EXPECT_NE(voronoiseGrey2(x, y, 1, 1.5f), voronoiseGrey2(x, y, 1, 1.0f));
}

// The nearest feature point by brute force over (2r + 1)^n cells, in double precision.
double nearest2(double x, double y, float jitter, int r)
{
    const double J = double(jitter * kUnitScale);
    const int X = int(std::floor(x)), Y = int(std::floor(y));
    double best = INFINITY;
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
            CellRandomStream s(cellKey2(uint32_t(X + i), uint32_t(Y + j)) + 1u);
            const double py = Y + j + J * double(float(s.next())), px = X + i + J * double(float(s.next()));
            best = std::min(best, std::hypot(px - x, py - y));
        }
    return best;
}

double nearest3(double x, double y, double z, float jitter, int r)
{
    const double J = double(jitter * kUnitScale);
    const int X = int(std::floor(x)), Y = int(std::floor(y)), Z = int(std::floor(z));
    double best = INFINITY;
    for (int k = -r; k <= r; ++k)
        for (int j = -r; j <= r; ++j)
            for (int i = -r; i <= r; ++i) {
                CellRandomStream s(cellKey3(uint32_t(X + i), uint32_t(Y + j), uint32_t(Z + k)) + 1u);
                const double pz = Z + k + J * double(float(s.next()));
                const double py = Y + j + J * double(float(s.next()));
                const double px = X + i + J * double(float(s.next()));
                best = std::min(
                    best, std::sqrt((px - x) * (px - x) + (py - y) * (py - y) + (pz - z) * (pz - z)));
            }
    return best;
}

// Single-precision coordinates below 32 in magnitude: the pattern's distance is within a few
// of their ulps of the double-precision one.
constexpr double kDistanceTolerance = 2e-5;

TEST(VoronoiPatterns, ClosestMatchesBruteForceWhereTheNeighbourhoodHoldsTheNearestPoint)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-32.0f, 32.0f);
    struct Case {
        bool threeD;
        float jitter;
    };
    // Within these jitters a feature point outside the 3 x 3 (x 3) cells is farther than one
    // inside: the 7 x 7 (x 7) search finds the same distance.
    for (const Case c : {Case {false, 0.4f}, Case {false, 0.2f}, Case {true, 0.15f}, Case {true, 0.05f}}) {
        SCOPED_TRACE(c.jitter);
        int failures = 0;
        for (int n = 0; n < 100000 && failures < 5; ++n) {
            const float x = coord(rng), y = coord(rng), z = coord(rng);
            const double got = c.threeD ? closestGrey3(x, y, z, c.jitter) : closestGrey2(x, y, c.jitter);
            const double want = c.threeD ? nearest3(x, y, z, c.jitter, 3) : nearest2(x, y, c.jitter, 3);
            if (std::fabs(got - want) > kDistanceTolerance) {
                ++failures;
                ADD_FAILURE() << x << ", " << y << ", " << z << ": " << got << " vs " << want;
            }
        }
    }
}

// At any jitter the pattern is the nearest search over its own 9 or 27 cells; with jitter 1 the
// true nearest point sometimes lies outside them, and the fraction of such points is reported.
TEST(VoronoiPatterns, ClosestAtFullJitterSearchesItsOwnNeighbourhood)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-32.0f, 32.0f);
    for (const bool threeD : {false, true}) {
        const int points = 100000;
        int outside = 0;
        for (int n = 0; n < points; ++n) {
            const float x = coord(rng), y = coord(rng), z = coord(rng);
            const double got = threeD ? closestGrey3(x, y, z, 1) : closestGrey2(x, y, 1);
            const double own = threeD ? nearest3(x, y, z, 1, 1) : nearest2(x, y, 1, 1);
            ASSERT_NEAR(got, own, kDistanceTolerance) << x << ", " << y << ", " << z;
            const double wide = threeD ? nearest3(x, y, z, 1, 3) : nearest2(x, y, 1, 3);
            if (wide < own - kDistanceTolerance) ++outside;
        }
        std::printf("jitter 1, %s: the true nearest feature point lies outside the searched cells at %.4f %% "
                    "of %d points\n",
            threeD ? "3-D" : "2-D", 100.0 * outside / points, points);
        EXPECT_LT(outside, points / 100);
    }
}

// The 2-D grey voronoise written out plainly: exact square roots and the library's power.
float plainVoronoiseGrey2(float x, float y, float jitter, float smoothness)
{
    const float J = jitter * kUnitScale, fx = std::floor(x), fy = std::floor(y);
    const float a = 1 - smoothness, k = 1 + 63 * (a * a) * (a * a);
    float S = 0, W = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            CellRandomStream s(cellKey2(cellOf(x) + uint32_t(i), cellOf(y) + uint32_t(j)) + 1u);
            const uint32_t h1 = s.next(), h2 = s.next();
            const float dx = std::fma(J, float(h2), (float(i) + fx) - x);
            const float dy = std::fma(J, float(h1), (float(j) + fy) - y);
            const float d2 = dx * dx + dy * dy;
            if (d2 > 2) continue;
            const float d = std::sqrt(d2), t = d * 0.70710677f;
            const float w = std::pow(d2 == 0 ? 1.0f : std::max(0.0f, 1 - t * t * (3 - 2 * t)), k);
            S += w * d;
            W += w;
        }
    return W < kMinWeight ? (W > S ? 0.0f : 1.0f) : S / W;
}

TEST(VoronoiPatterns, GreyVoronoiseVersionsAgree)
{
    const VoronoiseGrey2Fn avx2 = voronoiseGrey2Avx2();
    const bool vector = avx2 && hv::didod::simd::avx2Fma();
    if (!vector) std::printf("no AVX2 here: only the scalar version is checked\n");
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f), unit(0.0f, 1.0f);
    double worstTwin = 0, worstPlain = 0;
    for (int n = 0; n < 20000; ++n) {
        const float x = coord(rng), y = coord(rng), jitter = unit(rng), smoothness = unit(rng);
        const float scalar = voronoiseGrey2Scalar(x, y, jitter, smoothness);
        const float plain = plainVoronoiseGrey2(x, y, jitter, smoothness);
        ASSERT_TRUE(std::isfinite(scalar));
        worstPlain = std::max(
            worstPlain, std::fabs(double(scalar) - plain) / std::max(1e-3, double(std::fabs(plain))));
        if (vector) {
            const float v = avx2(x, y, jitter, smoothness);
            worstTwin = std::max(
                worstTwin, std::fabs(double(v) - scalar) / std::max(1e-30, double(std::fabs(scalar))));
        }
    }
    EXPECT_LE(worstTwin, 1e-6);
    // The refined reciprocal square root and the polynomial power are good to a few 1e-7; the
    // exponent (up to 64) multiplies their error in the weights.
    EXPECT_LE(worstPlain, 2e-5);
    std::printf("grey voronoise: worst relative difference %.3g between the versions, %.3g to the plain "
                "evaluation\n",
        worstTwin, worstPlain);
}

TEST(VoronoiPatterns, ClosestGreyVersionsGiveTheSameBits)
{
    const ClosestGrey3Fn avx2 = closestGrey3Avx2();
    if (!(avx2 && hv::didod::simd::avx2Fma())) {
        std::printf("no AVX2 here: the scalar version is the only one\n");
        return;
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-300.0f, 300.0f), unit(0.0f, 1.0f);
    std::vector<std::array<float, 4>> points;
    for (int n = 0; n < 20000; ++n) points.push_back({coord(rng), coord(rng), coord(rng), unit(rng)});
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3e9f, -3e9f, 1e38f, inf, -inf, nan})
        points.push_back({v, 0.25f, -v, 1.0f}), points.push_back({0.75f, v, 2.0f, 0.3f});
    for (const auto& p : points) {
        const float a = closestGrey3Scalar(p[0], p[1], p[2], p[3]), b = avx2(p[0], p[1], p[2], p[3]);
        ASSERT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b))
            << p[0] << " " << p[1] << " " << p[2] << " jitter " << p[3];
    }
}

TEST(VoronoiPatterns, NonFiniteAndHugePointsStayDefined)
{
    for (const float v : {1e30f, -1e30f, 3e9f, INFINITY, NAN}) {
        SCOPED_TRACE(v);
        // No undefined conversion; the values themselves are whatever the arithmetic gives.
        closestGrey2(v, 0.5f, 1);
        closestGrey3(0.5f, v, 0.5f, 1);
        edgeGrey2(v, v, 1);
        edgeGrey3(v, 0, 0, 1);
        voronoiseGrey2(v, 1, 1, 0);
        voronoise3(v, 1, 1, 1, 0.5f);
        watercolorGrey2(v, 1, 1, 0.5f);
        voronoiWatercolorColor3(v, 1, 1, 1, 0.5f);
    }
    EXPECT_TRUE(std::isfinite(closestGrey3(1e20f, 2e20f, -3e20f, 1)));
}

} // namespace
