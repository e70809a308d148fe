// The three-stage Jenkins-Traub iteration for real polynomials. The polynomial P (highest power
// first) is divided by trial quadratics z^2 + u z + v; a sequence of shifted polynomials K
// converges to P's factor nearest the shift, from which either a real root (linear iteration) or
// a quadratic factor (quadratic iteration) is taken, and P is deflated by it.
#include "didod/core/numerics/PolynomialRoots.h"

#include <cfloat>
#include <cmath>

namespace hv::didod {

namespace {

constexpr int kCapacity = kMaxRootsDegree + 1;

// The roots of a z^2 + b1 z + c: (sr, si) the smaller, (lr, li) the larger; complex roots conjugate.
void quadraticRoots(double a, double b1, double c, double& sr, double& si, double& lr, double& li)
{
    si = li = 0.0;
    if (a == 0.0) {
        sr = b1 != 0.0 ? -c / b1 : 0.0;
        lr = 0.0;
        return;
    }
    if (c == 0.0) {
        sr = 0.0;
        lr = -b1 / a;
        return;
    }
    // The discriminant, computed without overflow.
    const double b = b1 / 2.0;
    double e, d;
    if (std::fabs(b) < std::fabs(c)) {
        e = c < 0.0 ? -a : a;
        e = b * (b / std::fabs(c)) - e;
        d = std::sqrt(std::fabs(e)) * std::sqrt(std::fabs(c));
    } else {
        e = 1.0 - (a / b) * (c / b);
        d = std::sqrt(std::fabs(e)) * std::fabs(b);
    }
    if (e < 0.0) {
        sr = lr = -b / a;
        si = std::fabs(d / a);
        li = -si;
        return;
    }
    if (b >= 0.0) d = -d;
    lr = (-b + d) / a;
    sr = lr != 0.0 ? (c / lr) / a : 0.0;
}

// Divides the polynomial p of `count` coefficients by z^2 + u z + v: quotient into q[0 .. count-3],
// remainder b (z + u) + a, with q[count-2] = b and q[count-1] = a.
void divideByQuadratic(int count, double u, double v, const double* p, double* q, double& a, double& b)
{
    b = p[0];
    q[0] = b;
    a = p[1] - u * b;
    q[1] = a;
    for (int i = 2; i < count; ++i) {
        const double c = p[i] - u * a - v * b;
        q[i] = c;
        b = a;
        a = c;
    }
}

class JenkinsTraub {
public:
    int solve(const double* coefficients, int degree, double* re, double* im);

private:
    enum Scaling { Normal = 1, Alternate = 2, NearlyZero = 3 };

    bool fixedShift(int steps, int& found);
    bool quadraticIteration(double uu, double vv, int& found);
    bool realIteration(double& start, int& found, bool& cluster);
    Scaling scalars();
    void nextK(Scaling type);
    void newEstimate(Scaling type, double& uu, double& vv) const;

    int n = 0; // degree of the current (deflated) polynomial
    double p[kCapacity] {}, qp[kCapacity] {}, k[kCapacity] {}, qk[kCapacity] {}, saved[kCapacity] {};
    double sr = 0, si = 0, u = 0, v = 0, a = 0, b = 0, c = 0, d = 0;
    double a1 = 0, a3 = 0, a7 = 0, e = 0, f = 0, g = 0, h = 0;
    double szr = 0, szi = 0, lzr = 0, lzi = 0;

