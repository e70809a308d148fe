#include "didod/core/numerics/Roots.h"

#include <cmath>
#include <complex>

namespace hv::didod {

namespace {
using cd = std::complex<double>;

// Steps 2 and 3 of the quadratic solver.
inline int quadraticRoots(double c0, double c1, double c2, double r[2])
{
    double d = std::fma(c1, c1, -4 * c2 * c0);
    if (d < 0) return 0;
    double k = 0.5 / c2, sd = std::sqrt(d);
    r[0] = (sd - c1) * k;
    r[1] = -((c1 + sd) * k);
    return 2;
}

// Principal complex power; a positive real base uses the real power.
inline cd cpow(cd z, double e)
{
    if (z.imag() == 0 && z.real() > 0) return cd(std::pow(z.real(), e), 0);
    if (z == cd(0, 0)) return cd(0, 0);
    return std::exp(std::log(z) * e);
}
} // namespace

int solveQuadratic(double c0, double c1, double c2, double r[2])
{
    if (std::fabs(c2) < 1e-75) {
        if (std::fabs(c1) < 1e-75) return 0;
        r[0] = -c0 / c1;
        return 1;
    }
    return quadraticRoots(c0, c1, c2, r);
}

int solveQuadratic(float c0, float c1, float c2, float r[2])
{
    if (std::fabs(c2) < 1e-24f) {
        if (std::fabs(c1) < 1e-24f) return 0;
        r[0] = -c0 / c1;
        return 1;
    }
    float d = std::fma(c1, c1, -4 * c2 * c0);
    if (d < 0) return 0;
    float k = 0.5f / c2, sd = std::sqrt(d);
    r[0] = (sd - c1) * k;
    r[1] = -((c1 + sd) * k);
    return 2;
}

int solveMonicQuadratic(double p, double q, double r[2])
{
    double d = p * p * 0.25 - q;
    if (d < 0) return 0;
    r[0] = -p / 2 + std::sqrt(d);
    r[1] = -(r[0] + p);
    return 2;
}

namespace {
// Steps 2 to 4 of the cubic solver; `nonDegenerate` takes three roots for D <= 0 without clamping.
int cubicCore(double c0, double c1, double c2, double c3, double r[3], bool nonDegenerate)
{
    double A = 1 / c3;
    double R = -c0 * A / 2 + c1 * c2 * A * A / 6 - c2 * c2 * c2 / (27 * c3 * c3 * c3);
    double Q = A * A * (3 * c3 * c1 - c2 * c2) / 9;
    double D = R * R + Q * Q * Q;
    double shift = -c2 * A / 3;
    if (nonDegenerate ? !(D > 0) : D < 0) {
        double arg = R / (-Q * std::sqrt(-Q));
        if (!nonDegenerate) arg = std::min(1.0, std::max(-1.0, arg));
        double th = std::acos(arg) / 3, rho = 2 * std::sqrt(-Q);
        r[0] = rho * std::cos(th) + shift;
        r[1] = rho * std::cos(th + 2.0943951023931953) + shift;
        r[2] = rho * std::cos(th + 4.1887902047863905) + shift;
        return 3;
    }
    double sd = std::sqrt(D);
    r[0] = std::cbrt(R + sd) + std::cbrt(R - sd) + shift;
    return 1;
}

// The degree tests of the cubic solvers; -1 when the cubic is genuine.
int lowerDegree(double c0, double c1, double c2, double c3, double r[3])
{
    if (std::fabs(c3) >= 1e-64) return -1;
    if (std::fabs(c2) < 1e-75) {
        if (std::fabs(c1) < 1e-75) return 0;
        r[0] = -c0 / c1;
        return 1;
    }
    return quadraticRoots(c0, c1, c2, r);
}
} // namespace

int solveCubic(double c0, double c1, double c2, double c3, double r[3])
{
    int low = lowerDegree(c0, c1, c2, c3, r);
    return low >= 0 ? low : cubicCore(c0, c1, c2, c3, r, false);
}

int solveCubicNonDegenerate(double c0, double c1, double c2, double c3, double r[3])
{
    return cubicCore(c0, c1, c2, c3, r, true);
}

int solveCubicCardano(double c0, double c1, double c2, double c3, double r[3])
{
    int low = lowerDegree(c0, c1, c2, c3, r);
    if (low >= 0) return low;
    double A = 1 / c3, B = A * c2;
    double p = (3 * A * c1 - B * B) / 3;
    double q = (27 * A * c0 + 2 * B * B * B - 9 * B * A * c1) / 27;
    double shift = -B / 3;
    if (std::fabs(p) < 1e-64 && std::fabs(q) < 1e-64) {
        r[0] = shift;
        return 1;
    }
    double D = q * q / 4 + p * p * p / 27, h = -q / 2;
    if (!(D < 0)) {
        double sd = std::sqrt(D);
        r[0] = std::cbrt(h + sd) + std::cbrt(h - sd) + shift;
        return 1;
    }
    double rr = std::sqrt(-p * p * p / 27), m = std::cbrt(rr), phi = std::acos(h / rr) / 3;
    double s3 = std::sqrt(3.0);
    r[0] = 2 * m * std::cos(phi) + shift;
    r[1] = -m * (s3 * std::sin(phi) + std::cos(phi)) + shift;
    r[2] = m * (s3 * std::sin(phi) - std::cos(phi)) + shift;
    return 3;
}

int solveMonicCubic(double a, double b, double c, double r[3])
{
    double s = a / 3;
    double p = b - a * s;
    double q = (a * a * 2 / 27 - b / 3) * a + c;
    if (std::fabs(p) < 1e-75) {
        r[0] = std::cbrt(-q) - s;
        return 1;
    }
    double D = p * p * p / 27 + q * q / 4;
    if (D > 0) {
        if (q * q / 4 + p * p * p / 27 < 0) return 0;
        double sd = std::sqrt(D);
        double u = !(q > 0) ? std::cbrt(-q / 2 + sd) : -std::cbrt(q / 2 + sd);
        r[0] = u - p / (3 * u) - s;
        return 1;
    }
    cd w = std::sqrt(cd(D, 0));
    cd u = cpow(cd(-q / 2, 0) - w, 1.0 / 3);
    cd omega(-0.5, std::sqrt(3.0) / 2);
    cd uk[3] = {u, u * omega, u * omega * omega};
    for (int k = 0; k < 3; ++k) r[k] = (uk[k] - p / (3.0 * uk[k])).real() - s;
    return 3;
}

int solveQuartic(double c0, double c1, double c2, double c3, double c4, double r[4])
{
    if (std::fabs(c4) < 1e-75) return solveCubic(c0, c1, c2, c3, r);
    double A = 1 / c4;
    double a3 = A * c3, a2 = A * c2, a1 = A * c1, a0 = A * c0;
    double p = a2 - 3 * a3 * a3 / 8;
    double q = a1 + a3 * a3 * a3 / 8 - a3 * a2 / 2;
    double rr = a0 - a3 * a1 / 4 + a3 * a3 * (a2 * 0.0625 + -0.01171875 * a3 * a3);
    int count = 0;
    if (std::fabs(rr) < 1e-150) {
        count = solveCubic(q, p, 0, 1, r);
        r[count++] = 0;
    } else {
        double z3[3];
        int nz = solveCubic(p * rr / 2 - q * q / 8, -rr, -p / 2, 1, z3);
        if (nz == 0) return 0;
        double z = z3[0];
        double v = 2 * z - p, w = z * z - rr;
        if (v < 0 || w < 0) return 0;
        double d1 = std::sqrt(v);
        if (q < 0) d1 = -d1;
        double sw = std::sqrt(w);
        double e1 = v - 4 * (z - sw);
        if (!(e1 < 0)) {
            double se = std::sqrt(e1);
            r[count++] = (se - d1) / 2;
            r[count++] = -(d1 + se) / 2;
        }
        double e2 = v - 4 * (z + sw);
        if (!(e2 < 0)) {
            double se = std::sqrt(e2);
            r[count++] = (se + d1) / 2;
            r[count++] = (d1 - se) / 2;
        }
    }
    for (int i = 0; i < count; ++i) r[i] -= a3 / 4;
    return count;
}

int solveMonicQuartic(double a, double b, double c, double d, double r[4])
{
    double s = a / 4;
    double p = b - 3 * a * a / 8;
    double q = c + a * (a * a / 8 - b / 2);
    double rr = d - s * c + s * s * (b - 3 * s * s);
    if (!(std::fabs(q) > 1e-75)) {
        double e = p * p / 4 - rr;
        if (e < 0) return 0;
        double se = std::sqrt(e), z1 = -p / 2 - se, z2 = -p / 2 + se;
        if (!(z1 < 0)) {
            r[0] = std::sqrt(z1) - s;
            r[1] = -std::sqrt(z1) - s;
            r[2] = std::sqrt(z2) - s;
            r[3] = -std::sqrt(z2) - s;
            return 4;
        }
        if (!(z2 < 0)) {
            r[0] = std::sqrt(z2) - s;
            r[1] = -std::sqrt(z2) - s;
            return 2;
        }
        return 0;
    }
    if (std::fabs(rr) < 1e-75) {
        r[0] = 0;
        int n = solveMonicCubic(0, p, q, r + 1);
        for (int i = 0; i <= n; ++i) r[i] -= s;
        return 1 + n;
    }
    double h3[3];
    int nh = solveMonicCubic(2 * p, p * p - 4 * rr, -q * q, h3);
    if (nh == 0) return 0;
    double h = h3[0];
    if (nh == 1 && h < 0) return 0;
    if (nh == 3 && !(h3[0] > 0 && h3[1] > 0)) return 0;
    double m = std::sqrt(h), l = -h / 4 - p / 2, o = q / (2 * m);
    int count = 0;
    bool firstPair = !(l - o < 0);
    if (firstPair) {
        double t = m / 2 + std::sqrt(l - o);
        r[count++] = t - s;
        r[count++] = (m - t) - s;
    }
    if (nh == 3 || !firstPair) {
        if (!(l + o < 0)) {
            double t = -m / 2 + std::sqrt(l + o);
            r[count++] = t - s;
            r[count++] = -(m + t) - s;
        }
    }
    return count;
}

int solveQuarticClosedForm(double c0, double c1, double c2, double c3, double c4, double r[4])
{
    if (std::fabs(c4) < 1e-64) return solveCubic(c0, c1, c2, c3, r);
    double A = 1 / c4;
    double a3 = A * c3, a2 = A * c2, a1 = A * c1, a0 = A * c0;
    double d0 = a2 * a2 - 3 * a3 * a1 + 12 * a0;
    double d1 = 2 * a2 * a2 * a2 - 9 * a3 * a2 * a1 + 27 * a3 * a3 * a0 + 27 * a1 * a1 - 72 * a2 * a0;
    double p = a2 - 3 * a3 * a3 / 8;
    double q = a1 - a3 * a2 / 2 + a3 * a3 * a3 / 8;
    cd root = cpow(cd(d1 * d1 / 4 - d0 * d0 * d0, 0), 0.5);
    cd omega(-0.5, std::sqrt(3.0) / 2);
    // The formula's branches: both signs of the square root and the three cube roots; the first
    // whose Q and S do not vanish. With none, the depressed quartic is biquadratic (q = 0).
    cd S(0, 0);
    bool found = false;
    for (int sign = 0; sign < 2 && !found; ++sign) {
        cd Q0 = cpow(cd(d1 / 2, 0) + (sign ? -root : root), 1.0 / 3);
        cd Q = Q0;
        for (int k = 0; k < 3 && !found; ++k, Q *= omega) {
            if (std::fabs(Q.real()) < 1e-64 && std::fabs(Q.imag()) < 1e-64) continue;
            if (sign == 0 && k == 0 && std::fabs(Q.real()) < 1e-64) continue;
            cd Sk = 0.5 * cpow(-2.0 * p / 3 + (Q + d0 / Q) / 3.0, 0.5);
            if (std::fabs(4 * Sk.real()) < 1e-64 && std::fabs(4 * Sk.imag()) < 1e-64) continue;
            if (sign == 0 && k == 0 && std::fabs(4 * Sk.real()) < 1e-64) continue;
            S = Sk;
            found = true;
        }
    }
    cd cand[4];
    double shift = -a3 / 4;
    if (found) {
        cd t1 = 0.5 * std::sqrt(-4.0 * S * S - 2 * p + q / S);
        cd t2 = 0.5 * std::sqrt(-4.0 * S * S - 2 * p - q / S);
        cand[0] = shift - S - t1;
        cand[1] = shift - S + t1;
        cand[2] = shift + S - t2;
        cand[3] = shift + S + t2;
    } else {
        cd e = std::sqrt(cd(p * p - 4 * (a0 - a3 * a1 / 4 + a3 * a3 * (a2 / 16 - 3 * a3 * a3 / 256)), 0));
        cd y1 = std::sqrt((-p - e) / 2.0), y2 = std::sqrt((-p + e) / 2.0);
        cand[0] = shift - y1;
        cand[1] = shift + y1;
        cand[2] = shift - y2;
        cand[3] = shift + y2;
    }
    int count = 0;
    for (cd const& c : cand)
        if (std::fabs(c.imag()) < 1e-6 && std::isfinite(c.real())) r[count++] = c.real();
    return count;
}

} // namespace hv::didod
