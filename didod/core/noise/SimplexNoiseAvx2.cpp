// simplexNoise3 of four points at once. Every step mirrors the scalar function in
// SimplexNoise.cpp, in the same order and with the same roundings; its branches become masks.
#include <immintrin.h>

#include "didod/core/noise/SimplexNoise.h"
#include "didod/core/simd/Simd.h"

namespace hv::didod {

namespace {

HV_SIMD_AVX2 inline __m128 set(float v) { return _mm_set1_ps(v); }
HV_SIMD_AVX2 inline __m128i seti(int v) { return _mm_set1_epi32(v); }
HV_SIMD_AVX2 inline __m128 asFloat(__m128i m) { return _mm_castsi128_ps(m); }

// floor(v) as a wrapped lattice index, saturated as the scalar fastFloor is: the lower bound
// (which also takes NaN) is tested first.
HV_SIMD_AVX2 inline __m128i fastFloor4(__m128 v)
{
    const __m128i t = _mm_cvttps_epi32(v);
    const __m128 below = _mm_cmp_ps(_mm_cvtepi32_ps(t), v, _CMP_GT_OQ);
    __m128i r = _mm_add_epi32(t, _mm_castps_si128(below)); // i - 1 where float(i) > v
    r = _mm_blendv_epi8(
        r, seti(0x7fffffff), _mm_castps_si128(_mm_cmp_ps(v, set(2147483648.0f), _CMP_NLT_UQ)));
    return _mm_blendv_epi8(
        r, seti(int(0x80000000u)), _mm_castps_si128(_mm_cmp_ps(v, set(-2147483648.0f), _CMP_NGT_UQ)));
}

HV_SIMD_AVX2 inline __m128i hash4(const int32_t* table, __m128i n)
{
    return _mm_i32gather_epi32(table, _mm_and_si128(n, seti(255)), 4);
}

// The scalar grad3: u, v chosen by the hash's bits, each negated by bit 0 and bit 1.
HV_SIMD_AVX2 inline __m128 grad3x4(__m128i h, __m128 dx, __m128 dy, __m128 dz)
{
    h = _mm_and_si128(h, seti(15));
    const __m128i zero = _mm_setzero_si128();
    const __m128 u = _mm_blendv_ps(dy, dx, asFloat(_mm_cmpeq_epi32(_mm_and_si128(h, seti(8)), zero)));
    const __m128 vSecond
        = _mm_blendv_ps(dz, dx, asFloat(_mm_cmpeq_epi32(_mm_and_si128(h, seti(13)), seti(12))));
    const __m128 v = _mm_blendv_ps(vSecond, dy, asFloat(_mm_cmpeq_epi32(_mm_and_si128(h, seti(12)), zero)));
    const __m128 sign = set(-0.0f);
    const __m128 flipU = _mm_andnot_ps(asFloat(_mm_cmpeq_epi32(_mm_and_si128(h, seti(1)), zero)), sign);
    const __m128 flipV = _mm_andnot_ps(asFloat(_mm_cmpeq_epi32(_mm_and_si128(h, seti(2)), zero)), sign);
    return _mm_add_ps(_mm_xor_ps(u, flipU), _mm_xor_ps(v, flipV));
}

HV_SIMD_AVX2 inline __m128 corner4(__m128i h, __m128 dx, __m128 dy, __m128 dz)
{
    const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    __m128 t = _mm_sub_ps(set(0.6f), r);
    t = _mm_mul_ps(t, t);
    const __m128 value = _mm_mul_ps(_mm_mul_ps(t, t), grad3x4(h, dx, dy, dz));
    return _mm_andnot_ps(_mm_cmp_ps(r, set(0.6f), _CMP_GT_OQ), value);
}

HV_SIMD_AVX2 inline __m128 isFinite4(__m128 v)
{
    return _mm_cmp_ps(_mm_andnot_ps(set(-0.0f), v), set(3.4028234663852886e38f), _CMP_LE_OQ);
}

HV_SIMD_AVX2 void simplexNoise3x4Kernel(const float* px, const float* py, const float* pz, float* out)
{
    constexpr float F3 = 0.333333343f, G3 = 0.166666672f;
    const int32_t* perm = noisePermutationWide();
    const __m128 x = _mm_loadu_ps(px), y = _mm_loadu_ps(py), z = _mm_loadu_ps(pz);
    const __m128 finite = _mm_and_ps(_mm_and_ps(isFinite4(x), isFinite4(y)), isFinite4(z));
    const __m128 s = _mm_mul_ps(_mm_add_ps(_mm_add_ps(x, y), z), set(F3));
    const __m128i i = fastFloor4(_mm_add_ps(x, s)), j = fastFloor4(_mm_add_ps(y, s)),
                  k = fastFloor4(_mm_add_ps(z, s));
    // The lattice sum is exact in double; one rounding to float, as from the 64-bit integer.
    const __m256d sum
        = _mm256_add_pd(_mm256_add_pd(_mm256_cvtepi32_pd(i), _mm256_cvtepi32_pd(j)), _mm256_cvtepi32_pd(k));
    const __m128 ijk = _mm256_cvtpd_ps(sum);
    const __m128 x0 = _mm_fmadd_ps(ijk, set(G3), _mm_sub_ps(x, _mm_cvtepi32_ps(i)));
    const __m128 y0 = _mm_fmadd_ps(ijk, set(G3), _mm_sub_ps(y, _mm_cvtepi32_ps(j)));
    const __m128 z0 = _mm_fmadd_ps(ijk, set(G3), _mm_sub_ps(z, _mm_cvtepi32_ps(k)));
    // The scalar branches on x0 >= y0 (c1), y0 >= z0 (c2), x0 >= z0 (c3); its six cases:
    const __m128 c1 = _mm_cmp_ps(x0, y0, _CMP_GE_OQ), c2 = _mm_cmp_ps(y0, z0, _CMP_GE_OQ),
                 c3 = _mm_cmp_ps(x0, z0, _CMP_GE_OQ);
    const __m128 A = _mm_and_ps(c1, c2), B = _mm_and_ps(c1, _mm_andnot_ps(c2, c3));
    const __m128 all = asFloat(seti(-1));
    const __m128 notC1 = _mm_andnot_ps(c1, all), notC2 = _mm_andnot_ps(c2, all),
                 notC3 = _mm_andnot_ps(c3, all);
    const __m128 caseC = _mm_and_ps(c1, _mm_and_ps(notC2, notC3));
    // y0 < z0 and x0 < z0 of the other side: the negations of c2 and c3 (no NaN reaches here
    // from a finite point).
    const __m128 caseD = _mm_and_ps(notC1, notC2);
    const __m128 caseE = _mm_and_ps(notC1, _mm_and_ps(c2, notC3));
    const __m128 caseF = _mm_and_ps(notC1, _mm_and_ps(c2, c3));
    const auto bit = [](__m128 m) { return _mm_and_si128(_mm_castps_si128(m), seti(1)); };
    const __m128i i1 = bit(_mm_or_ps(A, B)), j1 = bit(_mm_or_ps(caseE, caseF)),
                  k1 = bit(_mm_or_ps(caseC, caseD));
    const __m128i i2 = bit(_mm_or_ps(_mm_or_ps(A, B), _mm_or_ps(caseC, caseF)));
    const __m128i j2 = bit(_mm_or_ps(_mm_or_ps(A, caseD), _mm_or_ps(caseE, caseF)));
    const __m128i k2 = bit(_mm_or_ps(_mm_or_ps(B, caseC), _mm_or_ps(caseD, caseE)));
    const __m128 x1 = _mm_add_ps(_mm_sub_ps(x0, _mm_cvtepi32_ps(i1)), set(G3));
    const __m128 y1 = _mm_add_ps(_mm_sub_ps(y0, _mm_cvtepi32_ps(j1)), set(G3));
    const __m128 z1 = _mm_add_ps(_mm_sub_ps(z0, _mm_cvtepi32_ps(k1)), set(G3));
    const __m128 x2 = _mm_add_ps(_mm_sub_ps(x0, _mm_cvtepi32_ps(i2)), set(F3));
    const __m128 y2 = _mm_add_ps(_mm_sub_ps(y0, _mm_cvtepi32_ps(j2)), set(F3));
    const __m128 z2 = _mm_add_ps(_mm_sub_ps(z0, _mm_cvtepi32_ps(k2)), set(F3));
    const __m128 x3 = _mm_sub_ps(x0, set(0.5f)), y3 = _mm_sub_ps(y0, set(0.5f)),
                 z3 = _mm_sub_ps(z0, set(0.5f));
    const auto h = [&](__m128i a, __m128i b, __m128i c) {
        const __m128i hk = hash4(perm, _mm_add_epi32(k, c));
        const __m128i hj = hash4(perm, _mm_add_epi32(_mm_add_epi32(j, b), hk));
        return hash4(perm, _mm_add_epi32(_mm_add_epi32(i, a), hj));
    };
    const __m128i zero = _mm_setzero_si128(), one = seti(1);
    const __m128 n0 = corner4(h(zero, zero, zero), x0, y0, z0);
    const __m128 n1 = corner4(h(i1, j1, k1), x1, y1, z1);
    const __m128 n2 = corner4(h(i2, j2, k2), x2, y2, z2);
    const __m128 n3 = corner4(h(one, one, one), x3, y3, z3);
    const __m128 noise = _mm_mul_ps(set(32.0f), _mm_add_ps(_mm_add_ps(_mm_add_ps(n0, n1), n2), n3));
    _mm_storeu_ps(out, _mm_and_ps(noise, finite));
}

} // namespace

SimplexNoise3x4Fn simplexNoise3x4Avx2() { return simplexNoise3x4Kernel; }

} // namespace hv::didod
