#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "didod/core/numerics/Roots.h"

using namespace hv::didod;

namespace {

// Coefficients c0..cn of prod (t - r_i), times `lead`.
std::vector<double> fromRoots(std::vector<double> const& roots, double lead = 1)
{
    std::vector<double> c = {lead};
    for (double r : roots) {
        std::vector<double> next(c.size() + 1, 0);
        for (size_t i = 0; i < c.size(); ++i) {
            next[i + 1] += c[i];
            next[i] -= r * c[i];
        }
        c = next;
    }
    return c;
}

void expectRoots(double const* got, int n, std::vector<double> want, double tol)
{
    ASSERT_EQ(size_t(n), want.size());
    std::vector<double> g(got, got + n);
    std::sort(g.begin(), g.end());
    std::sort(want.begin(), want.end());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(g[i], want[i], tol * (1 + std::fabs(want[i]))) << i;
}

} // namespace

TEST(NumericsRoots, QuadraticOrderAndDegenerateForms)
{
    double r[2] = {7, 7};
    ASSERT_EQ(solveQuadratic(2.0, -3.0, 1.0, r), 2);
    EXPECT_DOUBLE_EQ(r[0], 2);
    EXPECT_DOUBLE_EQ(r[1], 1);
    ASSERT_EQ(solveQuadratic(2.0, -3.0, -1.0, r), 2);
    EXPECT_LT(r[0], r[1]); // c2 < 0: the plus-sign root comes first and is the smaller
    ASSERT_EQ(solveQuadratic(-4.0, 2.0, 1e-80, r), 1);
    EXPECT_DOUBLE_EQ(r[0], 2);
    ASSERT_EQ(solveQuadratic(1.0, 2.0, 1.0, r), 2);
    EXPECT_EQ(r[0], r[1]);
    EXPECT_EQ(solveQuadratic(1.0, 0.0, 1.0, r), 0);
    EXPECT_EQ(solveQuadratic(1.0, 0.0, 0.0, r), 0);
    float f[2];
    ASSERT_EQ(solveQuadratic(2.0f, -3.0f, 1.0f, f), 2);
    EXPECT_FLOAT_EQ(f[0], 2);
    EXPECT_FLOAT_EQ(f[1], 1);
    ASSERT_EQ(solveMonicQuadratic(-3, 2, r), 2);
    EXPECT_DOUBLE_EQ(r[0], 2);
    EXPECT_DOUBLE_EQ(r[1], 1);
    EXPECT_EQ(solveMonicQuadratic(0, 1, r), 0);
}

TEST(NumericsRoots, CubicsFromKnownRoots)
{
    double r[3];
    auto c = fromRoots({1, 2, 3});
    ASSERT_EQ(solveCubic(c[0], c[1], c[2], c[3], r), 3);
    EXPECT_NEAR(r[0], 3, 1e-12); // trigonometric order
    EXPECT_NEAR(r[1], 1, 1e-12);
    EXPECT_NEAR(r[2], 2, 1e-12);
    ASSERT_EQ(solveCubic(-1, 0, 0, 1, r), 1);
    EXPECT_NEAR(r[0], 1, 1e-14);
    c = fromRoots({2, 2, 2});
    ASSERT_EQ(solveCubicCardano(c[0], c[1], c[2], c[3], r), 1);
    EXPECT_NEAR(r[0], 2, 1e-12);
    struct Case {
        std::vector<double> roots;
        double lead, tol;
    } cases[] = {{{-5, 0.5, 40}, 2, 1e-10}, {{1e-3, 1, 1e3}, -0.5, 1e-9}, {{-2, -1, 4}, 3, 1e-12}};
    for (auto const& k : cases) {
        c = fromRoots(k.roots, k.lead);
        expectRoots(r, solveCubic(c[0], c[1], c[2], c[3], r), k.roots, k.tol);
        expectRoots(r, solveCubicCardano(c[0], c[1], c[2], c[3], r), k.roots, k.tol);
        expectRoots(r, solveCubicNonDegenerate(c[0], c[1], c[2], c[3], r), k.roots, k.tol);
        expectRoots(r, solveMonicCubic(c[2] / c[3], c[1] / c[3], c[0] / c[3], r), k.roots, k.tol);
    }
    // A double root: once from the general solver, twice from the non-degenerate one.
    c = fromRoots({1, 1, -2});
    EXPECT_EQ(solveCubic(c[0], c[1], c[2], c[3], r), 1);
    expectRoots(r, solveCubicNonDegenerate(c[0], c[1], c[2], c[3], r), {1, 1, -2}, 1e-7);
    // Degree drops to a quadratic.
    expectRoots(r, solveCubic(2, -3, 1, 1e-70, r), {1, 2}, 1e-14);
}

