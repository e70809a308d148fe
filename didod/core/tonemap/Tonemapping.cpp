#include "didod/core/tonemap/Tonemapping.h"

#include <algorithm>
#include <cmath>

#include "didod/core/color/ColorSpace.h"

namespace hv::didod {

float3 Reinhard::apply(float3 c) const
{
    const float s = exposure;
    const float l = s * c.y;
    const float f = std::fma(burn, l, 1.0f) / (1.0f + l);
    return {f * s * c.x, f * l, f * s * c.z};
}

namespace {

float acesFit(float v)
{
    return (v * (v + 0.0245786f) - 0.000090537f) / (v * (0.983729f * v + 0.4329510f) + 0.238081f);
}

} // namespace

float3 Aces2::apply(float3 c) const
{
    const float s = exposure;
    const float3 rgb = xyzToLinearSrgb({s * c.x, s * c.y, s * c.z});
    const float3 a {0.59719f * rgb.x + 0.35458f * rgb.y + 0.04823f * rgb.z,
        0.07600f * rgb.x + 0.90834f * rgb.y + 0.01566f * rgb.z,
        0.02840f * rgb.x + 0.13383f * rgb.y + 0.83777f * rgb.z};
    const float3 f {acesFit(a.x), acesFit(a.y), acesFit(a.z)};
    return linearSrgbToXyz({1.60475f * f.x + -0.53108f * f.y + -0.07367f * f.z,
        -0.10208f * f.x + 1.10813f * f.y + -0.00605f * f.z,
        -0.00327f * f.x + -0.07276f * f.y + 1.07602f * f.z});
}

float FilmicHable::curve(float x) const
{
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

} // namespace hv::didod
