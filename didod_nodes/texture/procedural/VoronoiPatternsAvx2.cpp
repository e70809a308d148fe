// The 2-D grey voronoise four cells of a row at a time; the fifth cell of each row takes the
// scalar lane. Every step mirrors lanes::voronoiseGreyCell2 (VoronoiPatterns.cpp).
#include <immintrin.h>

#include <cmath>

#include "didod/core/simd/Simd.h"
#include "didod_nodes/texture/procedural/CellRandomStream.h"
#include "didod_nodes/texture/procedural/VoronoiPatterns.h"
#include "didod_nodes/texture/procedural/VoronoiseLanes.h"

namespace hv::didod_nodes::cells {

namespace {

using namespace lanes;

HV_SIMD_AVX2 inline __m128 set(float v) { return _mm_set1_ps(v); }
HV_SIMD_AVX2 inline __m128i seti(uint32_t v) { return _mm_set1_epi32(int(v)); }

// The cell hash and the stream step on every lane, for four or eight lanes.
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef uint32_t U32x8 __attribute__((vector_size(32)));

template <class V>
HV_SIMD_AVX2 inline V wangHashLanes(V k)
{
    k = (k ^ 61u) ^ (k >> 16);
    k *= 9u;
    k ^= k >> 4;
    k *= 668265261u;
    return k ^ (k >> 15);
}

template <class V>
HV_SIMD_AVX2 inline V xorshiftLanes(V s)
{
    s ^= s << 13;
    s ^= s >> 17;
    return s ^ (s << 5);
}

HV_SIMD_AVX2 inline __m128i wangHash4(__m128i k) { return __m128i(wangHashLanes(U32x4(k))); }
HV_SIMD_AVX2 inline __m128i xorshift4(__m128i s) { return __m128i(xorshiftLanes(U32x4(s))); }
HV_SIMD_AVX2 inline __m256i wangHash8(__m256i k) { return __m256i(wangHashLanes(U32x8(k))); }
HV_SIMD_AVX2 inline __m256i xorshift8(__m256i s) { return __m256i(xorshiftLanes(U32x8(s))); }

// float(h) of unsigned draws, rounded once: both halves convert exactly.
HV_SIMD_AVX2 inline __m128 unsignedToFloat4(__m128i h)
{
    const __m128 hi = _mm_cvtepi32_ps(_mm_srli_epi32(h, 16));
    const __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(h, seti(0xffffu)));
    return _mm_add_ps(_mm_mul_ps(hi, set(65536.0f)), lo);
}

HV_SIMD_AVX2 inline __m128 approxDistance4(__m128 d2)
{
    const __m128 r = _mm_rsqrt_ps(d2);
    const __m128 d = _mm_mul_ps(
        d2, _mm_mul_ps(_mm_mul_ps(set(0.5f), r), _mm_sub_ps(set(3.0f), _mm_mul_ps(d2, _mm_mul_ps(r, r)))));
    return _mm_andnot_ps(_mm_cmpeq_ps(d2, _mm_setzero_ps()), d);
}

HV_SIMD_AVX2 inline __m128 power4(__m128 base, __m128 k)
{
    const __m128 valid = _mm_cmp_ps(base, set(kMinWeight), _CMP_GE_OQ);
    const __m128i bits = _mm_castps_si128(base);
    __m128 e
        = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), seti(255u)), seti(127u)));
    __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, seti(0x7fffffu)), seti(0x3f800000u)));
    const __m128 big = _mm_cmp_ps(m, set(kSqrt2), _CMP_GT_OQ);
    m = _mm_blendv_ps(m, _mm_mul_ps(m, set(0.5f)), big);
    e = _mm_add_ps(e, _mm_and_ps(big, set(1.0f)));
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, set(1.0f)), _mm_add_ps(m, set(1.0f)));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_fmadd_ps(t2, set(kLog2Series[0]), set(kLog2Series[1]));
    for (int i = 2; i < 5; ++i) p = _mm_fmadd_ps(t2, p, set(kLog2Series[i]));
    const __m128 y = _mm_mul_ps(k, _mm_fmadd_ps(t, p, e));
    const __m128 inRange = _mm_and_ps(valid, _mm_cmp_ps(y, set(kExp2Floor), _CMP_GE_OQ));
    const __m128 n = _mm_round_ps(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m128 f = _mm_sub_ps(y, n);
    __m128 q = _mm_fmadd_ps(f, set(kExp2Series[0]), set(kExp2Series[1]));
    for (int i = 2; i < 8; ++i) q = _mm_fmadd_ps(f, q, set(kExp2Series[i]));
    const __m128i ni = _mm_cvtps_epi32(n), n1 = _mm_srai_epi32(ni, 1), n2 = _mm_sub_epi32(ni, n1);
    q = _mm_mul_ps(q, _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n1, seti(127u)), 23)));
    q = _mm_mul_ps(q, _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n2, seti(127u)), 23)));
    return _mm_and_ps(q, inRange);
}

