// Separable apodisation windows applied in place: (row factor * pixel) * column factor.
#include <algorithm>
#include <cmath>

#include "didod/core/image/ImageFloat.h"
#include "didod/core/base/Vector.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

constexpr float kPi = hv::math::kPiF;
constexpr float kTwoPi = 6.2831855f;

// Tapered cosine: rising taper below lo, flat up to hi, falling taper after; oneMinus = 1 - 2 / alpha.
float tukey(float n, float l, float alpha, float lo, float hi, float oneMinus)
{
    if (n < lo) return 0.5f * (1.0f + std::cos(kPi * (2.0f * n / (alpha * l) - 1.0f)));
    if (n <= hi) return 1.0f;
    return 0.5f * (1.0f + std::cos(kPi * (2.0f * n / (alpha * l) + oneMinus)));
}

float planck(uint32_t i, float l, float e, float flatEnd)
{
    float const n = float(i);
    if (i == 0) return 0.0f;
    if (n < e) return 1.0f / (std::exp(e * (1.0f / n + 1.0f / (n - e))) + 1.0f);
    if (n <= flatEnd) return 1.0f;
    if (n < l) return 1.0f / (std::exp(e * (1.0f / (l - n) + 1.0f / (flatEnd - n))) + 1.0f);
    return 0.0f;
}

template <class Factor>
bool columnFactors(Vector<float, true>& f, uint32_t w, Factor factor)
{
    if (!f.allocate(w)) return false;
    for (uint32_t x = 0; x < w; ++x) f[x] = factor(x);
    return true;
}

} // namespace

void ImageFloat::applyHannWindow()
{
    float const lx = float(width) - 1.0f, ly = float(height) - 1.0f;
    float const qx = kTwoPi / lx, qy = kTwoPi / ly;
    for (uint32_t y = 0; y < height; ++y) {
        float const r = y == 0 ? 0.0f : 0.25f * (1.0f - std::cos(qy * float(y)));
        if (width > 0) at(0, y) = 0.0f;
        for (uint32_t x = 1; x < width; ++x) at(x, y) = ((1.0f - std::cos(qx * float(x))) * r) * at(x, y);
    }
}

void ImageFloat::applyTukeyWindow(float alpha)
{
    float const lx = float(width) - 1.0f, ly = float(height) - 1.0f;
    float const oneMinus = 1.0f - 2.0f / alpha;
    float const lox = alpha * lx / 2.0f, hix = (1.0f - alpha / 2.0f) * lx;
    float const loy = alpha * ly / 2.0f, hiy = (1.0f - alpha / 2.0f) * ly;
    Vector<float, true> cf;
    if (!columnFactors(cf, width, [&](uint32_t x) { return tukey(float(x), lx, alpha, lox, hix, oneMinus); }))
        return;
    for (uint32_t y = 0; y < height; ++y) {
        float const r = tukey(float(y), ly, alpha, loy, hiy, oneMinus);
        for (uint32_t x = 0; x < width; ++x) at(x, y) = (r * at(x, y)) * cf[x];
    }
}

void ImageFloat::applyPlanckTaperWindow(float epsilon)
{
    float const lx = float(width) - 1.0f, ly = float(height) - 1.0f;
    float const ex = epsilon * lx, ey = epsilon * ly;
    float const fx = (1.0f - epsilon) * lx, fy = (1.0f - epsilon) * ly;
    Vector<float, true> cf;
    if (!columnFactors(cf, width, [&](uint32_t x) { return planck(x, lx, ex, fx); })) return;
    for (uint32_t y = 0; y < height; ++y) {
        float const r = planck(y, ly, ey, fy);
        if (width > 0) at(0, y) = 0.0f;
        for (uint32_t x = 1; x < width; ++x) at(x, y) = (r * at(x, y)) * cf[x];
    }
}

void ImageFloat::applySineWindow(float power)
{
    float const qx = kPi / (float(width) - 1.0f), qy = kPi / (float(height) - 1.0f);
    for (uint32_t y = 0; y < height; ++y) {
        float const sy = y == 0 ? 0.0f : std::max(std::sin(qy * float(y)), 0.0f);
        for (uint32_t x = 0; x < width; ++x) {
            float const sx = x == 0 ? 0.0f : std::max(std::sin(qx * float(x)), 0.0f);
            at(x, y) = at(x, y) * std::pow(sx * sy, power);
        }
    }
}

} // namespace hv::didod
