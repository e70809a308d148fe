#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "didod/core/numerics/Elliptic.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

// Integral over t in (0, inf) with t = e^v: the trapezoid rule converges fast on the decaying ends.
double integrateHalfLine(std::function<double(double)> const& f)
{
    double h = 0.005, s = 0;
    for (double v = -60; v <= 60; v += h) s += f(std::exp(v)) * std::exp(v);
    return s * h;
}

double rfQuad(double x, double y, double z)
{
    return 0.5 * integrateHalfLine([&](double t) { return 1 / std::sqrt((t + x) * (t + y) * (t + z)); });
}

double rjQuad(double x, double y, double z, double p)
{
    return 1.5
        * integrateHalfLine([&](double t) { return 1 / ((t + p) * std::sqrt((t + x) * (t + y) * (t + z))); });
}

// RC by arccos / arccosh; a negative y through RC(x, y) = sqrt(x / (x - y)) RC(x - y, -y).
double rcRef(double x, double y)
{
    if (y < 0) return std::sqrt(x / (x - y)) * rcRef(x - y, -y);
    if (x < y) return std::acos(std::sqrt(x / y)) / std::sqrt(y - x);
    if (x > y) return std::acosh(std::sqrt(x / y)) / std::sqrt(x - y);
    return 1 / std::sqrt(x);
}

} // namespace

TEST(NumericsElliptic, RcAgainstClosedForms)
{
    bool err = true;
    EXPECT_NEAR(ellipticRC(err, 0, 1), hv::math::kPi / 2, 1e-6);
    EXPECT_FALSE(err);
    EXPECT_NEAR(ellipticRC(err, 1, 1), 1, 1e-6);
    struct Case {
        float x, y;
    } cases[] = {{0.25f, 1}, {1, 4}, {3, 2}, {10, 0.5f}, {2, -1}, {0.5f, -3}};
    for (auto c : cases) {
        double x = c.x, y = c.y, ref = rcRef(x, y);
        EXPECT_NEAR(ellipticRC(err, c.x, c.y), ref, 2e-6 * ref) << x << " " << y;
        EXPECT_FALSE(err);
    }
    EXPECT_EQ(ellipticRC(err, 1, 0), 0);
    EXPECT_TRUE(err);
    EXPECT_EQ(ellipticRC(err, -1, 1), 0);
    EXPECT_TRUE(err);
}

TEST(NumericsElliptic, RfAndRjAgainstClosedFormsAndQuadrature)
{
    bool err = true;
    EXPECT_NEAR(ellipticRF(err, 1, 1, 1), 1, 1e-12);
    EXPECT_FALSE(err);
    EXPECT_NEAR(ellipticRF(err, 0, 1, 1), hv::math::kPi / 2, 1e-9);
    EXPECT_NEAR(ellipticRF(err, 0.5, 2, 3), rfQuad(0.5, 2, 3), 1e-8);
    EXPECT_NEAR(ellipticRF(err, 0, 1, 7), rfQuad(0, 1, 7), 1e-8);
    EXPECT_EQ(ellipticRF(err, -1, 1, 1), 0);
    EXPECT_TRUE(err);
    EXPECT_NEAR(ellipticRJ(err, 1, 1, 1, 1), 1, 1e-6);
    EXPECT_FALSE(err);
    struct Case {
        float x, y, z, p;
    } cases[] = {{0.5f, 1, 2, 1.5f}, {0, 1, 2, 3}, {2, 3, 4, 0.25f}, {1, 2, 3, -0.5f}, {0.2f, 1, 5, -2}};
    for (auto c : cases) {
        double v = ellipticRJ(err, c.x, c.y, c.z, c.p);
        EXPECT_FALSE(err);
        EXPECT_TRUE(std::isfinite(v));
        if (c.p > 0) {
            double ref = rjQuad(c.x, c.y, c.z, c.p);
            EXPECT_NEAR(v, ref, 1e-5 * std::fabs(ref)) << c.x << " " << c.p;
        } else {
            // Cauchy principal value (x <= y <= z): Carlson's transformation to q = y + (z - y)(y - x)/(y - p),
            // with RJ(q) by quadrature, RF by quadrature and RC in closed form.
            double x = c.x, y = c.y, z = c.z, p = c.p;
            double a = 1 / (y - p), b = a * (z - y) * (y - x), q = y + b;
            double ref = a * (b * rjQuad(x, y, z, q) + 3 * (rcRef(x * z / y, p * q / y) - rfQuad(x, y, z)));
            EXPECT_NEAR(v, ref, 1e-4 * std::fabs(ref)) << c.x << " " << c.p;
        }
    }
    EXPECT_EQ(ellipticRJ(err, 0, 0, 1, 1), 0);
    EXPECT_TRUE(err);
}

TEST(NumericsElliptic, PiAgainstQuadratureOfItsIntegral)
{
    bool err = true;
    for (double phi : {0.0, 0.3, 1.0, hv::math::kPi / 2 - 1e-3}) {
        EXPECT_NEAR(ellipticPi(err, 0, 0, phi), phi, 1e-6);
        EXPECT_FALSE(err);
    }
    struct Case {
        double n, m, phi;
    } cases[] = {{0.3, 0.5, 1.0}, {-0.7, 0.2, 1.2}, {0.5, 0.9, 0.8}};
    for (auto c : cases) {
        int steps = 20000;
        double h = c.phi / steps, s = 0;
        for (int i = 0; i <= steps; ++i) {
            double t = i * h, st = std::sin(t);
            double f = 1 / ((1 - c.n * st * st) * std::sqrt(1 - c.m * st * st));
            s += (i == 0 || i == steps) ? f / 2 : f;
        }
        EXPECT_NEAR(ellipticPi(err, c.n, c.m, c.phi), s * h, 2e-6 * s * h) << c.n;
        EXPECT_FALSE(err);
    }
}
