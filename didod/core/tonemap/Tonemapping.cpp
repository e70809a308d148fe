#include "didod/core/tonemap/Tonemapping.h"

#include <algorithm>
#include <cmath>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/tonemap/ToneKernels.h"

namespace hv::didod {

void Tonemapping::applyRow(float3 const* in, float3* out, size_t count) const
{
    for (size_t i = 0; i < count; ++i) out[i] = apply(in[i]);
}

float3 Reinhard::apply(float3 c) const
{
    const float s = exposure;
    const float l = s * c.y;
    const float f = std::fma(burn, l, 1.0f) / (1.0f + l);
    return {f * s * c.x, f * l, f * s * c.z};
}

void Reinhard::applyRow(float3 const* in, float3* out, size_t count) const
{
    size_t i = simd::avx2Fma() ? tone::reinhardRowAvx2(*this, in, out, count) : 0;
    for (; i < count; ++i) out[i] = Reinhard::apply(in[i]);
}

float3 Aces2::apply(float3 c) const
{
    const float s = exposure;
    const float3 a = transform3(tone::kAcesInput, transform3(kXyzToLinearSrgb, {s * c.x, s * c.y, s * c.z}));
    const float3 f {tone::acesFit(a.x), tone::acesFit(a.y), tone::acesFit(a.z)};
    return transform3(kLinearSrgbToXyz, transform3(tone::kAcesOutput, f));
}

void Aces2::applyRow(float3 const* in, float3* out, size_t count) const
{
    size_t i = simd::avx2Fma() ? tone::aces2RowAvx2(*this, in, out, count) : 0;
    for (; i < count; ++i) out[i] = Aces2::apply(in[i]);
}

float FilmicHable::curve(float x) const
{
    x = tone::curveInput(x);
    const float a = shoulderStrength, b = linearStrength, c = linearAngle;
    const float d = toeStrength, e = toeNumerator, f = toeDenominator;
    return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f;
}

void FilmicHable::setCurve(
    float a, float b, float c, float d, float e, float f, float exposureScale, float whitePoint)
{
    shoulderStrength = a;
    linearStrength = b;
    linearAngle = c;
    toeStrength = d;
    toeNumerator = e;
    toeDenominator = f;
    exposure = exposureScale;
    whiteScale = 1.0f / curve(whitePoint);
}

float3 FilmicHable::apply(float3 c) const
{
    const float3 rgb = xyzToLinearSrgb(c);
    const float r = curve(std::max(exposure * rgb.x, 0.0f));
    const float g = curve(std::max(exposure * rgb.y, 0.0f));
    const float b = curve(std::max(exposure * rgb.z, 0.0f));
    return linearSrgbToXyz({r * whiteScale, g * whiteScale, b * whiteScale});
}

void FilmicHable::applyRow(float3 const* in, float3* out, size_t count) const
{
    size_t i = simd::avx2Fma() ? tone::filmicHableRowAvx2(*this, in, out, count) : 0;
    for (; i < count; ++i) out[i] = FilmicHable::apply(in[i]);
}

} // namespace hv::didod