TEST(NumericsRoots, QuarticsFromKnownRoots)
{
    double r[4];
    auto c = fromRoots({1, 2, 3, 4});
    expectRoots(r, solveQuartic(c[0], c[1], c[2], c[3], c[4], r), {1, 2, 3, 4}, 1e-9);
    EXPECT_EQ(solveQuartic(1, 0, 0, 0, 1, r), 0);
    // t^4 + c2 t^2 + c1 t: the cubic's roots, then 0.
    c = fromRoots({0, 1, 2, -3});
    int n = solveQuartic(0, c[1], c[2], 0, 1, r);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(r[3], 0);
    expectRoots(r, 3, {1, 2, -3}, 1e-12);
    struct Case {
        std::vector<double> roots;
        double lead, tol;
    } cases[] = {{{-3, -1, 0.5, 7}, 2, 1e-9}, {{0.01, 0.1, 1, 10}, 1, 1e-7}, {{-4, -3, 5, 6}, -1.5, 1e-9}};
    for (auto const& k : cases) {
        c = fromRoots(k.roots, k.lead);
        expectRoots(r, solveQuartic(c[0], c[1], c[2], c[3], c[4], r), k.roots, k.tol);
        expectRoots(
            r, solveMonicQuartic(c[3] / c[4], c[2] / c[4], c[1] / c[4], c[0] / c[4], r), k.roots, k.tol);
        expectRoots(r, solveQuarticClosedForm(c[0], c[1], c[2], c[3], c[4], r), k.roots, k.tol);
    }
    // Two real roots and a complex pair.
    c = {2, -3, 3, -3, 1}; // (t - 1)(t - 2)(t^2 + 1)
    expectRoots(r, solveQuartic(c[0], c[1], c[2], c[3], c[4], r), {1, 2}, 1e-9);
    expectRoots(r, solveMonicQuartic(c[3], c[2], c[1], c[0], r), {1, 2}, 1e-9);
    // Biquadratic: (t^2 - 1)(t^2 - 4).
    expectRoots(r, solveMonicQuartic(0, -5, 0, 4, r), {-2, -1, 1, 2}, 1e-12);
}

TEST(NumericsRoots, ClosedFormOrderAndVanishingBranches)
{
    double r[4];
    ASSERT_EQ(solveQuarticClosedForm(2, -3, 3, -3, 1, r), 2);
    EXPECT_NEAR(r[0], 1, 1e-9);
    EXPECT_NEAR(r[1], 2, 1e-9);
    auto c = fromRoots({1, 2, 3, 4});
    ASSERT_EQ(solveQuarticClosedForm(c[0], c[1], c[2], c[3], c[4], r), 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], i + 1, 1e-9);
    // Q vanishes: (t - 1)^4 has Delta0 = Delta1 = 0.
    c = fromRoots({1, 1, 1, 1});
    int n = solveQuarticClosedForm(c[0], c[1], c[2], c[3], c[4], r);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(std::isfinite(r[i]));
        EXPECT_NEAR(r[i], 1, 1e-3);
    }
    // S vanishes: (t^2 - 1)^2 (depressed, q = 0 and a vanishing S on the first branch).
    n = solveQuarticClosedForm(1, 0, -2, 0, 1, r);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(std::isfinite(r[i]));
        EXPECT_NEAR(std::fabs(r[i]), 1, 1e-6);
    }
    // Biquadratic with four distinct roots.
    n = solveQuarticClosedForm(4, 0, -5, 0, 1, r);
    expectRoots(r, n, {-2, -1, 1, 2}, 1e-9);
}
