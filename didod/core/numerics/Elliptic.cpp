#include "didod/core/numerics/Elliptic.h"

#include <algorithm>
#include <cmath>

namespace hv::didod {

double ellipticRCCore(float x, float y)
{
    float X, Y, w;
    if (y > 0) {
        X = x;
        Y = y;
        w = 1;
    } else {
        X = x - y;
        Y = -y;
        w = std::sqrt(x) / std::sqrt(X);
    }
    float A, s;
    do {
        float l = 2 * std::sqrt(X) * std::sqrt(Y) + Y;
        X = (X + l) / 4;
        Y = (Y + l) / 4;
        A = (X + 2 * Y) / 3;
        s = (Y - A) / A;
    } while (std::fabs(s) > 0.04f);
    double sd = s;
    return w * (1 + sd * sd * (0.3 + sd * (0.14285714285714285 + sd * (0.375 + sd * 0.4090909090909091))))
        / std::sqrt(double(A));
}

double ellipticRC(bool& error, float x, float y)
{
    float sum = x + std::fabs(y);
    error = x < 0 || y == 0 || sum < 1.69e-38f || sum > 3e37f || (y < -1.72e19f && x > 0 && x < 0.01028196f)
        || std::isnan(x) || std::isnan(y);
    return error ? 0 : ellipticRCCore(x, y);
}

double ellipticRFCore(double x, double y, double z)
{
    double A, dx, dy, dz;
    do {
        double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
        double l = sx * (sy + sz) + sy * sz;
        x = (x + l) / 4;
        y = (y + l) / 4;
        z = (z + l) / 4;
        A = (x + y + z) / 3;
        dx = (A - x) / A;
        dy = (A - y) / A;
        dz = (A - z) / A;
    } while (std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz)}) > 0.08);
    double e2 = dx * dy - dz * dz, e3 = dx * dy * dz;
    return (1 + e2 * (e2 / 24 - 0.1 - 0.06818181818181818 * e3) + e3 * 0.07142857142857142) / std::sqrt(A);
}

namespace {
bool rfInvalid(double x, double y, double z)
{
    return !(std::min({x, y, z}) >= 0) || std::min({x + y, x + z, y + z}) < 1.5e-38
        || std::max({x, y, z}) > 3e37;
}
} // namespace

double ellipticRF(bool& error, double x, double y, double z)
{
    error = rfInvalid(x, y, z);
    return error ? 0 : ellipticRFCore(x, y, z);
}

double ellipticRJ(bool& error, float x, float y, float z, float p)
{
    error = false;
    double fx = x, fy = y, fz = z, fp = p;
    if (!(std::min({fx, fy, fz}) >= 0) || std::min({fx + fy, fx + fz, fy + fz, std::fabs(fp)}) < 2.5e-13
        || std::max({fx, fy, fz, std::fabs(fp)}) > 9e11) {
        error = true;
        return 0;
    }
    double X, Y, Z, P, a = 0, b = 0, rcx = 0;
    if (p > 0) {
        X = fx;
        Y = fy;
        Z = fz;
        P = fp;
    } else {
        X = std::min({fx, fy, fz});
        Z = std::max({fx, fy, fz});
        Y = fx + fy + fz - X - Z;
        a = 1 / (Y - fp);
        b = a * (Z - Y) * (Y - X);
        P = Y + b;
        rcx = ellipticRC(error, float(X * Z / Y), float(fp * P / Y));
        if (error) return 0;
    }
    double sum = 0, fac = 1, A, dx, dy, dz, dp;
    do {
        double sx = std::sqrt(X), sy = std::sqrt(Y), sz = std::sqrt(Z);
        double l = sx * (sy + sz) + sy * sz;
        double alpha = P * (sx + sy + sz) + sx * sy * sz;
        alpha *= alpha;
        double beta = P * (P + l) * (P + l);
        sum += fac * ellipticRC(error, float(alpha), float(beta));
        if (error) return 0;
        fac /= 4;
        X = (X + l) / 4;
        Y = (Y + l) / 4;
        Z = (Z + l) / 4;
        P = (P + l) / 4;
        A = (X + Y + Z + 2 * P) / 5;
        dx = (A - X) / A;
        dy = (A - Y) / A;
        dz = (A - Z) / A;
        dp = (A - P) / A;
    } while (std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz), std::fabs(dp)}) > 0.05);
    double ea = dx * (dy + dz) + dy * dz, eb = dx * dy * dz, ec = dp * dp, ed = ea - 3 * ec,
           ee = eb + 2 * dp * (ea - ec);
    double C1 = 3.0 / 14, C2 = 1.0 / 3, C3 = 3.0 / 22, C4 = 3.0 / 26, C5 = 0.75 * C3, C6 = 1.5 * C4,
           C7 = 0.5 * C2, C8 = 2 * C3;
    double result = 3 * sum
        + fac
            * (1 + ed * (-C1 + C5 * ed - C6 * ee) + eb * (C7 + dp * (-C8 + dp * C4))
                + dp * ea * (C2 - dp * C3) - C2 * dp * ec)
            / (A * std::sqrt(A));
    if (!(p > 0)) {
        double rf = ellipticRF(error, X, Y, Z);
        result = a * (b * result + 3 * (rcx - rf));
    }
    return result;
}

double ellipticPi(bool& error, double n, double m, double phi)
{
    double s = std::sin(phi), c = std::cos(phi);
    double cc = c * c, sm = s * std::sqrt(m);
    double q = (1 - sm) * (1 + sm), ns = n * s * s;
    if (rfInvalid(cc, q, 1)) {
        error = true;
        return 0;
    }
    error = false;
    double f = ellipticRFCore(cc, q, 1);
    double j = ellipticRJ(error, float(cc), float(q), 1.0f, float(1 - ns));
    if (error) return 0;
    return s * (f + ns * j / 3);
}

} // namespace hv::didod