HV_SIMD_AVX2 inline float horizontalSum(__m128 v)
{
    const __m128 pairs = _mm_hadd_ps(v, v);
    return _mm_cvtss_f32(_mm_hadd_ps(pairs, pairs));
}

HV_SIMD_AVX2 float voronoiseGrey2Avx2Kernel(float x, float y, float jitter, float smoothness)
{
    const float J = jitter * kUnitScale;
    const float k = voronoiseExponent2(smoothness);
    const float fx = std::floor(x), fy = std::floor(y);
    const uint32_t cx = cellOf(x), cy = cellOf(y);
    const __m128i laneX = _mm_add_epi32(seti(cx), _mm_setr_epi32(-2, -1, 0, 1));
    const __m128i keyX = _mm_mullo_epi32(laneX, seti(kPrimeX));
    const __m128 baseX = _mm_sub_ps(_mm_add_ps(_mm_setr_ps(-2.0f, -1.0f, 0.0f, 1.0f), set(fx)), set(x));
    const __m128 vJ = set(J), vk = set(k);
    __m128 S = _mm_setzero_ps(), W = _mm_setzero_ps();
    float S5 = 0, W5 = 0;
    for (int j = -2; j <= 2; ++j) {
        const uint32_t keyY = (cy + uint32_t(j)) * kPrimeY;
        const __m128i seed = _mm_add_epi32(_mm_xor_si128(keyX, seti(keyY)), seti(1u));
        const __m128i h1 = xorshift4(wangHash4(wangHash4(seed)));
        const __m128i h2 = xorshift4(h1);
        const __m128 dx = _mm_fmadd_ps(vJ, unsignedToFloat4(h2), baseX);
        const __m128 dy = _mm_fmadd_ps(vJ, unsignedToFloat4(h1), set((float(j) + fy) - y));
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        const __m128 near = _mm_cmp_ps(d2, set(2.0f), _CMP_LE_OQ);
        const __m128 d = approxDistance4(d2);
        const __m128 s = _mm_mul_ps(d, set(0.70710677f));
        const __m128 fall = _mm_sub_ps(
            set(1.0f), _mm_mul_ps(_mm_mul_ps(s, s), _mm_sub_ps(set(3.0f), _mm_mul_ps(set(2.0f), s))));
        const __m128 base = _mm_blendv_ps(fall, set(1.0f), _mm_cmpeq_ps(d2, _mm_setzero_ps()));
        const __m128 w = _mm_and_ps(power4(base, vk), near);
        S = _mm_add_ps(S, _mm_and_ps(_mm_mul_ps(w, d), near));
        W = _mm_add_ps(W, w);
        const WeightedDistance fifth = voronoiseGreyCell2At(x, y, J, 2, j, k);
        S5 += fifth.wd;
        W5 += fifth.w;
    }
    const float sumS = horizontalSum(S) + S5, sumW = horizontalSum(W) + W5;
    if (sumW < kMinWeight) return sumW > sumS ? 0.0f : 1.0f;
    return sumS / sumW;
}

