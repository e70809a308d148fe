// The tangent generator's corner pass, eight triangles per step. Every lane does the scalar pass's
// operations in its order (the library fuses no multiply-adds), so both give the same bits.
#include <immintrin.h>

#include <cmath>

#include "didod/core/simd/Simd.h"
#include "didod/core/tangentspace/TriangleBatch.h"

namespace hv::didod::tangentspace {

namespace {

struct V3 {
    __m256 x, y, z;
};

HV_SIMD_AVX2 inline __m256 dot3(const V3& a, const V3& b)
{
    return _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(a.x, b.x), _mm256_mul_ps(a.y, b.y)), _mm256_mul_ps(a.z, b.z));
}

HV_SIMD_AVX2 inline V3 sub3(const V3& a, const V3& b)
{
    return {_mm256_sub_ps(a.x, b.x), _mm256_sub_ps(a.y, b.y), _mm256_sub_ps(a.z, b.z)};
}

HV_SIMD_AVX2 inline V3 scale3(const V3& a, __m256 s)
{
    return {_mm256_mul_ps(a.x, s), _mm256_mul_ps(a.y, s), _mm256_mul_ps(a.z, s)};
}

HV_SIMD_AVX2 inline V3 select3(__m256 mask, const V3& a)
{
    return {_mm256_and_ps(mask, a.x), _mm256_and_ps(mask, a.y), _mm256_and_ps(mask, a.z)};
}

// Correctly rounded in each lane, as rsqrtRefined.
HV_SIMD_AVX2 inline __m256 rsqrtRefined8(__m256 x)
{
    return _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(x));
}

// Lanes holding a value above 1e-30 and finite.
HV_SIMD_AVX2 inline __m256 usableSquare(__m256 s)
{
    return _mm256_and_ps(_mm256_cmp_ps(s, _mm256_set1_ps(1e-30f), _CMP_GT_OQ),
        _mm256_cmp_ps(s, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
}

HV_SIMD_AVX2 inline V3 load3(const float* x, const float* y, const float* z, int i)
{
    return {_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i), _mm256_loadu_ps(z + i)};
}

} // namespace

HV_SIMD_AVX2 void cornerPassAvx2(TriangleBatch& b)
{
    const int lanes = (b.count + 7) & ~7;
    for (int k = 0; k < 3; ++k)
        for (int i = b.count; i < lanes; ++i)
            b.px[k][i] = b.py[k][i] = b.pz[k][i] = b.u[k][i] = b.v[k][i] = b.nx[k][i] = b.ny[k][i]
                = b.nz[k][i] = 0;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    for (int i = 0; i < lanes; i += 8) {
        const V3 p[3] = {load3(b.px[0], b.py[0], b.pz[0], i), load3(b.px[1], b.py[1], b.pz[1], i),
            load3(b.px[2], b.py[2], b.pz[2], i)};
        const __m256 u0 = _mm256_loadu_ps(b.u[0] + i), v0 = _mm256_loadu_ps(b.v[0] + i);
        const V3 e1 = sub3(p[1], p[0]), e2 = sub3(p[2], p[0]);
        const __m256 du1 = _mm256_sub_ps(_mm256_loadu_ps(b.u[1] + i), u0);
        const __m256 dv1 = _mm256_sub_ps(_mm256_loadu_ps(b.v[1] + i), v0);
        const __m256 du2 = _mm256_sub_ps(_mm256_loadu_ps(b.u[2] + i), u0);
        const __m256 dv2 = _mm256_sub_ps(_mm256_loadu_ps(b.v[2] + i), v0);
        const __m256 area = _mm256_sub_ps(_mm256_mul_ps(du1, dv2), _mm256_mul_ps(du2, dv1));
        const int keptBits = _mm256_movemask_ps(_mm256_cmp_ps(area, zero, _CMP_NLT_UQ));
        for (int j = 0; j < 8; ++j) b.kept[i + j] = uint8_t((keptBits >> j) & 1);
        const __m256 absArea = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), area);
        const __m256 usable = _mm256_and_ps(_mm256_cmp_ps(area, zero, _CMP_NEQ_UQ),
            _mm256_cmp_ps(absArea, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
        const V3 tangent
            = select3(usable, scale3(sub3(scale3(e1, dv2), scale3(e2, dv1)), _mm256_div_ps(one, area)));
        for (int k = 0; k < 3; ++k) {
            // The tangent projected on the corner normal, normalised.
            const V3 n = load3(b.nx[k], b.ny[k], b.nz[k], i);
            const V3 w = sub3(tangent, scale3(n, dot3(n, tangent)));
            const __m256 s = dot3(w, w);
            const V3 unit = select3(usableSquare(s), scale3(w, rsqrtRefined8(s)));
            // The corner angle: acos by a cubic times sqrt(1 - |c|), mirrored for negative c.
            const V3 a = sub3(p[(k + 1) % 3], p[k]), c = sub3(p[(k + 2) % 3], p[k]);
            const __m256 l = _mm256_mul_ps(dot3(a, a), dot3(c, c));
            const __m256 cosine = _mm256_min_ps(
                _mm256_max_ps(_mm256_mul_ps(dot3(a, c), rsqrtRefined8(l)), _mm256_set1_ps(-1.0f)), one);
            const __m256 x = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), cosine);
            __m256 poly
                = _mm256_sub_ps(_mm256_set1_ps(0.0742610f), _mm256_mul_ps(_mm256_set1_ps(0.0187293f), x));
            poly = _mm256_add_ps(_mm256_set1_ps(-0.2121144f), _mm256_mul_ps(x, poly));
            poly = _mm256_add_ps(_mm256_set1_ps(1.5707288f), _mm256_mul_ps(x, poly));
            const __m256 r = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_sub_ps(one, x)), poly);
            const __m256 angle = _mm256_blendv_ps(
                r, _mm256_sub_ps(_mm256_set1_ps(3.14159265f), r), _mm256_cmp_ps(cosine, zero, _CMP_LT_OQ));
            const __m256 weight = _mm256_and_ps(usableSquare(l), angle);
            _mm256_storeu_ps(b.tx[k] + i, unit.x);
            _mm256_storeu_ps(b.ty[k] + i, unit.y);
            _mm256_storeu_ps(b.tz[k] + i, unit.z);
            _mm256_storeu_ps(b.weight[k] + i, weight);
            const V3 weighted = scale3(unit, weight);
            _mm256_storeu_ps(b.sx[k] + i, weighted.x);
            _mm256_storeu_ps(b.sy[k] + i, weighted.y);
            _mm256_storeu_ps(b.sz[k] + i, weighted.z);
        }
    }
}

} // namespace hv::didod::tangentspace
