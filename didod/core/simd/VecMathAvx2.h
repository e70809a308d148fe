#pragma once
// AVX2+FMA forms of the vector cosines of VecMath.h, for inclusion by *Avx2.cpp files only
// (every function carries the AVX2 target attribute).

#include <immintrin.h>

#include "didod/core/simd/Simd.h"
#include "didod/core/simd/VecMath.h"

namespace hv::didod::simd {

namespace detail {

// The vector forms of fma and splat for horner, and the shared part of both cosines.
struct Avx2Ops {
    HV_SIMD_AVX2 static __m256 fma(__m256 a, __m256 b, __m256 c) { return _mm256_fmadd_ps(a, b, c); }
    HV_SIMD_AVX2 static __m256d fma(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
    HV_SIMD_AVX2 static __m256 splat(float v) { return _mm256_set1_ps(v); }
    HV_SIMD_AVX2 static __m256d splat(double v) { return _mm256_set1_pd(v); }
    HV_SIMD_AVX2 static __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
    HV_SIMD_AVX2 static __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
    HV_SIMD_AVX2 static __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
    HV_SIMD_AVX2 static __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
    HV_SIMD_AVX2 static __m256 nearest(__m256 a)
    {
        return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    HV_SIMD_AVX2 static __m256d nearest(__m256d a)
    {
        return _mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
};

// horner of VecMath.h on vectors, compiled for AVX2 like its callers.
template <class V, class T, size_t N>
HV_SIMD_AVX2 inline V hornerAvx2(V z, const T (&c)[N])
{
    V p = Avx2Ops::fma(z, Avx2Ops::splat(c[0]), Avx2Ops::splat(c[1]));
    for (size_t i = 2; i < N; ++i) p = Avx2Ops::fma(z, p, Avx2Ops::splat(c[i]));
    return p;
}

// The rounded multiple q of pi/2 and the sine s and cosine c polynomials of x - q pi/2, lane by
// lane as cosLaneOf computes them.
template <class T, class V>
HV_SIMD_AVX2 inline void cosPartsAvx2(V x, V& q, V& s, V& c)
{
    using K = CosConstants<T>;
    using Ops = Avx2Ops;
    q = Ops::nearest(Ops::mul(x, Ops::splat(K::kTwoOverPi)));
    const V nq = Ops::sub(Ops::splat(T(0)), q);
    V r = Ops::fma(nq, Ops::splat(K::kPiOverTwo[0]), x);
    r = Ops::fma(nq, Ops::splat(K::kPiOverTwo[1]), r);
    r = Ops::fma(nq, Ops::splat(K::kPiOverTwo[2]), r);
    const V z = Ops::mul(r, r);
    s = Ops::fma(Ops::mul(r, z), hornerAvx2(z, K::kSin), r);
    c = Ops::fma(Ops::mul(z, z), hornerAvx2(z, K::kCos), Ops::fma(Ops::splat(T(-0.5)), z, Ops::splat(T(1))));
}

} // namespace detail

HV_SIMD_AVX2 inline __m256 cosAvx2(__m256 x)
{
    __m256 q, s, c;
    detail::cosPartsAvx2<float>(x, q, s, c);
    __m256i k = _mm256_and_si256(_mm256_cvtps_epi32(q), _mm256_set1_epi32(3));
    __m256 odd = _mm256_castsi256_ps(
        _mm256_cmpeq_epi32(_mm256_and_si256(k, _mm256_set1_epi32(1)), _mm256_set1_epi32(1)));
    __m256 v = _mm256_blendv_ps(c, s, odd);
    // Quadrants 1 and 2 flip the sign: bit 1 of (k + 1).
    __m256i flip = _mm256_slli_epi32(
        _mm256_and_si256(_mm256_add_epi32(k, _mm256_set1_epi32(1)), _mm256_set1_epi32(2)), 30);
    return _mm256_xor_ps(v, _mm256_castsi256_ps(flip));
}

HV_SIMD_AVX2 inline __m256d cosAvx2(__m256d x)
{
    __m256d q, s, c;
    detail::cosPartsAvx2<double>(x, q, s, c);
    // Quadrant from the rounded multiple: exact in double, converted through 32-bit lanes.
    __m128i k32 = _mm_and_si128(_mm256_cvtpd_epi32(q), _mm_set1_epi32(3));
    __m256i k = _mm256_cvtepi32_epi64(k32);
    __m256d odd = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(k, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1)));
    __m256d v = _mm256_blendv_pd(c, s, odd);
    __m256i flip = _mm256_slli_epi64(
        _mm256_and_si256(_mm256_add_epi64(k, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(2)), 62);
    return _mm256_xor_pd(v, _mm256_castsi256_pd(flip));
}

} // namespace hv::didod::simd
