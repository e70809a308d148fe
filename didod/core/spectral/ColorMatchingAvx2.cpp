// AVX2 forms of the 8-sample colour-matching kernels; the same formulas as the scalar forms.
#include <immintrin.h>

#include "didod/core/simd/LibmVector.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/spectral/ColorMatching.h"

namespace hv::didod::detail {

namespace {

HV_SIMD_AVX2 inline float hsum(__m256 v)
{
    __m128 lo = _mm256_castps256_ps128(v);
    __m128 hi = _mm256_extractf128_ps(v, 1);
    __m128 s = _mm_add_ps(lo, hi);
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// 1.019 * exp(-285.4 (0.001 l - 0.559)^2), the factor applied in double precision.
HV_SIMD_AVX2 inline __m256 photopic(__m256 l)
{
    __m256 d = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(0.001f), l), _mm256_set1_ps(0.559f));
    __m256 a = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(-285.4f), d), d);
    __m256 e = _ZGVdN8v_expf(a);
    __m256d k = _mm256_set1_pd(1.019);
    __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(k, _mm256_cvtps_pd(_mm256_castps256_ps128(e))));
    __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(k, _mm256_cvtps_pd(_mm256_extractf128_ps(e, 1))));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

} // namespace

HV_SIMD_AVX2 float3 binnedSamplesToXyzAvx2(float const v[8], uint32_t const bins[8], float3 const* t)
{
    __m256i idx = _mm256_mullo_epi32(
        _mm256_loadu_si256(reinterpret_cast<__m256i const*>(bins)), _mm256_set1_epi32(3));
    float const* base = &t[0].x;
    __m256 vals = _mm256_loadu_ps(v);
    __m256 x = _mm256_mul_ps(vals, _mm256_i32gather_ps(base, idx, 4));
    __m256 y = _mm256_mul_ps(vals, _mm256_i32gather_ps(base + 1, idx, 4));
    __m256 z = _mm256_mul_ps(vals, _mm256_i32gather_ps(base + 2, idx, 4));
    return {hsum(x), hsum(y), hsum(z)};
}

HV_SIMD_AVX2 float3 gatheredSamplesToXyzAvx2(float const v[8], float const g[24])
{
    __m256i idx = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
    __m256 vals = _mm256_loadu_ps(v);
    __m256 x = _mm256_mul_ps(vals, _mm256_i32gather_ps(g, idx, 4));
    __m256 y = _mm256_mul_ps(vals, _mm256_i32gather_ps(g + 1, idx, 4));
    __m256 z = _mm256_mul_ps(vals, _mm256_i32gather_ps(g + 2, idx, 4));
    return {hsum(x), hsum(y), hsum(z)};
}

HV_SIMD_AVX2 float samplesLuminanceAvx2(float const v[8], float const w[8])
{
    return hsum(_mm256_mul_ps(photopic(_mm256_loadu_ps(w)), _mm256_loadu_ps(v)));
}

HV_SIMD_AVX2 float gridLuminanceAvx2(float const* samples)
{
    __m256 acc = _mm256_setzero_ps();
    __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    for (int i = 0; i < 256; i += 8) {
        __m256 fi = _mm256_add_ps(lane, _mm256_set1_ps(float(i)));
        __m256 l = _mm256_fmadd_ps(_mm256_set1_ps(1.3529413f), fi, _mm256_set1_ps(380.0f));
        acc = _mm256_fmadd_ps(photopic(l), _mm256_loadu_ps(samples + i), acc);
    }
    return hsum(acc);
}

} // namespace hv::didod::detail