    static constexpr double kEta = DBL_EPSILON;
    static constexpr double kAre = DBL_EPSILON; // error bound of additions
    static constexpr double kMre = DBL_EPSILON; // error bound of multiplications
};

int JenkinsTraub::solve(const double* coefficients, int degree, double* re, double* im)
{
    n = degree;
    int found = 0;
    // Zeros at the origin.
    while (n > 0 && coefficients[n] == 0.0) {
        re[found] = im[found] = 0.0;
        ++found;
        --n;
    }
    for (int i = 0; i <= n; ++i) p[i] = coefficients[i];

    // The starting shift turns by 94 degrees at every new attempt.
    const double cosr = -0.06975647374412530, sinr = 0.99756405025982425;
    double xx = 0.70710678118654752, yy = -xx;

    while (n > 0) {
        // A deflated polynomial may end in an exact zero: a root at the origin.
        if (p[n] == 0.0) {
            re[found] = im[found] = 0.0;
            ++found;
            --n;
            continue;
        }
        if (n == 1) {
            re[found] = -p[1] / p[0];
            im[found] = 0.0;
            return found + 1;
        }
        if (n == 2) {
            quadraticRoots(p[0], p[1], p[2], re[found], im[found], re[found + 1], im[found + 1]);
            return found + 2;
        }

        // Scale by a power of two so that the coefficients neither overflow nor underflow.
        double largest = 0.0, smallest = DBL_MAX;
        for (int i = 0; i <= n; ++i) {
            const double x = std::fabs(p[i]);
            if (x > largest) largest = x;
            if (x != 0.0 && x < smallest) smallest = x;
        }
        double scale = (DBL_MIN / kEta) / smallest;
        if ((scale <= 1.0 && largest >= 10.0) || (scale > 1.0 && DBL_MAX / scale >= largest)) {
            if (scale == 0.0) scale = DBL_MIN;
            const double factor = std::ldexp(1.0, int(std::log2(scale) + 0.5));
            if (factor != 1.0)
                for (int i = 0; i <= n; ++i) p[i] *= factor;
        }

        // A lower bound of the roots' moduli: the positive root of |p0| x^n + ... + |p(n-1)| x - |pn|,
        // found by bisection towards 0 and Newton's method.
        double pt[kCapacity];
        for (int i = 0; i <= n; ++i) pt[i] = std::fabs(p[i]);
        pt[n] = -pt[n];
        double x = std::exp((std::log(-pt[n]) - std::log(pt[0])) / n);
        if (pt[n - 1] != 0.0) x = std::fmin(x, -pt[n] / pt[n - 1]);
        for (;;) {
            const double xm = x * 0.1;
            double ff = pt[0];
            for (int i = 1; i <= n; ++i) ff = ff * xm + pt[i];
            if (ff <= 0.0) break;
            x = xm;
        }
        double dx = x;
        for (int it = 0; it < 100 && std::fabs(dx / x) > 0.005; ++it) {
            double ff = pt[0], df = ff;
            for (int i = 1; i < n; ++i) {
                ff = ff * x + pt[i];
                df = df * x + ff;
            }
            ff = ff * x + pt[n];
            dx = ff / df;
            x -= dx;
        }
        const double bound = x;

        // K starts as the derivative, then five steps without shift.
        k[0] = p[0];
        for (int i = 1; i < n; ++i) k[i] = (n - i) * p[i] / n;
        const double aa = p[n], bb = p[n - 1];
        bool zeroK = k[n - 1] == 0.0;
        for (int step = 0; step < 5; ++step) {
            const double cc = k[n - 1];
            if (!zeroK) {
                const double t = -aa / cc;
                for (int j = n - 1; j >= 1; --j) k[j] = t * k[j - 1] + p[j];
                k[0] = p[0];
                zeroK = std::fabs(k[n - 1]) <= std::fabs(bb) * kEta * 10.0;
            } else {
                for (int j = n - 1; j >= 1; --j) k[j] = k[j - 1];
                k[0] = 0.0;
                zeroK = k[n - 1] == 0.0;
            }
        }
        double start[kCapacity];
        for (int i = 0; i < n; ++i) start[i] = k[i];

        // Up to 20 fixed shifts on the circle of the bound.
        int got = 0;
        for (int attempt = 1; attempt <= 20 && got == 0; ++attempt) {
            const double nx = cosr * xx - sinr * yy;
            yy = sinr * xx + cosr * yy;
            xx = nx;
            sr = bound * xx;
            si = bound * yy;
            u = -2.0 * sr;
            v = bound * bound;
            if (!fixedShift(20 * attempt, got))
                for (int i = 0; i < n; ++i) k[i] = start[i];
        }
        if (got == 0) return found; // no convergence: the roots so far
        re[found] = szr;
        im[found] = szi;
        if (got == 2) {
            re[found + 1] = lzr;
            im[found + 1] = lzi;
        }
        found += got;
        n -= got;
        for (int i = 0; i <= n; ++i) p[i] = qp[i];
    }
    return found;
}

// Stage two: shifts fixed at (sr, si); when the estimates of the linear or quadratic factor settle,
// stage three starts from them. True with `found` roots (1 or 2) in szr ... lzi and qp deflated.
bool JenkinsTraub::fixedShift(int steps, int& found)
{
    found = 0;
    double betav = 0.25, betas = 0.25;
    double oss = sr, ovv = v, otv = 0.0, ots = 0.0;
    divideByQuadratic(n + 1, u, v, p, qp, a, b);
    Scaling type = scalars();
    for (int j = 0; j < steps; ++j) {
        nextK(type);
        type = scalars();
        double ui, vi;
        newEstimate(type, ui, vi);
        const double vv = vi;
        const double ss = k[n - 1] != 0.0 ? -p[n] / k[n - 1] : 0.0;
        double tv = 1.0, ts = 1.0;
        if (j != 0 && type != NearlyZero) {
            if (vv != 0.0) tv = std::fabs((vv - ovv) / vv);
            if (ss != 0.0) ts = std::fabs((ss - oss) / ss);
            const double tvv = tv < otv ? tv * otv : 1.0;
            const double tss = ts < ots ? ts * ots : 1.0;
            const bool vpass = tvv < betav, spass = tss < betas;
            if (spass || vpass) {
                const double su = u, sv = v;
                for (int i = 0; i < n; ++i) saved[i] = k[i];
                double s = ss;
                bool triedQuadratic = false, triedReal = false;
                bool realFirst = spass && (!vpass || tss < tvv);
                for (;;) {
                    if (!realFirst) {
                        if (quadraticIteration(ui, vi, found)) return true;
                        triedQuadratic = true;
                        betav *= 0.25;
                        if (triedReal || !spass) goto restore;
                        for (int i = 0; i < n; ++i) k[i] = saved[i];
                    }
                    realFirst = false;
                    {
                        bool cluster = false;
                        if (realIteration(s, found, cluster)) return true;
                        triedReal = true;
                        betas *= 0.25;
                        if (cluster) {
                            // Roots close together near the real axis: try them as a quadratic.
                            ui = -(s + s);
                            vi = s * s;
                            continue;
                        }
                    }
                restore:
                    u = su;
                    v = sv;
                    for (int i = 0; i < n; ++i) k[i] = saved[i];
                    if (vpass && !triedQuadratic) continue;
                    divideByQuadratic(n + 1, u, v, p, qp, a, b);
                    type = scalars();
                    break;
                }
            }
        }
        ovv = vv;
        oss = ss;
        otv = tv;
        ots = ts;
    }
    return false;
}

// Stage three for a quadratic factor z^2 + uu z + vv. True with two roots.
bool JenkinsTraub::quadraticIteration(double uu, double vv, int& found)
{
    found = 0;
    bool tried = false;
    double omp = 0.0, relstp = 0.0;
    u = uu;
    v = vv;
    for (int j = 0;;) {
        quadraticRoots(1.0, u, v, szr, szi, lzr, lzi);
        // Roots of unequal moduli: not a quadratic factor to iterate on.
        if (std::fabs(std::fabs(szr) - std::fabs(lzr)) > 0.01 * std::fabs(lzr)) return false;
        divideByQuadratic(n + 1, u, v, p, qp, a, b);
        const double mp = std::fabs(a - szr * b) + std::fabs(szi * b);
        // The rounding error of evaluating P at the root.
        const double zm = std::sqrt(std::fabs(v));
        double ee = 2.0 * std::fabs(qp[0]);
        const double t = -szr * b;
        for (int i = 1; i < n; ++i) ee = ee * zm + std::fabs(qp[i]);
        ee = ee * zm + std::fabs(a + t);
        ee *= 5.0 * kMre + 4.0 * kAre;
        ee = ee - (5.0 * kMre + 2.0 * kAre) * (std::fabs(a + t) + std::fabs(b) * zm)
            + 2.0 * kAre * std::fabs(t);
        if (mp <= 20.0 * ee) {
            found = 2;
            return true;
        }
        if (++j > 20) return false;
        if (j >= 2 && !(relstp > 0.01 || mp < omp || tried)) {
            // Stalled: a small step apart and a few plain K steps.
            relstp = std::sqrt(std::fmax(relstp, kEta));
            u -= u * relstp;
            v += v * relstp;
            divideByQuadratic(n + 1, u, v, p, qp, a, b);
            for (int i = 0; i < 5; ++i) nextK(scalars());
            tried = true;
            j = 0;
        }
        omp = mp;
        nextK(scalars());
        double ui, vi;
        newEstimate(scalars(), ui, vi);
        if (vi == 0.0) return false;
        relstp = std::fabs((vi - v) / vi);
        u = ui;
        v = vi;
    }
}

// Stage three for a real root from `start`. True with one root; `cluster` when the iterates
// stall near the real axis (start then holds the last iterate).
bool JenkinsTraub::realIteration(double& start, int& found, bool& cluster)
{
    found = 0;
    cluster = false;
    double s = start, omp = 0.0, t = 0.0;
    for (int j = 0;;) {
        double pv = p[0];
        qp[0] = pv;
        for (int i = 1; i <= n; ++i) {
            pv = pv * s + p[i];
            qp[i] = pv;
        }
        const double mp = std::fabs(pv);
        const double ms = std::fabs(s);
        double ee = (kMre / (kAre + kMre)) * std::fabs(qp[0]);
        for (int i = 1; i <= n; ++i) ee = ee * ms + std::fabs(qp[i]);
        if (mp <= 20.0 * ((kAre + kMre) * ee - kMre * mp)) {
            szr = s;
            szi = 0.0;
            found = 1;
            return true;
        }
        if (++j > 10) return false;
        if (j >= 2 && std::fabs(t) <= 0.001 * std::fabs(s - t) && mp > omp) {
            cluster = true;
            start = s;
            return false;
        }
        omp = mp;
        double kv = k[0];
        qk[0] = kv;
        for (int i = 1; i < n; ++i) {
            kv = kv * s + k[i];
            qk[i] = kv;
        }
        if (std::fabs(kv) <= std::fabs(k[n - 1]) * 10.0 * kEta) {
            k[0] = 0.0;
            for (int i = 1; i < n; ++i) k[i] = qk[i - 1];
        } else {
            const double tt = -pv / kv;
            k[0] = qp[0];
            for (int i = 1; i < n; ++i) k[i] = tt * qk[i - 1] + qp[i];
        }
        kv = k[0];
        for (int i = 1; i < n; ++i) kv = kv * s + k[i];
        t = std::fabs(kv) > std::fabs(k[n - 1]) * 10.0 * kEta ? -pv / kv : 0.0;
        s += t;
    }
}

// Divides K by the quadratic and forms the scalars of the next K and of the new estimate.
JenkinsTraub::Scaling JenkinsTraub::scalars()
{
    divideByQuadratic(n, u, v, k, qk, c, d);
    if (std::fabs(c) <= std::fabs(k[n - 1]) * 100.0 * kEta
        && std::fabs(d) <= std::fabs(k[n - 2]) * 100.0 * kEta)
        return NearlyZero;
    if (std::fabs(d) >= std::fabs(c)) {
        e = a / d;
        f = c / d;
        g = u * b;
        h = v * b;
        a3 = (a + g) * e + h * (b / d);
        a1 = b * f - a;
        a7 = (f + u) * a + h;
        return Alternate;
    }
    e = a / c;
    f = d / c;
    g = u * e;
    h = v * b;
    a3 = a * e + (h / c + g) * b;
    a1 = b - a * (d / c);
    a7 = a + g * d + h * f;
    return Normal;
}

void JenkinsTraub::nextK(Scaling type)
{
    if (type == NearlyZero) {
        // K is nearly a multiple of the quadratic: use the quotient shifted.
        k[0] = k[1] = 0.0;
        for (int i = 2; i < n; ++i) k[i] = qk[i - 2];
        return;
    }
    const double temp = type == Normal ? b : a;
    if (std::fabs(a1) > std::fabs(temp) * kEta * 10.0) {
        a7 /= a1;
        a3 /= a1;
        k[0] = qp[0];
        k[1] = qp[1] - a7 * qp[0];
        for (int i = 2; i < n; ++i) k[i] = a3 * qk[i - 2] - a7 * qp[i - 1] + qp[i];
    } else {
        // a1 nearly 0: the unscaled form.
        k[0] = 0.0;
        k[1] = -a7 * qp[0];
        for (int i = 2; i < n; ++i) k[i] = a3 * qk[i - 2] - a7 * qp[i - 1];
    }
}

void JenkinsTraub::newEstimate(Scaling type, double& uu, double& vv) const
{
    uu = vv = 0.0;
    if (type == NearlyZero) return;
    double a4, a5;
    if (type == Alternate) {
        a4 = (a + g) * f + h;
        a5 = (f + u) * c + v * d;
    } else {
        a4 = a + u * b + h * f;
        a5 = c + (u + v * f) * d;
    }
    const double b1 = -k[n - 1] / p[n];
    const double b2 = -(k[n - 2] + b1 * p[n - 1]) / p[n];
    const double c1 = v * b2 * a1, c2 = b1 * a7, c3 = b1 * b1 * a3;
    const double c4 = c1 - c2 - c3;
    const double temp = a5 + b1 * a4 - c4;
    if (temp == 0.0) return;
    uu = u - (u * (c3 + c2) + v * (b1 * a1 + b2 * a7)) / temp;
    vv = v * (1.0 + c4 / temp);
}

} // namespace

int findPolynomialRoots(const double* coefficients, int degree, double* realParts, double* imagParts)
{
    if (degree < 1 || degree > kMaxRootsDegree || !coefficients || !realParts || !imagParts) return -1;
    if (coefficients[0] == 0.0 || !std::isfinite(coefficients[0])) return -1;
    for (int i = 1; i <= degree; ++i)
        if (!std::isfinite(coefficients[i])) return -1;
    JenkinsTraub solver;
    return solver.solve(coefficients, degree, realParts, imagParts);
}

} // namespace hv::didod
