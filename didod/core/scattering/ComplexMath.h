#pragma once
// Single-precision complex helpers of the Fresnel code (division, principal square root, |a / b|^2).

#include <cmath>

#include "didod/core/base/Types.h"

namespace hv::didod {

inline ComplexF cdiv(ComplexF a, ComplexF b)
{
    float d = b.norm2();
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

// Principal square root (the sign of the imaginary part follows that of z, signed zero included),
// computed without cancellation on either side of the imaginary axis.
inline ComplexF csqrt(ComplexF z)
{
    float mag = std::sqrt(z.norm2());
    if (!(mag > 0.0f)) return {0.0f, 0.0f};
    if (z.re >= 0.0f) {
        float re = std::sqrt(0.5f * (mag + z.re));
        return {re, z.im / (2.0f * re)};
    }
    float im = std::sqrt(0.5f * (mag - z.re));
    return {std::fabs(z.im) / (2.0f * im), std::copysign(im, z.im)};
}

// |a|^2 / |b|^2; 0 when b is 0.
inline float ratioNorm2(ComplexF a, ComplexF b)
{
    float d = b.norm2();
    return d > 0.0f ? a.norm2() / d : 0.0f;
}

} // namespace hv::didod
