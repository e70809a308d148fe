// AVX2 forms of the 8-sample RGB conversions; the same formulas as the scalar forms.
#include <immintrin.h>

#include "didod/core/simd/Simd.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod::detail {

namespace {
// B t[b] + R t[r] + G t[g] at the 8 bins, added in that order.
HV_SIMD_AVX2 inline __m256 combine(uint32_t const bins[8], float3 c, float const* tb, float const* tr,
                                   float const* tg) {
  __m256i idx = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(bins));
  __m256 vb = _mm256_mul_ps(_mm256_set1_ps(c.z), _mm256_i32gather_ps(tb, idx, 4));
  __m256 vr = _mm256_mul_ps(_mm256_set1_ps(c.x), _mm256_i32gather_ps(tr, idx, 4));
  __m256 vg = _mm256_mul_ps(_mm256_set1_ps(c.y), _mm256_i32gather_ps(tg, idx, 4));
  return _mm256_add_ps(_mm256_add_ps(vb, vr), vg);
}
}  // namespace

HV_SIMD_AVX2 void reflectanceSamplesAvx2(float out[8], uint32_t const bins[8], float3 c) {
  auto const& t = spectralBasisTable().rows;
  __m256 v = combine(bins, c, t[0], t[2], t[1]);
  // max(v, 0) then min(., 1), NaN-free order as in the scalar clamp.
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  _mm256_storeu_ps(out, v);
}

HV_SIMD_AVX2 void illuminantSamplesAvx2(float out[8], uint32_t const bins[8], float3 c) {
  auto const& t = spectralBasisTable().rows;
  _mm256_storeu_ps(out, _mm256_max_ps(combine(bins, c, t[3], t[5], t[4]), _mm256_setzero_ps()));
}

}  // namespace hv::didod::detail
