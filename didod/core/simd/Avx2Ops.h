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

} // namespace hv::didod::simd::avx2
