#include "didod/core/numerics/Gaussian2d.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "hv_core/base/Check.h"

namespace hv::didod {

namespace {
constexpr double kInvTwoPi = 0.15915494309188485;

// Reciprocal square root: the processor's estimate refined by one Newton-Raphson step.
inline float rsqrtRefined(float x)
{
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return -0.5f * r * (x * r * r - 3.0f);
}

inline float detOf(float a, float b, float c) { return std::fma(a, c, -(b * b)); }

inline float quadForm(float a, float b, float c, float dx, float dy)
{
    // c dx dx + a dy dy - 2 b dx dy with fused multiply-adds.
    return std::fma(c * dx, dx, std::fma(a * dy, dy, -2.0f * b * dx * dy));
}
} // namespace

Rng Rng::seeded(uint64_t sequence, uint64_t initialState)
{
    Rng rng;
    rng.inc = 2 * sequence + 1;
    rng.next();
    rng.state += initialState;
    rng.next();
    return rng;
}

uint32_t Rng::next()
{
    uint64_t old = state;
    state = old * 6364136223846793005ull + inc;
    uint32_t xorshifted = uint32_t(((old >> 18) ^ old) >> 27);
    uint32_t rot = uint32_t(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

float Rng::gaussian(float mean, float sigma)
{
    float u, v, s;
    do {
        u = std::fma(float(next()), 4.6566125955216364e-10f, -1.0f);
        v = std::fma(float(next()), 4.6566125955216364e-10f, -1.0f);
        s = u * u + v * v;
    } while (!(s > 0 && s < 1));
    return mean + sigma * u * std::sqrt(std::max(-2.0f * std::log(s) / s, 0.0f));
}

bool Gaussian2d::set(float2 centre, float a_, float b_, float c_)
{
    a = a_;
    b = b_;
    c = c_;
    cx = centre.x;
    cy = centre.y;
    return det() > 0;
}

float Gaussian2d::det() const { return detOf(a, b, c); }
float Gaussian2d::sqrtDet() const { return std::sqrt(det()); }
float Gaussian2d::logDet() const { return std::log(det()); }
bool Gaussian2d::isValid() const { return a + c > 0 && det() > 0; }
float Gaussian2d::traceTimesCorrelation() const { return gaussian2dTraceTimesCorrelation(a, b, c); }

double Gaussian2d::eval(float2 p, float amplitude) const
{
    float q = quadForm(a, b, c, p.x - cx, p.y - cy);
    return double(amplitude * std::exp(-0.5f / det() * q));
}

double Gaussian2d::pdf(float2 p) const
{
    float q = quadForm(a, b, c, p.x - cx, p.y - cy);
    double d = det();
    return std::exp(-0.5 / d * double(q)) * kInvTwoPi / std::sqrt(d);
}

double Gaussian2d::pdfFast(float2 p) const
{
    float q = quadForm(a, b, c, p.x - cx, p.y - cy);
    double d = det();
    double e = -0.5 / d * double(q);
    if (e < -35) return 0;
    double x = std::fma(e, 0.0009765625, 1.0);
    for (int i = 0; i < 10; ++i) x *= x;
    return x * kInvTwoPi / std::sqrt(d);
}

double Gaussian2d::sample(float2& out, Rng& rng) const
{
    float z1 = rng.gaussian(0, 1);
    float z2 = rng.gaussian(0, 1);
    out.x = z1 * std::sqrt(a) + cx;
    float r = rsqrtRefined(a * c);
    float rho = r * b;
    out.y = std::sqrt(c) * (rho * z1 + std::sqrt(1 - rho * rho) * z2) + cy;
    return pdf(out);
}

double gaussian2dEval(float2 p, float2 centre, Matrix2f const& m, float amplitude)
{
    float d = m.m00 * m.m11 - m.m01 * m.m10;
    if (!(d > 0)) return 0;
    float dx = p.x - centre.x, dy = p.y - centre.y;
    float q = m.m11 * dx * dx + m.m00 * dy * dy - (m.m01 + m.m10) * dx * dy;
    return double(amplitude * std::exp(-0.5f / d * q));
}

double gaussian2dPdf(float2 p, float2 centre, Matrix2f const& m)
{
    float d = m.m00 * m.m11 - m.m01 * m.m10;
    if (!(d > 0)) return 0;
    float dx = p.x - centre.x, dy = p.y - centre.y;
    float q = m.m11 * dx * dx + m.m00 * dy * dy - (m.m01 + m.m10) * dx * dy;
    return double(std::exp(-0.5f / d * q)) * kInvTwoPi / double(std::sqrt(d));
}

double gaussian2dEval(float2 p, float2 centre, float a, float b, float c, float amplitude)
{
    float d = detOf(a, b, c);
    if (!(d > 0)) return 0;
    float q = quadForm(a, b, c, p.x - centre.x, p.y - centre.y);
    return double(amplitude * std::exp(-0.5f / d * q));
}

double gaussian2dPdf(float2 p, float2 centre, float a, float b, float c)
{
    float d = detOf(a, b, c);
    if (!(d > 0)) return 0;
    float q = quadForm(a, b, c, p.x - centre.x, p.y - centre.y);
    return double(std::exp(-0.5f / d * q)) * kInvTwoPi / double(std::sqrt(d));
}

float gaussian2dDet(float a, float b, float c) { return a * c - b * b; }
float gaussian2dLogDet(float a, float b, float c) { return std::log(a * c - b * b); }

float gaussian2dNorm(float a, float b, float c)
{
    float d = detOf(a, b, c);
    if (!(d > 0)) return 0;
    return 0.15915494f * rsqrtRefined(d);
}

float gaussian2dTraceTimesCorrelation(float a, float b, float c) { return (a + c) * b * rsqrtRefined(a * c); }

bool gaussian2dIsValid(float a, float b, float c) { return a + c > 0 && a * c - b * b > 0; }
bool gaussian2dIsValid(double a, double b, double c) { return a + c > 0 && a * c - b * b > 0; }

namespace {
void eigenvalues(float varX, float varY, float rho, double& lo, double& hi)
{
    double x = varX, y = varY, r = rho;
    double s = x + y;
    double e = std::sqrt(s * s + (r * r - 1) * x * (4 * y));
    double l1 = (s - e) / 2, l2 = (s + e) / 2;
    lo = std::min(l1, l2);
    hi = std::max(l1, l2);
}
} // namespace

double minEigenvalue(float varX, float varY, float rho)
{
    double lo, hi;
    eigenvalues(varX, varY, rho, lo, hi);
    return lo;
}

double maxEigenvalue(float varX, float varY, float rho)
{
    double lo, hi;
    eigenvalues(varX, varY, rho, lo, hi);
    return hi;
}

void gaussian2dGradient(
    Gaussian2dGradient& out, float2 centre, float sigmaX, float sigmaY, float rho, float weight, float2 p)
{
    double sx = sigmaX, sy = sigmaY, r = rho, w = weight;
    double dx = double(p.x) - centre.x, dy = double(p.y) - centre.y;
    double om = 1 - r * r;
    double E = sy * sy * dx * dx + sx * sx * dy * dy - 2 * r * sx * sy * dx * dy;
    double F = std::exp(-E / (2 * sx * sx * sy * sy * om)) * 0.3183098861837907 / std::sqrt(om);
    // f = w F / (2 sx sy); with Q = E / (sx^2 sy^2): f = w / (2 pi sx sy sqrt(om)) exp(-Q / (2 om)).
    double f = w * F / (2 * sx * sy);
    double Qx = 2 * dx / (sx * sx) - 2 * r * dy / (sx * sy); // dQ/d(dx)
    double Qy = 2 * dy / (sy * sy) - 2 * r * dx / (sx * sy);
    double Q = E / (sx * sx * sy * sy);
    out.dCx = f * Qx / (2 * om);
    out.dCy = f * Qy / (2 * om);
    double dQdsx = -2 * dx * dx / (sx * sx * sx) + 2 * r * dx * dy / (sx * sx * sy);
    double dQdsy = -2 * dy * dy / (sy * sy * sy) + 2 * r * dx * dy / (sx * sy * sy);
    out.dSigmaX = f * (-1 / sx - dQdsx / (2 * om));
    out.dSigmaY = f * (-1 / sy - dQdsy / (2 * om));
    double dQdr = -2 * dx * dy / (sx * sy);
    out.dRho = f * (r / om - dQdr / (2 * om) - Q * r / (om * om));
}

void correlateValid(
    Vector<float, true>& out, Vector<float, true> const& kernel, Vector<float, true> const& signal)
{
    uint64_t k = kernel.size, n = signal.size;
    uint64_t h = uint32_t(k) / 2;
    if (2 * h >= n) return;
    HV_DCHECK(out.size >= n - 2 * h);
    for (uint64_t i = 0; h + i < n - h && i < out.size; ++i) {
        float s = 0;
        for (uint64_t j = 0; j < k && i + j < n; ++j) s = std::fma(kernel[j], signal[i + j], s);
        out[i] = s;
    }
}

} // namespace hv::didod