HV_SIMD_AVX2 inline __m256 unsignedToFloat8(__m256i h)
{
    const __m256 hi = _mm256_cvtepi32_ps(_mm256_srli_epi32(h, 16));
    const __m256 lo = _mm256_cvtepi32_ps(_mm256_and_si256(h, _mm256_set1_epi32(0xffff)));
    return _mm256_add_ps(_mm256_mul_ps(hi, _mm256_set1_ps(65536.0f)), lo);
}

// The 27 neighbour offsets in four groups of eight; the five lanes past the last repeat the
// centre cell, which leaves a minimum unchanged.
struct NeighbourLanes3 {
    alignas(32) int32_t i[32], j[32], k[32];
    constexpr NeighbourLanes3() : i {}, j {}, k {}
    {
        for (int n = 0; n < 32; ++n) {
            const int c = n < 27 ? n : 13;
            i[n] = c % 3 - 1, j[n] = c / 3 % 3 - 1, k[n] = c / 9 - 1;
        }
    }
};
constexpr NeighbourLanes3 kNeighbours3;

// closestGrey3 eight cells at a time: the same keys, draws and fused feature steps, and the
// minimum is the same whatever the order.
HV_SIMD_AVX2 float closestGrey3Avx2Kernel(float x, float y, float z, float jitter)
{
    const float J = jitter * kUnitScale;
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const __m256i cx = _mm256_set1_epi32(int(cellOf(x))), cy = _mm256_set1_epi32(int(cellOf(y))),
                  cz = _mm256_set1_epi32(int(cellOf(z)));
    const __m256 vJ = _mm256_set1_ps(J);
    __m256 best = _mm256_set1_ps(kFarAway);
    for (int g = 0; g < 32; g += 8) {
        const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(kNeighbours3.i + g));
        const __m256i j = _mm256_load_si256(reinterpret_cast<const __m256i*>(kNeighbours3.j + g));
        const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i*>(kNeighbours3.k + g));
        const __m256i keyX = _mm256_mullo_epi32(_mm256_add_epi32(cx, i), _mm256_set1_epi32(int(kPrimeX)));
        const __m256i keyYz
            = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(cy, j), _mm256_set1_epi32(int(kPrimeY))),
                _mm256_add_epi32(cz, k));
        const __m256i key
            = _mm256_xor_si256(_mm256_xor_si256(keyX, keyYz), _mm256_set1_epi32(int(kKey3Constant)));
        const __m256i h1 = xorshift8(wangHash8(wangHash8(_mm256_add_epi32(key, _mm256_set1_epi32(1)))));
        const __m256i h2 = xorshift8(h1), h3 = xorshift8(h2);
        const __m256 bx
            = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(i), _mm256_set1_ps(fx)), _mm256_set1_ps(x));
        const __m256 by
            = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(j), _mm256_set1_ps(fy)), _mm256_set1_ps(y));
        const __m256 bz
            = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(k), _mm256_set1_ps(fz)), _mm256_set1_ps(z));
        const __m256 dx = _mm256_fmadd_ps(vJ, unsignedToFloat8(h3), bx);
        const __m256 dy = _mm256_fmadd_ps(vJ, unsignedToFloat8(h2), by);
        const __m256 dz = _mm256_fmadd_ps(vJ, unsignedToFloat8(h1), bz);
        const __m256 d2 = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
        best = _mm256_min_ps(d2, best); // a NaN distance keeps the best so far, as std::min does
    }
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(best), _mm256_extractf128_ps(best, 1));
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    m = _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
    return std::sqrt(_mm_cvtss_f32(m));
}

} // namespace

VoronoiseGrey2Fn voronoiseGrey2Avx2() { return voronoiseGrey2Avx2Kernel; }
ClosestGrey3Fn closestGrey3Avx2() { return closestGrey3Avx2Kernel; }

} // namespace hv::didod_nodes::cells
