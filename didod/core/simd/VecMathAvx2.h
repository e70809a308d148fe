#pragma once
// AVX2+FMA forms of the vector cosines of VecMath.h, for inclusion by *Avx2.cpp files only
// (every function carries the AVX2 target attribute).

#include <immintrin.h>

#include "didod/core/simd/Simd.h"
#include "didod/core/simd/VecMath.h"

namespace hv::didod::simd {

HV_SIMD_AVX2 inline __m256 cosAvx2(__m256 x)
{
    using namespace cosf_c;
    __m256 q = _mm256_round_ps(
        _mm256_mul_ps(x, _mm256_set1_ps(kTwoOverPi)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 nq = _mm256_sub_ps(_mm256_setzero_ps(), q);
    __m256 r = _mm256_fmadd_ps(nq, _mm256_set1_ps(kP1), x);
    r = _mm256_fmadd_ps(nq, _mm256_set1_ps(kP2), r);
    r = _mm256_fmadd_ps(nq, _mm256_set1_ps(kP3), r);
    __m256 z = _mm256_mul_ps(r, r);
    __m256 ps = _mm256_fmadd_ps(z, _mm256_set1_ps(kS3), _mm256_set1_ps(kS2));
    ps = _mm256_fmadd_ps(z, ps, _mm256_set1_ps(kS1));
    __m256 s = _mm256_fmadd_ps(_mm256_mul_ps(r, z), ps, r);
    __m256 pc = _mm256_fmadd_ps(z, _mm256_set1_ps(kC3), _mm256_set1_ps(kC2));
    pc = _mm256_fmadd_ps(z, pc, _mm256_set1_ps(kC1));
    __m256 c = _mm256_fmadd_ps(
        _mm256_mul_ps(z, z), pc, _mm256_fmadd_ps(_mm256_set1_ps(-0.5f), z, _mm256_set1_ps(1.0f)));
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
    using namespace cosd_c;
    __m256d q = _mm256_round_pd(
        _mm256_mul_pd(x, _mm256_set1_pd(kTwoOverPi)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d nq = _mm256_sub_pd(_mm256_setzero_pd(), q);
    __m256d r = _mm256_fmadd_pd(nq, _mm256_set1_pd(kP1), x);
    r = _mm256_fmadd_pd(nq, _mm256_set1_pd(kP2), r);
    r = _mm256_fmadd_pd(nq, _mm256_set1_pd(kP3), r);
    __m256d z = _mm256_mul_pd(r, r);
    __m256d ps = _mm256_fmadd_pd(z, _mm256_set1_pd(kS6), _mm256_set1_pd(kS5));
    ps = _mm256_fmadd_pd(z, ps, _mm256_set1_pd(kS4));
    ps = _mm256_fmadd_pd(z, ps, _mm256_set1_pd(kS3));
    ps = _mm256_fmadd_pd(z, ps, _mm256_set1_pd(kS2));
    ps = _mm256_fmadd_pd(z, ps, _mm256_set1_pd(kS1));
    __m256d s = _mm256_fmadd_pd(_mm256_mul_pd(r, z), ps, r);
    __m256d pc = _mm256_fmadd_pd(z, _mm256_set1_pd(kC6), _mm256_set1_pd(kC5));
    pc = _mm256_fmadd_pd(z, pc, _mm256_set1_pd(kC4));
    pc = _mm256_fmadd_pd(z, pc, _mm256_set1_pd(kC3));
    pc = _mm256_fmadd_pd(z, pc, _mm256_set1_pd(kC2));
    pc = _mm256_fmadd_pd(z, pc, _mm256_set1_pd(kC1));
    __m256d c = _mm256_fmadd_pd(
        _mm256_mul_pd(z, z), pc, _mm256_fmadd_pd(_mm256_set1_pd(-0.5), z, _mm256_set1_pd(1.0)));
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
