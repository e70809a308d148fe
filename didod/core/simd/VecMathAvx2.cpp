#include "didod/core/simd/VecMathAvx2.h"

namespace hv::didod::simd {

HV_SIMD_AVX2 void cos8Avx2(float const* x, float* out) { _mm256_storeu_ps(out, cosAvx2(_mm256_loadu_ps(x))); }

HV_SIMD_AVX2 void cos4Avx2(double const* x, double* out)
{
    _mm256_storeu_pd(out, cosAvx2(_mm256_loadu_pd(x)));
}

HV_SIMD_AVX2 void exp8Avx2(float const* in, float* out)
{
    using K = ExpConstants;
    __m256 x
        = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(in), _mm256_set1_ps(K::kMin)), _mm256_set1_ps(K::kMax));
    __m256 const n = _mm256_round_ps(
        _mm256_mul_ps(x, _mm256_set1_ps(K::kInvLn2)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(K::kLn2[0]), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(K::kLn2[1]), r);
    __m256 const p = detail::hornerAvx2<__m256>(r, K::kPoly);
    __m256i const ni = _mm256_cvtps_epi32(n);
    __m256i const half = _mm256_srai_epi32(ni, 1);
    __m256i const bias = _mm256_set1_epi32(127);
    __m256 const s1 = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(half, bias), 23));
    __m256 const s2
        = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(_mm256_sub_epi32(ni, half), bias), 23));
    _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_mul_ps(p, s1), s2));
}

} // namespace hv::didod::simd
