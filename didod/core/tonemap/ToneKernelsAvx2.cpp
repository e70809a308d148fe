// Eight pixels at a time, with the scalar formulas' operations in their order (fused only where the
// scalar code calls std::fma), so each pixel gets the bits apply gives it.
#include <cmath>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/simd/Avx2Ops.h"
#include "didod/core/tonemap/FalseColor.h"
#include "didod/core/tonemap/ToneKernels.h"
#include "didod/core/tonemap/Tonemapping.h"

namespace hv::didod::tone {

namespace {

using namespace simd::avx2;

// curveInput eight at a time (a NaN passes, as through std::clamp).
HV_SIMD_AVX2 inline __m256 curveInput8(__m256 v)
{
    return _mm256_min_ps(set(kCurveInputLimit), _mm256_max_ps(set(-kCurveInputLimit), v));
}

HV_SIMD_AVX2 inline __m256 acesFit8(__m256 v)
{
    v = curveInput8(v);
    const __m256 num = sub(mul(v, add(v, set(0.0245786f))), set(0.000090537f));
    const __m256 den = add(mul(v, add(mul(set(0.983729f), v), set(0.4329510f))), set(0.238081f));
    return _mm256_div_ps(num, den);
}

// std::max(a, 0.0f): a unless a < 0, so NaN and -0 pass through.
HV_SIMD_AVX2 inline __m256 maxZero(__m256 a) { return _mm256_max_ps(_mm256_setzero_ps(), a); }

HV_SIMD_AVX2 inline __m256 select(__m256 mask, __m256 ifTrue, __m256 ifFalse)
{
    return _mm256_blendv_ps(ifFalse, ifTrue, mask);
}

// Pixels in whole blocks of eight.
inline size_t blocks(size_t count) { return count & ~size_t(7); }

} // namespace

HV_SIMD_AVX2 size_t reinhardRowAvx2(Reinhard const& t, float3 const* in, float3* out, size_t count)
{
    const __m256 s = set(t.exposure), burn = set(t.burn), one = set(1.0f);
    const size_t n = blocks(count);
    for (size_t i = 0; i < n; i += 8) {
        const Triples c = loadTriples(&in[i].x);
        const __m256 l = mul(s, c.y);
        const __m256 f = _mm256_div_ps(_mm256_fmadd_ps(burn, l, one), add(one, l));
        const __m256 fs = mul(f, s);
        storeTriples(&out[i].x, {mul(fs, c.x), mul(f, l), mul(fs, c.z)});
    }
    return n;
}

HV_SIMD_AVX2 size_t aces2RowAvx2(Aces2 const& t, float3 const* in, float3* out, size_t count)
{
    const __m256 s = set(t.exposure);
    const size_t n = blocks(count);
    for (size_t i = 0; i < n; i += 8) {
        const Triples c = loadTriples(&in[i].x);
        const Triples a
            = transform3(kAcesInput, transform3(kXyzToLinearSrgb, {mul(s, c.x), mul(s, c.y), mul(s, c.z)}));
        const Triples f {acesFit8(a.x), acesFit8(a.y), acesFit8(a.z)};
        storeTriples(&out[i].x, transform3(kLinearSrgbToXyz, transform3(kAcesOutput, f)));
    }
    return n;
}

HV_SIMD_AVX2 size_t filmicHableRowAvx2(FilmicHable const& t, float3 const* in, float3* out, size_t count)
{
    const float cbS = t.linearAngle * t.linearStrength, deS = t.toeStrength * t.toeNumerator;
    const float dfS = t.toeStrength * t.toeDenominator, efS = t.toeNumerator / t.toeDenominator;
    const __m256 a = set(t.shoulderStrength), b = set(t.linearStrength), cb = set(cbS), de = set(deS);
    const __m256 df = set(dfS), ef = set(efS), exposure = set(t.exposure), white = set(t.whiteScale);
    auto curve = [&](__m256 x) HV_SIMD_AVX2 {
        x = curveInput8(x);
        const __m256 num = add(mul(x, add(mul(a, x), cb)), de);
        const __m256 den = add(mul(x, add(mul(a, x), b)), df);
        return sub(_mm256_div_ps(num, den), ef);
    };
    const size_t n = blocks(count);
    for (size_t i = 0; i < n; i += 8) {
        const Triples rgb = transform3(kXyzToLinearSrgb, loadTriples(&in[i].x));
        const __m256 r = curve(maxZero(mul(exposure, rgb.x)));
        const __m256 g = curve(maxZero(mul(exposure, rgb.y)));
        const __m256 bl = curve(maxZero(mul(exposure, rgb.z)));
        storeTriples(&out[i].x, transform3(kLinearSrgbToXyz, {mul(r, white), mul(g, white), mul(bl, white)}));
    }
    return n;
}

HV_SIMD_AVX2 size_t falseColorRowAvx2(FalseColor const& t, float3 const* in, float3* out, size_t count)
{
    const float3 blue = hsvToRgb({240.0f, 1.0f, 1.0f});
    const bool plain = t.gamma == 1.0f;
    const __m256 exposure = set(t.exposure), zero = _mm256_setzero_ps(), one = set(1.0f), two = set(2.0f);
    const size_t n = blocks(count);
    for (size_t i = 0; i < n; i += 8) {
        const Triples c = loadTriples(&in[i].x);
        __m256 b = mul(c.y, exposure);
        if (!plain) {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, b);
            for (float& v : lanes) v = std::pow(v, t.gamma);
            b = _mm256_load_ps(lanes);
        }
        // Below 0.1: black rising to blue.
        const __m256 v = maxZero(mul(set(10.0f), b));
        const Triples low {mul(set(blue.x), v), mul(set(blue.y), v), mul(set(blue.z), v)};
        // The hue: from the ramp below 1, else from the capped level (NaN counts as 2).
        const __m256 tt = mul(sub(b, set(0.1f)), set(1.1111112f));
        const __m256 hMid = _mm256_fmadd_ps(set(240.0f), sub(one, tt), mul(set(60.0f), tt));
        const __m256 hHigh = mul(set(60.0f), sub(two, _mm256_min_ps(b, two)));
        const __m256 h = select(_mm256_cmp_ps(b, one, _CMP_LT_OQ), hMid, hHigh);
        // Full saturation and value: x = 1 - |fmod(h / 60, 2) - 1|, the fmod exact by truncation.
        const __m256 q = mul(h, set(0.016666668f));
        const __m256 r
            = sub(q, mul(two, _mm256_round_ps(mul(q, set(0.5f)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)));
        const __m256 d = sub(r, one);
        const __m256 x = add(mul(sub(one, _mm256_andnot_ps(set(-0.0f), d)), one), zero);
        auto sector = [&](float lo, float hi) HV_SIMD_AVX2 {
            return _mm256_and_ps(
                _mm256_cmp_ps(h, set(lo), _CMP_GE_OQ), _mm256_cmp_ps(h, set(hi), _CMP_LT_OQ));
        };
        // Sectors of 60 degrees; outside [0, 300) the last one's (v, m, x).
        Triples hue {one, zero, x};
        const __m256 s0 = sector(0, 60), s1 = sector(60, 120), s2 = sector(120, 180), s3 = sector(180, 240),
                     s4 = sector(240, 300);
        hue.x = select(s0, one, select(s1, x, select(s2, zero, select(s3, zero, select(s4, x, hue.x)))));
        hue.y = select(s0, x, select(s1, one, select(s2, one, select(s3, x, select(s4, zero, hue.y)))));
        hue.z = select(s0, zero, select(s1, zero, select(s2, x, select(s3, one, select(s4, one, hue.z)))));
        const __m256 isLow = _mm256_cmp_ps(b, set(0.1f), _CMP_LT_OQ);
        const Triples rgb {
            select(isLow, low.x, hue.x), select(isLow, low.y, hue.y), select(isLow, low.z, hue.z)};
        storeTriples(&out[i].x, transform3(kLinearSrgbToXyz, rgb));
    }
    return n;
}

} // namespace hv::didod::tone
