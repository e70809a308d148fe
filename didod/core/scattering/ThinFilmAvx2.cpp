// AVX2 form of the thin-film reflectance: the formulas of ThinFilm.cpp, eight wavelengths at once,
// with refined reciprocals in place of divisions; the base's terms are shared with the scalar form.
#include <immintrin.h>

#include "didod/core/scattering/ThinFilm.h"
#include "didod/core/simd/Avx2Ops.h"
#include "didod/core/simd/VecMathAvx2.h"

namespace hv::didod::detail {

using namespace simd::avx2;

namespace {

HV_SIMD_AVX2 inline __m256 airy(__m256 r12, __m256 r23, __m256 c)
{
    __m256 one = set(1.0f);
    __m256 r123 = mul(r12, r23);
    __m256 root = sqrt0(r123);
    __m256 t = sub(one, r12);
    __m256 rs = mul(mul(mul(t, t), r23), rcpNewton(_mm256_max_ps(sub(one, r123), set(1e-30f))));
    __m256 twoRootC = mul(mul(set(2.0f), root), c);
    __m256 s = mul(sub(mul(root, c), r123), rcpNewton(sub(add(one, r123), twoRootC)));
    return add(add(r12, rs), mul(mul(set(2.0f), sub(add(rs, r12), one)), s));
}

HV_SIMD_AVX2 inline __m256 clampCos(__m256 c)
{
    return _mm256_min_ps(_mm256_max_ps(c, set(-0.999999f)), set(0.999999f));
}

} // namespace

HV_SIMD_AVX2 void fresnelThinFilm8Avx2(float out[8], float const eta[8], float const n[8], float const* k,
    float const wavelengths[8], float cosine, float filmThickness, float filmIor)
{
    __m256 one = set(1.0f);
    __m256 e1 = _mm256_loadu_ps(eta), ef = set(filmIor), c1 = set(cosine);
    __m256 e = _mm256_div_ps(e1, ef); // exact, as the film cosine is ill-conditioned near its critical angle
    __m256 sin2f = mul(mul(e, e), sub(one, mul(c1, c1)));
    __m256 tir = _mm256_cmp_ps(sin2f, one, _CMP_GT_OQ);
    __m256 cf = _mm256_blendv_ps(sqrt0(sub(one, sin2f)), _mm256_setzero_ps(), tir);
    __m256 a = mul(e1, c1), b = mul(ef, cf);
    __m256 s = mul(sub(a, b), rcpNewton(add(a, b)));
    __m256 a2 = mul(e1, cf), b2 = mul(ef, c1);
    __m256 p = mul(sub(a2, b2), rcpNewton(add(a2, b2)));
    __m256 r12s = _mm256_blendv_ps(_mm256_min_ps(mul(s, s), one), one, tir);
    __m256 r12p = _mm256_blendv_ps(_mm256_min_ps(mul(p, p), one), one, tir);
    __m256 same = _mm256_cmp_ps(e1, ef, _CMP_EQ_OQ);
    r12s = _mm256_blendv_ps(r12s, _mm256_setzero_ps(), same);
    r12p = _mm256_blendv_ps(r12p, _mm256_setzero_ps(), same);

    alignas(32) float cosFilm[8];
    _mm256_store_ps(cosFilm, cf);
    ThinFilmTerms t;
    thinFilmTerms(t, cosine, eta, cosFilm, filmIor, n, k);

    __m256 delta = mul(
        mul(mul(mul(set(12.566371f), set(filmThickness)), ef), cf), rcpNewton(_mm256_loadu_ps(wavelengths)));
    __m256 pi = set(3.1415927f);
    __m256 phiS = add(add(delta, _mm256_loadu_ps(t.phase23s)), sub(pi, _mm256_loadu_ps(t.phase12s)));
    __m256 phiP = add(add(delta, _mm256_loadu_ps(t.phase23p)), sub(pi, _mm256_loadu_ps(t.phase12p)));
    __m256 cs = clampCos(simd::cosAvx2(phiS)), cp = clampCos(simd::cosAvx2(phiP));
    __m256 sum = add(airy(r12s, _mm256_loadu_ps(t.r23s), cs), airy(r12p, _mm256_loadu_ps(t.r23p), cp));
    sum = _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), set(2.0f));
    _mm256_storeu_ps(out, mul(set(0.5f), sum));
}

} // namespace hv::didod::detail
