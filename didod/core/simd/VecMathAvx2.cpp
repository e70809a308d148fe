#include "didod/core/simd/VecMathAvx2.h"

namespace hv::didod::simd {

HV_SIMD_AVX2 void cos8Avx2(float const* x, float* out) { _mm256_storeu_ps(out, cosAvx2(_mm256_loadu_ps(x))); }

HV_SIMD_AVX2 void cos4Avx2(double const* x, double* out)
{
    _mm256_storeu_pd(out, cosAvx2(_mm256_loadu_pd(x)));
}

} // namespace hv::didod::simd
