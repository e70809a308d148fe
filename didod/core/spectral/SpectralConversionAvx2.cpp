// AVX2 forms of the 8-sample RGB conversions; the same formulas as the scalar forms.
#include <immintrin.h>

#include "didod/core/simd/Simd.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod::detail {

namespace {
// B t[b] + R t[r] + G t[g] at the 8 bins, added in that order.
HV_SIMD_AVX2 inline __m256 combine(
    uint32_t const bins[8], float3 c, float const* tb, float const* tr, float const* tg)
{
    __m256i idx = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(bins));
    __m256 vb = _mm256_mul_ps(_mm256_set1_ps(c.z), _mm256_i32gather_ps(tb, idx, 4));
    __m256 vr = _mm256_mul_ps(_mm256_set1_ps(c.x), _mm256_i32gather_ps(tr, idx, 4));
    __m256 vg = _mm256_mul_ps(_mm256_set1_ps(c.y), _mm256_i32gather_ps(tg, idx, 4));
    return _mm256_add_ps(_mm256_add_ps(vb, vr), vg);
}
} // namespace

HV_SIMD_AVX2 void reflectanceSamplesAvx2(float out[8], uint32_t const bins[8], float3 c)
{
    auto const& t = spectralBasisTable().rows;
    __m256 v = combine(bins, c, t[0], t[2], t[1]);
    // max(v, 0) then min(., 1), NaN-free order as in the scalar clamp.
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    _mm256_storeu_ps(out, v);
}

HV_SIMD_AVX2 void illuminantSamplesAvx2(float out[8], uint32_t const bins[8], float3 c)
{
    auto const& t = spectralBasisTable().rows;
    _mm256_storeu_ps(out, _mm256_max_ps(combine(bins, c, t[3], t[5], t[4]), _mm256_setzero_ps()));
}

HV_SIMD_AVX2 void reflectanceSpectrumAvx2(float* out, float3 c)
{
    auto const& t = spectralBasisTable().rows;
    __m256 r = _mm256_set1_ps(c.x), g = _mm256_set1_ps(c.y), b = _mm256_set1_ps(c.z);
    for (int i = 0; i < 256; i += 8) {
        __m256 rg = _mm256_add_ps(
            _mm256_mul_ps(r, _mm256_loadu_ps(t[2] + i)), _mm256_mul_ps(g, _mm256_loadu_ps(t[1] + i)));
        __m256 v = _mm256_add_ps(_mm256_mul_ps(b, _mm256_loadu_ps(t[0] + i)), rg);
        _mm256_storeu_ps(out + i, _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)));
    }
}

HV_SIMD_AVX2 void illuminantSpectrumAvx2(float* out, float3 c)
{
    auto const& t = spectralBasisTable().rows;
    __m256 r = _mm256_set1_ps(c.x), g = _mm256_set1_ps(c.y), b = _mm256_set1_ps(c.z);
    for (int i = 0; i < 256; i += 8) {
        __m256 rg = _mm256_add_ps(
            _mm256_mul_ps(r, _mm256_loadu_ps(t[5] + i)), _mm256_mul_ps(g, _mm256_loadu_ps(t[4] + i)));
        __m256 v = _mm256_add_ps(_mm256_mul_ps(b, _mm256_loadu_ps(t[3] + i)), rg);
        _mm256_storeu_ps(out + i, _mm256_max_ps(v, _mm256_setzero_ps()));
    }
}

// The artist-friendly metallic Fresnel mapping, 8 lanes; the same operations as the scalar form.
HV_SIMD_AVX2 void metalIorAvx2(float* outN, float* outK, float const* reflectivity)
{
    auto const& t = spectralBasisTable().rows;
    __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(), two = _mm256_set1_ps(2.0f);
    for (int i = 0; i < 256; i += 8) {
        __m256 g = _mm256_add_ps(
            _mm256_add_ps(_mm256_loadu_ps(t[0] + i), _mm256_loadu_ps(t[1] + i)), _mm256_loadu_ps(t[2] + i));
        g = _mm256_min_ps(_mm256_max_ps(g, zero), one);
        __m256 r = _mm256_min_ps(_mm256_loadu_ps(reflectivity + i), _mm256_set1_ps(0.999f));
        __m256 sr = _mm256_sqrt_ps(r);
        __m256 omr = _mm256_sub_ps(one, r), opr = _mm256_add_ps(one, r);
        __m256 n = _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(g, omr), opr),
            _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(one, g),
                              _mm256_add_ps(_mm256_add_ps(one, _mm256_mul_ps(two, sr)), r)),
                omr));
        __m256 np1 = _mm256_add_ps(n, one), nm1 = _mm256_sub_ps(n, one);
        __m256 k2 = _mm256_div_ps(
            _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(r, np1), np1), _mm256_mul_ps(nm1, nm1)), omr);
        __m256 k
            = _mm256_and_ps(_mm256_sqrt_ps(_mm256_max_ps(k2, zero)), _mm256_cmp_ps(k2, zero, _CMP_GT_OQ));
        _mm256_storeu_ps(outN + i, n);
        _mm256_storeu_ps(outK + i, k);
    }
}

} // namespace hv::didod::detail
