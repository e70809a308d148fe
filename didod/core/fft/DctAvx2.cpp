#include "didod/core/fft/Dct.h"
#include "didod/core/simd/VecMathAvx2.h"

namespace hv::didod::dct_kernels {

HV_SIMD_AVX2 float forwardSumAvx2(float const* in, uint32_t n, float t)
{
    __m256 acc = _mm256_setzero_ps();
    __m256 const tv = _mm256_set1_ps(t);
    __m256 const lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        // float(j + l) is exact below 2^24, so adding the lane offset in float matches the scalar form.
        __m256 idx = _mm256_add_ps(_mm256_set1_ps(float(j)), lane);
        __m256 arg = _mm256_mul_ps(_mm256_add_ps(idx, _mm256_set1_ps(0.5f)), tv);
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(in + j), simd::cosAvx2(arg)));
    }
    alignas(32) float a[8];
    _mm256_store_ps(a, acc);
    float sum = ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
    for (; j < n; ++j) sum = sum + in[j] * simd::cosLane((float(j) + 0.5f) * t);
    return sum;
}

HV_SIMD_AVX2 double forwardSumAvx2(double const* in, uint32_t n, double t)
{
    __m256d acc = _mm256_setzero_pd();
    __m256d const tv = _mm256_set1_pd(t);
    __m256d const lane = _mm256_setr_pd(0, 1, 2, 3);
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        __m256d idx = _mm256_add_pd(_mm256_set1_pd(double(j)), lane);
        __m256d arg = _mm256_mul_pd(_mm256_add_pd(idx, _mm256_set1_pd(0.5)), tv);
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(in + j), simd::cosAvx2(arg)));
    }
    alignas(32) double a[4];
    _mm256_store_pd(a, acc);
    double sum = (a[0] + a[1]) + (a[2] + a[3]);
    for (; j < n; ++j) sum = sum + in[j] * simd::cosLane((double(j) + 0.5) * t);
    return sum;
}

} // namespace hv::didod::dct_kernels
