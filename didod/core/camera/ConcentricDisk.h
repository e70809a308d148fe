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

#include <emmintrin.h>
#include <xmmintrin.h>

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

} // namespace concentricdisk

// The point of the disk of radius r for uv, in single precision without library calls and
// without branches on the sample. Both branches are evaluated side by side, lanes 0 and 1 for
// |a| > |b| (t = b / a, factor a), lanes 2 and 3 for the other (t = -a / b, factor b), so the
// division starts as soon as a and b are known; cos and sin of t pi / 4 come from their Taylor
// polynomials to degrees 8 and 9 in Estrin's scheme (the remainders, below 2.5e-8, stay under
// half an ulp of the results); a mask picks the branch at the end.
inline float2 concentricDiskPoint(float2 uv, float r)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 pair = _mm_castpd_ps(_mm_set_sd(std::bit_cast<double>(uv))); // stays in its register
    const __m128 uvv = _mm_movelh_ps(pair, pair);
    const __m128 ab = _mm_sub_ps(_mm_add_ps(uvv, uvv), one); // (a, b, a, b)
    const __m128 numerator
        = _mm_xor_ps(_mm_shuffle_ps(ab, ab, 0x05), _mm_setr_ps(0, 0, -0.0f, -0.0f)); // (b, b, -a, -a)
    const __m128 factor = _mm_shuffle_ps(ab, ab, 0x50);                              // (a, a, b, b)
    const __m128 x = _mm_mul_ps(_mm_set1_ps(0.7853982f), _mm_div_ps(numerator, factor));
    const __m128 x2 = _mm_mul_ps(x, x);
    const __m128 x4 = _mm_mul_ps(x2, x2);
    // Lanes 0 and 2 the cosine's coefficients, 1 and 3 the sine's (divided by x).
    const __m128 c1 = _mm_setr_ps(-0.5f, -0.16666667f, -0.5f, -0.16666667f);
    const __m128 c2 = _mm_setr_ps(4.1666668e-2f, 8.3333338e-3f, 4.1666668e-2f, 8.3333338e-3f);
    const __m128 c3 = _mm_setr_ps(-1.3888889e-3f, -1.9841270e-4f, -1.3888889e-3f, -1.9841270e-4f);
    const __m128 c4 = _mm_setr_ps(2.4801587e-5f, 2.7557319e-6f, 2.4801587e-5f, 2.7557319e-6f);
    const __m128 sineLanes = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, -1));
    const __m128 low = _mm_add_ps(one, _mm_mul_ps(c1, x2));
    const __m128 high = _mm_add_ps(c2, _mm_mul_ps(c3, x2));
    const __m128 poly = _mm_add_ps(low, _mm_mul_ps(x4, _mm_add_ps(high, _mm_mul_ps(x4, c4))));
    const __m128 xOrOne = _mm_or_ps(_mm_and_ps(sineLanes, x), _mm_andnot_ps(sineLanes, one));
    const __m128 scaled = _mm_mul_ps(_mm_mul_ps(poly, xOrOne), _mm_mul_ps(factor, _mm_set1_ps(r)));
    // (a cos, a sin) in lanes 0, 1; (-b sin, b cos) from lanes 3, 2.
    const __m128 turned = _mm_xor_ps(_mm_shuffle_ps(scaled, scaled, 0x0B), _mm_setr_ps(-0.0f, 0, 0, 0));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), ab);
    const __m128 major = _mm_cmpgt_ps(magnitude, _mm_shuffle_ps(magnitude, magnitude, 0xB1));
    const __m128 xMajor = _mm_shuffle_ps(major, major, 0); // |a| > |b| in every lane
    if (uv.x == 0.5f && uv.y == 0.5f) return {0.0f, 0.0f}; // the centre, a = b = 0
    const __m128 p = _mm_or_ps(_mm_and_ps(xMajor, scaled), _mm_andnot_ps(xMajor, turned));
    return {_mm_cvtss_f32(p), _mm_cvtss_f32(_mm_shuffle_ps(p, p, 1))};
}

// concentricDiskPoint for four samples at once, one per lane: the branch is picked before the
// division (a mask costs nothing across lanes), then the same operations in the same order, so
// every lane gives the bits concentricDiskPoint gives.
inline void concentricDiskPoints(__m128 u, __m128 v, float r, __m128& x, __m128& y)
{
    const __m128 one = _mm_set1_ps(1.0f), sign = _mm_set1_ps(-0.0f);
    const __m128 a = _mm_sub_ps(_mm_add_ps(u, u), one);
    const __m128 b = _mm_sub_ps(_mm_add_ps(v, v), one);
    const __m128 xMajor = _mm_cmpgt_ps(_mm_andnot_ps(sign, a), _mm_andnot_ps(sign, b));
    const __m128 numerator = _mm_or_ps(_mm_and_ps(xMajor, b), _mm_andnot_ps(xMajor, _mm_xor_ps(a, sign)));
    const __m128 factor = _mm_or_ps(_mm_and_ps(xMajor, a), _mm_andnot_ps(xMajor, b));
    const __m128 t = _mm_mul_ps(_mm_set1_ps(0.7853982f), _mm_div_ps(numerator, factor));
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 t4 = _mm_mul_ps(t2, t2);
    const __m128 cosLow = _mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(-0.5f), t2));
    const __m128 cosHigh
        = _mm_add_ps(_mm_set1_ps(4.1666668e-2f), _mm_mul_ps(_mm_set1_ps(-1.3888889e-3f), t2));
    const __m128 cosine
        = _mm_add_ps(cosLow, _mm_mul_ps(t4, _mm_add_ps(cosHigh, _mm_mul_ps(t4, _mm_set1_ps(2.4801587e-5f)))));
    const __m128 sinLow = _mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(-0.16666667f), t2));
    const __m128 sinHigh
        = _mm_add_ps(_mm_set1_ps(8.3333338e-3f), _mm_mul_ps(_mm_set1_ps(-1.9841270e-4f), t2));
    const __m128 sineOverT
        = _mm_add_ps(sinLow, _mm_mul_ps(t4, _mm_add_ps(sinHigh, _mm_mul_ps(t4, _mm_set1_ps(2.7557319e-6f)))));
    const __m128 scale = _mm_mul_ps(factor, _mm_set1_ps(r));
    const __m128 c = _mm_mul_ps(cosine, scale);
    const __m128 s = _mm_mul_ps(_mm_mul_ps(sineOverT, t), scale);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 centre = _mm_and_ps(_mm_cmpeq_ps(u, half), _mm_cmpeq_ps(v, half));
    x = _mm_andnot_ps(centre, _mm_or_ps(_mm_and_ps(xMajor, c), _mm_andnot_ps(xMajor, _mm_xor_ps(s, sign))));
    y = _mm_andnot_ps(centre, _mm_or_ps(_mm_and_ps(xMajor, s), _mm_andnot_ps(xMajor, c)));
}

} // namespace hv::didod
