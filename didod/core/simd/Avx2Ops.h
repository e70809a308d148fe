#pragma once
// Short names for the AVX2 arithmetic of the 8-wide kernels, and the refined reciprocal and
// reciprocal square root, for inclusion by *Avx2.cpp files only.

#include <immintrin.h>

#include "didod/core/simd/Simd.h"

namespace hv::didod::simd::avx2 {

HV_SIMD_AVX2 inline __m256 set(float v) { return _mm256_set1_ps(v); }
HV_SIMD_AVX2 inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
HV_SIMD_AVX2 inline __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
HV_SIMD_AVX2 inline __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }

// 1 / x: the approximate reciprocal refined by one Newton step, r (2 - x r).
HV_SIMD_AVX2 inline __m256 rcpNewton(__m256 x)
{
    __m256 r = _mm256_rcp_ps(x);
    return mul(r, sub(set(2.0f), mul(x, r)));
}

// 1 / sqrt(x): the approximate reciprocal square root refined by one Newton step, r (3 - x r^2) / 2.
HV_SIMD_AVX2 inline __m256 rsqrtNewton(__m256 x)
{
    __m256 r = _mm256_rsqrt_ps(x);
    return mul(mul(set(0.5f), r), sub(set(3.0f), mul(x, mul(r, r))));
}

// sqrt(max(x, 0)), exact.
HV_SIMD_AVX2 inline __m256 sqrt0(__m256 x) { return _mm256_sqrt_ps(_mm256_max_ps(x, _mm256_setzero_ps())); }

// Eight packed (x, y, z) triples, 24 floats, as three vectors of their x, y and z.
struct Triples {
    __m256 x, y, z;
};

HV_SIMD_AVX2 inline __m256 permute(__m256 v, int a, int b, int c, int d, int e, int f, int g, int h)
{
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(a, b, c, d, e, f, g, h));
}

// m c for a row-major 3 x 3 matrix, each output (m[0] a + m[1] b) + m[2] c as in the scalar transform3.
HV_SIMD_AVX2 inline Triples transform3(float const (&m)[9], Triples const& c)
{
    return {add(add(mul(set(m[0]), c.x), mul(set(m[1]), c.y)), mul(set(m[2]), c.z)),
        add(add(mul(set(m[3]), c.x), mul(set(m[4]), c.y)), mul(set(m[5]), c.z)),
        add(add(mul(set(m[6]), c.x), mul(set(m[7]), c.y)), mul(set(m[8]), c.z))};
}

HV_SIMD_AVX2 inline Triples loadTriples(float const* p)
{
    const __m256 v0 = _mm256_loadu_ps(p), v1 = _mm256_loadu_ps(p + 8), v2 = _mm256_loadu_ps(p + 16);
    const __m256 x = _mm256_blend_ps(
        _mm256_blend_ps(permute(v0, 0, 3, 6, 0, 0, 0, 0, 0), permute(v1, 0, 0, 0, 1, 4, 7, 0, 0), 0x38),
        permute(v2, 0, 0, 0, 0, 0, 0, 2, 5), 0xC0);
    const __m256 y = _mm256_blend_ps(
        _mm256_blend_ps(permute(v0, 1, 4, 7, 0, 0, 0, 0, 0), permute(v1, 0, 0, 0, 2, 5, 0, 0, 0), 0x18),
        permute(v2, 0, 0, 0, 0, 0, 0, 3, 6), 0xE0);
    const __m256 z = _mm256_blend_ps(
        _mm256_blend_ps(permute(v0, 2, 5, 0, 0, 0, 0, 0, 0), permute(v1, 0, 0, 0, 3, 6, 0, 0, 0), 0x1C),
        permute(v2, 0, 0, 0, 0, 0, 1, 4, 7), 0xE0);
    return {x, y, z};
}

// The three vectors of 24 packed floats that storeTriples writes, one at a time.
HV_SIMD_AVX2 inline __m256 triplesVector0(Triples const& t)
{
    return _mm256_blend_ps(
        _mm256_blend_ps(permute(t.x, 0, 0, 0, 1, 0, 0, 2, 0), permute(t.y, 0, 0, 0, 0, 1, 0, 0, 2), 0x92),
        permute(t.z, 0, 0, 0, 0, 0, 1, 0, 0), 0x24);
}
HV_SIMD_AVX2 inline __m256 triplesVector1(Triples const& t)
{
    return _mm256_blend_ps(
        _mm256_blend_ps(permute(t.x, 0, 3, 0, 0, 4, 0, 0, 5), permute(t.y, 0, 0, 3, 0, 0, 4, 0, 0), 0x24),
        permute(t.z, 2, 0, 0, 3, 0, 0, 4, 0), 0x49);
}
HV_SIMD_AVX2 inline __m256 triplesVector2(Triples const& t)
{
    return _mm256_blend_ps(
        _mm256_blend_ps(permute(t.x, 0, 0, 6, 0, 0, 7, 0, 0), permute(t.y, 5, 0, 0, 6, 0, 0, 7, 0), 0x49),
        permute(t.z, 0, 5, 0, 0, 6, 0, 0, 7), 0x92);
}

HV_SIMD_AVX2 inline void storeTriples(float* p, Triples const& t)
{
    _mm256_storeu_ps(p, triplesVector0(t));
    _mm256_storeu_ps(p + 8, triplesVector1(t));
    _mm256_storeu_ps(p + 16, triplesVector2(t));
}

} // namespace hv::didod::simd::avx2
