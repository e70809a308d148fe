// Eight pixels at a time, the operations of the scalar forms in their order (no fused step).
#include <cstdint>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/qsi/QuickRows.h"
#include "didod/core/simd/Avx2Ops.h"

namespace hv::didod::qsi::detail {

using namespace simd::avx2;

namespace {

// The pair sums (v[2k] + v[2k + 1]) of sixteen floats, in pixel order.
HV_SIMD_AVX2 inline __m256 pairSums(float const* v)
{
    __m256 const h = _mm256_hadd_ps(_mm256_loadu_ps(v), _mm256_loadu_ps(v + 8));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(h), 0xD8));
}

} // namespace

HV_SIMD_AVX2 size_t quickTransferRowAvx2(
    float3 const* colour, QuickLuminanceRow luminance, float scale, float3* out, size_t n)
{
    size_t const blocks = n & ~size_t(7);
    __m256 const s = set(scale), quarter = set(0.25f), tiny = set(1e-24f);
    float const* top = luminance.top;
    float const* bottom = luminance.cellBottom;
    for (size_t i = 0; i < blocks; i += 8) {
        Triples const c = loadTriples(&colour[i].x);
        __m256 const l = bottom ? mul(add(pairSums(bottom + 2 * i), pairSums(top + 2 * i)), quarter)
                                : _mm256_loadu_ps(top + i);
        __m256 const f = _mm256_div_ps(mul(s, l), c.y);
        __m256 const scaled = _mm256_cmp_ps(c.y, tiny, _CMP_GT_OQ);
        storeTriples(&out[i].x,
            {_mm256_blendv_ps(c.x, mul(c.x, f), scaled), _mm256_blendv_ps(c.y, mul(c.y, f), scaled),
                _mm256_blendv_ps(c.z, mul(c.z, f), scaled)});
    }
    return blocks;
}

HV_SIMD_AVX2 void quickDisplayRowAvx2(float3 const* in, float3* out, size_t n, size_t& first, size_t& end)
{
    // Pixel addresses repeat their alignment every eight pixels (96 bytes): after the first aligned
    // pixel every block of eight is three aligned vectors.
    size_t head = 0;
    while (head < 8 && (reinterpret_cast<uintptr_t>(out + head) & 31) != 0) ++head;
    first = end = n;
    if (head == 8 || head >= n) return;
    first = head;
    end = head + ((n - head) & ~size_t(7));
    __m256 const one = set(1.0f), zero = _mm256_setzero_ps();
    // clampUnit: (1 < v ? 1 : v), then (v > 0 ? v : 0); min/max answer their second operand on NaN.
    auto clamp = [&](__m256 v) HV_SIMD_AVX2 { return _mm256_max_ps(_mm256_min_ps(one, v), zero); };
    for (size_t i = first; i < end; i += 8) {
        Triples const rgb = transform3(kXyzToLinearSrgb, loadTriples(&in[i].x));
        Triples const c {clamp(rgb.x), clamp(rgb.y), clamp(rgb.z)};
        float* const p = &out[i].x;
        _mm256_stream_ps(p, triplesVector0(c));
        _mm256_stream_ps(p + 8, triplesVector1(c));
        _mm256_stream_ps(p + 16, triplesVector2(c));
    }
    // The streaming stores are ordered before whatever the caller writes next (its hand-back).
    _mm_sfence();
}

} // namespace hv::didod::qsi::detail
