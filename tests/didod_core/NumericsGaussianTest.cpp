#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/didod_core/SamplingStats.h"
#include "didod/core/numerics/Gaussian2d.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

TEST(NumericsGaussian, RngGaussianIsNormalAndReproducible)
{
    Rng a {42, 54 | 1}, b {42, 54 | 1};
    std::vector<double> xs;
    for (int i = 0; i < 20000; ++i) {
        float v = a.gaussian(1.5f, 2.0f);
        ASSERT_EQ(v, b.gaussian(1.5f, 2.0f));
        xs.push_back(v);
    }
    double p = sampling_stats::ksP(
        xs, [](double x) { return 0.5 * std::erfc(-(x - 1.5) / (2.0 * std::sqrt(2.0))); });
    EXPECT_GT(p, 0.001);
    // Two PCG32 steps per attempt of the polar method.
    Rng c {7, 3}, d {7, 3};
    c.gaussian(0, 1);
    int steps = 0;
    for (;;) {
        float u = std::fma(float(d.next()), 4.6566125955216364e-10f, -1.0f);
        float v = std::fma(float(d.next()), 4.6566125955216364e-10f, -1.0f);
        steps += 2;
        float s = u * u + v * v;
        if (s > 0 && s < 1) break;
    }
    EXPECT_EQ(c.state, d.state);
    EXPECT_GE(steps, 2);
}

TEST(NumericsGaussian, SampleRadiusIsExponential)
{
    Gaussian2d g;
    ASSERT_TRUE(g.set({1, -2}, 2.0f, 0.6f, 0.5f));
    Rng rng {123, 77};
    std::vector<double> r2;
    float det = g.det();
    for (int i = 0; i < 20000; ++i) {
        float2 p;
        double pdf = g.sample(p, rng);
        ASSERT_NEAR(pdf, g.pdf(p), 1e-12);
        double dx = p.x - 1, dy = p.y + 2;
        r2.push_back((g.c * dx * dx + g.a * dy * dy - 2 * g.b * dx * dy) / det);
    }
    EXPECT_GT(sampling_stats::ksP(r2, [](double r) { return 1 - std::exp(-r / 2); }), 0.001);
}

TEST(NumericsGaussian, DensitiesAndValidity)
{
    Gaussian2d g;
    EXPECT_FALSE(g.set({0, 0}, 1, 1, 1));
    EXPECT_TRUE(g.set({0, 0}, 1, 0.5f, 1));
    g.set({0, 0}, 1, 0, 1);
    EXPECT_DOUBLE_EQ(g.pdf({0, 0}), 0.15915494309188485);
    EXPECT_DOUBLE_EQ(g.pdfFast({0, 0}), g.pdf({0, 0}));
    EXPECT_EQ(g.pdfFast({9, 0}), 0);
    EXPECT_NEAR(g.pdfFast({1, 0.5f}), g.pdf({1, 0.5f}), 1e-3 * g.pdf({1, 0.5f}));
    EXPECT_DOUBLE_EQ(g.eval({0, 0}, 3), 3);
    EXPECT_EQ(gaussian2dEval({0, 0}, {0, 0}, Matrix2f {1, 1, 1, 1}, 1), 0);
    EXPECT_EQ(gaussian2dEval({0, 0}, {0, 0}, 1, 1, 1, 1), 0);
    EXPECT_EQ(gaussian2dPdf({0, 0}, {0, 0}, -1, 0, 1), 0);
    EXPECT_NEAR(gaussian2dPdf({0.3f, 0.1f}, {0, 0}, Matrix2f {2, 0.25f, 0.25f, 1}),
        gaussian2dPdf({0.3f, 0.1f}, {0, 0}, 2, 0.25f, 1), 1e-7);
    EXPECT_FALSE(gaussian2dIsValid(-1.0f, 0.0f, -2.0f));
    EXPECT_TRUE(gaussian2dIsValid(1.0f, 0.9f, 1.0f));
    EXPECT_FALSE(gaussian2dIsValid(1.0, 1.0, 1.0));
    EXPECT_NEAR(gaussian2dNorm(2, 0, 2), 0.15915494 / 2, 1e-6);
    EXPECT_NEAR(gaussian2dTraceTimesCorrelation(1, 0.5f, 4), 5 * 0.5 / 2, 1e-5);
    EXPECT_DOUBLE_EQ(minEigenvalue(1, 1, 0), 1);
    EXPECT_DOUBLE_EQ(maxEigenvalue(1, 1, 0), 1);
    EXPECT_DOUBLE_EQ(minEigenvalue(1, 1, 0.5f), 0.5);
    EXPECT_DOUBLE_EQ(maxEigenvalue(1, 1, 0.5f), 1.5);
}

TEST(NumericsGaussian, GradientMatchesFiniteDifferences)
{
    float2 c {0.3f, -0.2f}, p {0.9f, 0.4f};
    double sx = 0.8, sy = 1.3, rho = 0.35, w = 2.5;
    auto f = [&](double cx, double cy, double a, double b, double r) {
        double dx = p.x - cx, dy = p.y - cy, om = 1 - r * r;
        double Q = dx * dx / (a * a) + dy * dy / (b * b) - 2 * r * dx * dy / (a * b);
        return w * std::exp(-Q / (2 * om)) / (2 * hv::math::kPi * a * b * std::sqrt(om));
    };
    Gaussian2dGradient g;
    gaussian2dGradient(g, c, float(sx), float(sy), float(rho), float(w), p);
    double h = 1e-6, cx = c.x, cy = c.y;
    sx = float(sx), sy = float(sy), rho = float(rho);
    EXPECT_NEAR(g.dCx, (f(cx + h, cy, sx, sy, rho) - f(cx - h, cy, sx, sy, rho)) / (2 * h), 1e-6);
    EXPECT_NEAR(g.dCy, (f(cx, cy + h, sx, sy, rho) - f(cx, cy - h, sx, sy, rho)) / (2 * h), 1e-6);
    EXPECT_NEAR(g.dSigmaX, (f(cx, cy, sx + h, sy, rho) - f(cx, cy, sx - h, sy, rho)) / (2 * h), 1e-6);
    EXPECT_NEAR(g.dSigmaY, (f(cx, cy, sx, sy + h, rho) - f(cx, cy, sx, sy - h, rho)) / (2 * h), 1e-6);
    EXPECT_NEAR(g.dRho, (f(cx, cy, sx, sy, rho + h) - f(cx, cy, sx, sy, rho - h)) / (2 * h), 1e-6);
}

TEST(NumericsGaussian, CorrelateValid)
{
    auto vec = [](std::vector<float> v) {
        Vector<float, true> r(v.size());
        for (size_t i = 0; i < v.size(); ++i) r[i] = v[i];
        return r;
    };
    Vector<float, true> out = vec({-1, -1, -1, -1});
    correlateValid(out, vec({1, 1, 1}), vec({1, 2, 3, 4}));
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], -1);
    Vector<float, true> none = vec({-1});
    correlateValid(none, vec({1, 1, 1, 1, 1}), vec({1, 2, 3, 4}));
    EXPECT_EQ(none[0], -1);
    Vector<float, true> small = vec({-1});
#if HV_DCHECK_ON
    // Too little room for the results breaks the caller's side of the contract.
    EXPECT_DEATH(correlateValid(small, vec({1, 1, 1}), vec({1, 2, 3, 4, 5, 6})), "Check failed: out.size");
#else
    correlateValid(small, vec({1, 1, 1}), vec({1, 2, 3, 4, 5, 6})); // room for one result only
    EXPECT_EQ(small[0], 6);
#endif
}
