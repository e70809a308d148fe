// AVX2 forms of the 8-wide Fresnel members: the formulas of Fresnel.cpp, with divisions as an
// approximate reciprocal refined by one Newton step and exact square roots of clamped radicands.
#include <immintrin.h>

#include "didod/core/scattering/Fresnel.h"
#include "didod/core/simd/Avx2Ops.h"

namespace hv::didod::detail {

using namespace simd::avx2;

HV_SIMD_AVX2 void conductorNormalReflectance8Avx2(float out[8], float const n[8], float const k[8])
{
    __m256 vn = _mm256_loadu_ps(n), vk = _mm256_loadu_ps(k);
    __m256 s = add(add(mul(vn, vn), mul(vk, vk)), set(1.0f));
    __m256 t = mul(set(2.0f), vn);
    _mm256_storeu_ps(out, mul(sub(s, t), rcpNewton(add(s, t))));
}

namespace {

struct DielectricLanes {
    __m256 rs, rp, ct, tir, equal;
};

HV_SIMD_AVX2 inline DielectricLanes dielectricLanes(float const etaI[8], float const etaT[8], float cosI)
{
    __m256 ei = _mm256_loadu_ps(etaI), et = _mm256_loadu_ps(etaT), c = set(cosI);
    // Exact: the transmitted cosine is ill-conditioned near the critical angle.
    __m256 eta = _mm256_div_ps(ei, et);
    __m256 sin2t = mul(sub(set(1.0f), mul(c, c)), mul(eta, eta));
    DielectricLanes l;
    l.tir = _mm256_cmp_ps(sin2t, set(1.0f), _CMP_GT_OQ);
    l.equal = _mm256_cmp_ps(ei, et, _CMP_EQ_OQ);
    l.ct = sqrt0(sub(set(1.0f), sin2t));
    __m256 a = mul(ei, c), b = mul(et, l.ct);
    __m256 s = mul(sub(a, b), rcpNewton(add(a, b)));
    __m256 a2 = mul(ei, l.ct), b2 = mul(et, c);
    __m256 p = mul(sub(a2, b2), rcpNewton(add(a2, b2)));
    l.rs = mul(s, s);
    l.rp = mul(p, p);
    return l;
}

struct ConductorLanes {
    __m256 rs, rp, degenerate;
};

HV_SIMD_AVX2 inline ConductorLanes conductorLanes(__m256 c, __m256 ei, __m256 n, __m256 k)
{
    __m256 c2 = mul(c, c);
    __m256 s2 = sub(set(1.0f), c2);
    __m256 e2 = mul(ei, ei);
    __m256 t0 = sub(sub(mul(n, n), mul(k, k)), mul(e2, s2));
    __m256 S = sqrt0(add(mul(t0, t0), mul(set(4.0f), mul(mul(n, n), mul(k, k)))));
    __m256 tS = add(t0, S);
    ConductorLanes l;
    l.degenerate = _mm256_cmp_ps(tS, _mm256_setzero_ps(), _CMP_NGT_UQ);
    __m256 ie2 = rcpNewton(e2);
    __m256 a = sqrt0(mul(tS, mul(set(0.5f), ie2)));
    __m256 ab = mul(S, ie2);
    __m256 twoAc = mul(mul(set(2.0f), a), c);
    __m256 base = add(c2, ab);
    l.rs = mul(sub(base, twoAc), rcpNewton(add(base, twoAc)));
    __m256 q = mul(ab, c2), w = mul(twoAc, s2), s4 = mul(s2, s2);
    l.rp = mul(l.rs, mul(add(sub(q, w), s4), rcpNewton(add(add(q, w), s4))));
    return l;
}

} // namespace

HV_SIMD_AVX2 void fresnelDielectric8Avx2(float out[8], float const etaI[8], float const etaT[8], float cosI)
{
    DielectricLanes l = dielectricLanes(etaI, etaT, cosI);
    __m256 r = _mm256_min_ps(mul(set(0.5f), add(l.rs, l.rp)), set(1.0f));
    r = _mm256_blendv_ps(r, set(1.0f), l.tir);
    r = _mm256_blendv_ps(r, _mm256_setzero_ps(), l.equal);
    _mm256_storeu_ps(out, r);
}

HV_SIMD_AVX2 void fresnelDielectricSP8Avx2(
    float rs[8], float rp[8], float cosT[8], float const etaI[8], float const etaT[8], float cosI)
{
    DielectricLanes l = dielectricLanes(etaI, etaT, cosI);
    __m256 one = set(1.0f), zero = _mm256_setzero_ps();
    __m256 s = _mm256_blendv_ps(_mm256_min_ps(l.rs, one), one, l.tir);
    __m256 p = _mm256_blendv_ps(_mm256_min_ps(l.rp, one), one, l.tir);
    __m256 t = _mm256_blendv_ps(l.ct, zero, l.tir);
    _mm256_storeu_ps(rs, _mm256_blendv_ps(s, zero, l.equal));
    _mm256_storeu_ps(rp, _mm256_blendv_ps(p, zero, l.equal));
    _mm256_storeu_ps(cosT, _mm256_blendv_ps(t, set(cosI), l.equal));
}

HV_SIMD_AVX2 void fresnelConductor8Avx2(
    float out[8], float const etaI[8], float const n[8], float const k[8], float cosI)
{
    ConductorLanes l
        = conductorLanes(set(cosI), _mm256_loadu_ps(etaI), _mm256_loadu_ps(n), _mm256_loadu_ps(k));
    __m256 r = _mm256_min_ps(_mm256_max_ps(mul(set(0.5f), add(l.rs, l.rp)), _mm256_setzero_ps()), set(1.0f));
    _mm256_storeu_ps(out, _mm256_blendv_ps(r, set(1.0f), l.degenerate));
}

HV_SIMD_AVX2 void fresnelConductorSP8PerCosAvx2(
    float rs[8], float rp[8], float const cosI[8], float const etaI[8], float const n[8], float const k[8])
{
    ConductorLanes l = conductorLanes(
        _mm256_loadu_ps(cosI), _mm256_loadu_ps(etaI), _mm256_loadu_ps(n), _mm256_loadu_ps(k));
    __m256 zero = _mm256_setzero_ps(), one = set(1.0f);
    _mm256_storeu_ps(rs, _mm256_blendv_ps(_mm256_max_ps(l.rs, zero), one, l.degenerate));
    _mm256_storeu_ps(rp, _mm256_blendv_ps(_mm256_max_ps(l.rp, zero), one, l.degenerate));
}

} // namespace hv::didod::detail
