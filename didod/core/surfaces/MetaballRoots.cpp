#include "didod/core/surfaces/MetaballRoots.h"

#include <algorithm>
#include <cmath>

#include "didod/core/numerics/Roots.h"

namespace hv::didod {

namespace {

constexpr double kTiny = 1e-12;
constexpr double kThirdPi = 1.0471975511965976;

// The reduced form y^3 + 3 p y + 2 q of x^3 + a x^2 + b x + c (x = y - a / 3).
struct ReducedCubic {
    double p, q, d; // d = q^2 + p^3

    ReducedCubic(double a, double b, double c)
    {
        p = (3.0 * b - a * a) / 9.0;
        q = 0.5 * (2.0 * a * a * a / 27.0 - a * b / 3.0 + c);
        d = q * q + p * p * p;
    }
    // cos(3 phi) = -q / sqrt(-p^3); the argument clamped against rounding.
    double phi() const { return std::acos(std::clamp(-q / std::sqrt(-p * p * p), -1.0, 1.0)) / 3.0; }
};

} // namespace

int rootsQuadratic(double c0, double c1, double c2, double r[2])
{
    if (c2 == 0.0) {
        if (c1 == 0.0) return 0;
        r[0] = -c0 / c1;
        return 1;
    }
    const double p = c1 / (2.0 * c2), d = p * p - c0 / c2;
    if (std::fabs(d) < kTiny) {
        r[0] = -p;
        return 1;
    }
    if (d < 0.0) return 0;
    const double s = std::sqrt(d);
    r[0] = s - p;
    r[1] = -(s + p);
    return 2;
}

int rootsCubic(double c0, double c1, double c2, double c3, double r[3])
{
    if (c3 == 0.0) return rootsQuadratic(c0, c1, c2, r);
    const double a = c2 / c3;
    const ReducedCubic y(a, c1 / c3, c0 / c3);
    int n;
    if (std::fabs(y.d) < kTiny) {
        if (std::fabs(y.q) < kTiny) {
            r[0] = 0.0;
            n = 1;
        } else {
            const double u = std::cbrt(-y.q);
            r[0] = 2.0 * u;
            r[1] = -u;
            n = 2;
        }
    } else if (y.d < 0.0) {
        const double phi = y.phi(), t = 2.0 * std::sqrt(-y.p);
        r[0] = t * std::cos(phi);
        r[1] = -t * std::cos(phi + kThirdPi);
        r[2] = -t * std::cos(phi - kThirdPi);
        n = 3;
    } else {
        const double s = std::sqrt(y.d);
        r[0] = std::cbrt(s - y.q) - std::cbrt(s + y.q);
        n = 1;
    }
    for (int i = 0; i < n; ++i) r[i] -= a / 3.0;
    return n;
}

int rootsQuartic(double c0, double c1, double c2, double c3, double c4, double r[4])
{
    if (c4 == 0.0) return rootsCubic(c0, c1, c2, c3, r);
    const double a = c3 / c4, b = c2 / c4, c = c1 / c4, d = c0 / c4;
    // y^4 + p y^2 + q y + s with x = y - a / 4.
    const double a2 = a * a;
    const double p = b - 3.0 * a2 / 8.0;
    const double q = a2 * a / 8.0 - a * b / 2.0 + c;
    const double s = -3.0 * a2 * a2 / 256.0 + a2 * b / 16.0 - a * c / 4.0 + d;
    int n;
    if (std::fabs(s) < kTiny) {
        n = rootsCubic(q, p, 0.0, 1.0, r);
        r[n++] = 0.0;
    } else {
        double z[3];
        rootsCubic(s * p / 2.0 - q * q / 8.0, -s, -p / 2.0, 1.0, z);
        double u = z[0] * z[0] - s, v = 2.0 * z[0] - p;
        if (std::fabs(u) < kTiny) u = 0.0;
        if (std::fabs(v) < kTiny) v = 0.0;
        if (u < 0.0 || v < 0.0) return 0;
        u = std::sqrt(u);
        v = std::sqrt(v);
        const double sv = q < 0.0 ? -v : v;
        n = rootsQuadratic(z[0] - u, sv, 1.0, r);
        n += rootsQuadratic(z[0] + u, -sv, 1.0, r + n);
    }
    for (int i = 0; i < n; ++i) r[i] -= a / 4.0;
    return n;
}

int realRootCubic(double a0, double a1, double a2, double r[1])
{
    const ReducedCubic y(a2, a1, a0);
    if (y.d < -kTiny) {
        r[0] = 2.0 * std::sqrt(-y.p) * std::cos(y.phi());
    } else if (y.d > kTiny) {
        const double s = std::sqrt(y.d);
        r[0] = std::cbrt(s - y.q) - std::cbrt(s + y.q);
    } else {
        r[0] = std::fabs(y.q) < kTiny ? 0.0 : 2.0 * std::cbrt(-y.q);
    }
    return 1;
}

int rootsQuadraticStrict(double c0, double c1, double c2, double r[2])
{
    return solveQuadratic(c0, c1, c2, r);
}

int realRootCubicCardano(double c0, double c1, double c2, double c3, double r[3])
{
    if (std::fabs(c3) < 1e-75) return rootsQuadraticStrict(c0, c1, c2, r);
    constexpr double kThreeRootThree = 5.196152422706632;    // 3 sqrt(3)
    constexpr double kSixRootThreeInv = 0.09622504486493763; // 1 / (6 sqrt(3))
    const double a = c2 / c3, b = c1 / c3, c = c0 / c3;
    // t^3 + p t + q with x = t - a / 3; t = cbrt((w - 3 sqrt3 q) / (6 sqrt3)) - cbrt((w + 3 sqrt3 q)
    // / (6 sqrt3)), w = sqrt(27 q^2 + 4 p^3).
    const double p = b - a * a / 3.0, q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
    const double w2 = 27.0 * q * q + 4.0 * p * p * p;
    if (w2 < 0.0) {
        const ReducedCubic y(a, b, c);
        r[0] = 2.0 * std::sqrt(-y.p) * std::cos(y.phi()) - a / 3.0;
        return 1;
    }
    const double w = std::sqrt(w2);
    r[0] = std::cbrt((w - kThreeRootThree * q) * kSixRootThreeInv)
        - std::cbrt((w + kThreeRootThree * q) * kSixRootThreeInv) - a / 3.0;
    return 1;
}

int realRootCubicOrNone(double c0, double c1, double c2, double c3, double c4, double r[3])
{
    if (std::fabs(c4) < 1e-75) return realRootCubicCardano(c0, c1, c2, c3, r);
    return 0;
}

} // namespace hv::didod
