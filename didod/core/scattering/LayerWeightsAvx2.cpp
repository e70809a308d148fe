// AVX2 form of the layer weights: four double-precision exponentials at a time.
#include <immintrin.h>

#include "didod/core/scattering/LayerWeights.h"
#include "didod/core/simd/LibmVector.h"

namespace hv::didod {

HV_SIMD_AVX2 void detail::layerWeights8Avx2(
    float out[8], float const tau[8], float const w[8], double add, double mul)
{
    __m256d vadd = _mm256_set1_pd(add), vmul = _mm256_set1_pd(mul);
    __m128 one = _mm_set1_ps(1.0f);
    for (int h = 0; h < 8; h += 4) {
        __m256d t = _mm256_cvtps_pd(_mm_loadu_ps(tau + h));
        __m256d e = _ZGVdN4v_exp(_mm256_sub_pd(_mm256_setzero_pd(), t));
        __m256d ww = _mm256_cvtps_pd(_mm_loadu_ps(w + h));
        __m256d r = _mm256_mul_pd(_mm256_mul_pd(ww, _mm256_add_pd(e, vadd)), vmul);
        // A NaN product stays NaN, as with the scalar std::min(x, 1) (min answers its second operand).
        __m128 f = _mm256_cvtpd_ps(r);
        _mm_storeu_ps(out + h, _mm_min_ps(one, f));
    }
}

} // namespace hv::didod
