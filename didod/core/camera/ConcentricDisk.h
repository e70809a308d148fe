#pragma once
// Shirley and Chiu's concentric mapping of [0, 1)^2 onto the unit disk, which keeps areas: the
// square's ring max(|a|, |b|) (a = 2u - 1, b = 2v - 1) becomes the disk's radius and the position
// along it the angle. Where |a| > |b| the point is a (cos, sin)(t pi / 4) with t = b / a,
// elsewhere b (-sin, cos)(t pi / 4) with t = -a / b (the quarter turns of both signs folded into
// the factor). Inline: the thin-lens camera maps its aperture sample without a call.
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "didod/core/base/Types.h"

namespace hv::didod {

namespace concentricdisk {

// x when pick, else y, by bit masks: the compiler branches on a float select, and which quadrant
// a random sample falls in cannot be predicted.
template <class T>
T pick(bool pick, T x, T y)
{
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    const Bits mask = Bits(0) - static_cast<Bits>(pick);
    return std::bit_cast<T>((std::bit_cast<Bits>(x) & mask) | (std::bit_cast<Bits>(y) & ~mask));
}

// The factor and t of (u, v); false at the centre.
template <class T>
bool concentric(T u, T v, T& scale, T& t, bool& xMajor)
{
    const T a = T(2) * u - T(1);
    const T b = T(2) * v - T(1);
    xMajor = std::fabs(a) > std::fabs(b);
    scale = pick(xMajor, a, b);
    if (scale == T(0)) return false;
    t = pick(xMajor, b, -a) / scale;
    return true;
}

// The point from cos and sin of t pi / 4.
template <class V, class T>
V point(T c, T sn, bool xMajor, T scale)
{
    return {scale * pick(xMajor, c, -sn), scale * pick(xMajor, sn, c)};
}

// cos and sin of t pi / 4 for t in [-1, 1] by their Taylor polynomials to degrees 8 and 9: the
// remainders (below 2.5e-8) stay under half an ulp of the results.
inline void sinCosEighthTurn(float t, float& c, float& s)
{
    // Estrin's scheme: the halves of each polynomial in parallel (the ray waits on this chain).
    const float x = 0.7853982f * t, x2 = x * x, x4 = x2 * x2;
    c = (1.0f - 0.5f * x2) + x4 * ((4.1666668e-2f - 1.3888889e-3f * x2) + x4 * 2.4801587e-5f);
    s = x * ((1.0f - 0.16666667f * x2) + x4 * ((8.3333338e-3f - 1.9841270e-4f * x2) + x4 * 2.7557319e-6f));
}

} // namespace concentricdisk

// The point of the unit disk for uv, in single precision without library calls.
inline float2 concentricDiskPoint(float2 uv)
{
    float scale = 0.0f, t = 0.0f, c, s;
    bool xMajor = true;
    if (!concentricdisk::concentric(uv.x, uv.y, scale, t, xMajor)) return {0.0f, 0.0f};
    concentricdisk::sinCosEighthTurn(t, c, s);
    return concentricdisk::point<float2>(c, s, xMajor, scale);
}

} // namespace hv::didod
