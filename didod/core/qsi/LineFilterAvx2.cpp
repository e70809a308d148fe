// The AVX2+FMA form of the guided line filter's rows: runs of consecutive pixels, eight per vector,
// through the scalar kernel's operations in their order, fused exactly where it calls std::fma, its
// branches as lane selects, and its exponentials by the same library call per lane. The rows are
// split into channel planes first; two vectors go side by side, so that the long chains of the power
// iteration overlap.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

#include "didod/core/qsi/LineFilter.h"
#include "didod/core/simd/Avx2Ops.h"

namespace hv::didod {

namespace {

using simd::avx2::Triples;
using K = LineFilterConstants;

#define HV_LANES HV_SIMD_AVX2 inline __attribute__((always_inline))

// 8 N consecutive pixels' values of one quantity.
template <int N>
struct Lanes {
    __m256 v[N];
};

// op per vector of lanes.
template <int N, class Op, class... More>
HV_LANES Lanes<N> each(Op op, Lanes<N> const& a, More const&... more)
{
    Lanes<N> r;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) r.v[i] = op(a.v[i], more.v[i]...);
    return r;
}

// The operations as function objects: a lambda would not carry the AVX2 target.
enum class Arith { Add, Sub, Mul, And, Or, But };

template <Arith A>
struct ArithOp {
    HV_LANES __m256 operator()(__m256 a, __m256 b) const
    {
        if constexpr (A == Arith::Add) return _mm256_add_ps(a, b);
        if constexpr (A == Arith::Sub) return _mm256_sub_ps(a, b);
        if constexpr (A == Arith::Mul) return _mm256_mul_ps(a, b);
        if constexpr (A == Arith::And) return _mm256_and_ps(a, b);
        if constexpr (A == Arith::Or) return _mm256_or_ps(a, b);
        if constexpr (A == Arith::But) return _mm256_andnot_ps(b, a); // a and not b
    }
};
template <int Predicate>
struct CmpOp {
    HV_LANES __m256 operator()(__m256 a, __m256 b) const { return _mm256_cmp_ps(a, b, Predicate); }
};

template <int N>
HV_LANES Lanes<N> splat(float f)
{
    Lanes<N> r;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) r.v[i] = _mm256_set1_ps(f);
    return r;
}

template <int N>
HV_LANES Lanes<N> operator+(Lanes<N> const& a, Lanes<N> const& b)
{
    return each(ArithOp<Arith::Add> {}, a, b);
}
template <int N>
HV_LANES Lanes<N> operator-(Lanes<N> const& a, Lanes<N> const& b)
{
    return each(ArithOp<Arith::Sub> {}, a, b);
}
template <int N>
HV_LANES Lanes<N> operator*(Lanes<N> const& a, Lanes<N> const& b)
{
    return each(ArithOp<Arith::Mul> {}, a, b);
}
template <int N>
HV_LANES Lanes<N> operator&(Lanes<N> const& a, Lanes<N> const& b)
{
    return each(ArithOp<Arith::And> {}, a, b);
}
template <int N>
HV_LANES Lanes<N> operator|(Lanes<N> const& a, Lanes<N> const& b)
{
    return each(ArithOp<Arith::Or> {}, a, b);
}
template <int N>
HV_LANES Lanes<N> but(Lanes<N> const& a, Lanes<N> const& b)
{
    return each(ArithOp<Arith::But> {}, a, b);
}
template <int Predicate, int N>
HV_LANES Lanes<N> compare(Lanes<N> const& a, Lanes<N> const& b)
{
    return each(CmpOp<Predicate> {}, a, b);
}

struct FusedOp {
    HV_LANES __m256 operator()(__m256 a, __m256 b, __m256 c) const { return _mm256_fmadd_ps(a, b, c); }
};
struct PickOp {
    HV_LANES __m256 operator()(__m256 a, __m256 b, __m256 mask) const { return _mm256_blendv_ps(a, b, mask); }
};

// a b + c, rounded once.
template <int N>
HV_LANES Lanes<N> fused(Lanes<N> const& a, Lanes<N> const& b, Lanes<N> const& c)
{
    return each(FusedOp {}, a, b, c);
}

// b in the lanes of the mask, a in the others.
template <int N>
HV_LANES Lanes<N> pick(Lanes<N> const& a, Lanes<N> const& b, Lanes<N> const& mask)
{
    return each(PickOp {}, a, b, mask);
}

template <int N>
HV_LANES Lanes<N> magnitude(Lanes<N> const& a)
{
    return but(a, splat<N>(-0.0f));
}

template <int N>
struct Colours {
    Lanes<N> x, y, z;
    HV_LANES Lanes<N> const& operator[](int c) const { return c == 0 ? x : c == 1 ? y : z; }
};

template <int N>
HV_LANES Colours<N> operator-(Colours<N> const& a, Colours<N> const& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// a - b s, as the scalar a - scaled(b, s).
template <int N>
HV_LANES Colours<N> minusScaled(Colours<N> const& a, Colours<N> const& b, Lanes<N> const& s)
{
    return {a.x - b.x * s, a.y - b.y * s, a.z - b.z * s};
}

template <int N>
HV_LANES Colours<N> pick(Colours<N> const& a, Colours<N> const& b, Lanes<N> const& mask)
{
    return {pick(a.x, b.x, mask), pick(a.y, b.y, mask), pick(a.z, b.z, mask)};
}

template <int N>
HV_LANES Lanes<N> dotFma(Colours<N> const& a, Colours<N> const& b)
{
    return fused(a.x, b.x, fused(a.y, b.y, a.z * b.z));
}

// The scalar reciprocalLength: the same estimate per lane, and its Newton step in its order.
template <int N>
HV_LANES Lanes<N> reciprocalLength(Lanes<N> const& n)
{
    Lanes<N> r;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) r.v[i] = _mm256_rsqrt_ps(n.v[i]);
    return r * (splat<N>(3.0f) - n * r * r) * splat<N>(0.5f);
}

template <int N>
HV_LANES Lanes<N> edgeEnergy(Colours<N> const (&a)[9])
{
    Lanes<N> const two = splat<N>(2.0f), quarter = splat<N>(0.25f);
    Lanes<N> energy = splat<N>(0.0f);
#pragma GCC unroll 3
    for (int ch = 0; ch < 3; ++ch) {
        Lanes<N> col[3], row[3];
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            col[j] = a[j][ch] + two * a[3 + j][ch] + a[6 + j][ch];
            row[j] = a[3 * j][ch] + two * a[3 * j + 1][ch] + a[3 * j + 2][ch];
        }
        Lanes<N> const gx = (magnitude(col[0] - col[1]) + magnitude(col[1] - col[2])) * quarter;
        Lanes<N> const gy = (magnitude(row[0] - row[1]) + magnitude(row[1] - row[2])) * quarter;
        energy = energy + (gx * gx + gy * gy);
    }
    return energy;
}

// e^x in the lanes of `need` by std::exp, as the scalar kernel, 0 in the others. The call is left
// out where its value is known: e^0 = 1, and 0 far below the smallest subnormal.
template <int N>
HV_LANES Lanes<N> exponential(Lanes<N> const& x, Lanes<N> const& need)
{
    Lanes<N> const zero = compare<_CMP_EQ_OQ>(x, splat<N>(0.0f));
    Lanes<N> const call = but(need, zero | compare<_CMP_LT_OQ>(x, splat<N>(-128.0f)));
    Lanes<N> const known = need & zero & splat<N>(1.0f);
    alignas(32) float in[8 * N], out[8 * N];
    uint32_t calls = 0;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        _mm256_store_ps(in + 8 * i, x.v[i]);
        _mm256_store_ps(out + 8 * i, known.v[i]);
        calls |= uint32_t(_mm256_movemask_ps(call.v[i])) << (8 * i);
    }
    for (; calls != 0; calls &= calls - 1) {
        int const i = __builtin_ctz(calls);
        out[i] = std::exp(in[i]);
    }
    Lanes<N> r;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) r.v[i] = _mm256_load_ps(out + 8 * i);
    return r;
}

// The double comparison length > 1e-16 and the reciprocal 1 / length in double rounded to float.
template <int N>
HV_LANES void reciprocalInDouble(Lanes<N> const& length, Lanes<N>& inverse, Lanes<N>& notBlack)
{
    __m256d const unit = _mm256_set1_pd(1.0), floor = _mm256_set1_pd(1e-16);
    __m256i const evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0);
    __m256i const evensHigh = _mm256_setr_epi32(0, 0, 0, 0, 0, 2, 4, 6);
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        __m256d const low = _mm256_cvtps_pd(_mm256_castps256_ps128(length.v[i]));
        __m256d const high = _mm256_cvtps_pd(_mm256_extractf128_ps(length.v[i], 1));
        inverse.v[i] = _mm256_set_m128(
            _mm256_cvtpd_ps(_mm256_div_pd(unit, high)), _mm256_cvtpd_ps(_mm256_div_pd(unit, low)));
        __m256 const longLow = _mm256_castpd_ps(_mm256_cmp_pd(low, floor, _CMP_GT_OQ));
        __m256 const longHigh = _mm256_castpd_ps(_mm256_cmp_pd(high, floor, _CMP_GT_OQ));
        notBlack.v[i] = _mm256_blend_ps(
            _mm256_permutevar8x32_ps(longLow, evens), _mm256_permutevar8x32_ps(longHigh, evensHigh), 0xF0);
    }
}

// Pixels a row's chunk holds, and the stride of the channel planes of the chunk's rows: plane ch of
// row r (above, at, below) at (3 r + ch) kPlane.
constexpr uint32_t kChunk = 128;
constexpr int kPlane = int(kChunk) + 2;

// The offset of neighbour k's plane value for each lane (as the bits of an integer), from the
// planes' first value; and the colours at such offsets, in the guide's or the source's planes.
template <int N>
HV_LANES Lanes<N> offset(int k)
{
    Lanes<N> r;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
        r.v[i] = _mm256_castsi256_ps(_mm256_add_epi32(_mm256_set1_epi32(3 * (k / 3) * kPlane + k % 3 + 8 * i),
            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    return r;
}

template <int N>
HV_LANES Colours<N> gather(float const* planes, Lanes<N> const& at)
{
    Colours<N> r;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        __m256i const o = _mm256_castps_si256(at.v[i]);
        r.x.v[i] = _mm256_i32gather_ps(planes, o, 4);
        r.y.v[i] = _mm256_i32gather_ps(planes + kPlane, o, 4);
        r.z.v[i] = _mm256_i32gather_ps(planes + 2 * kPlane, o, 4);
    }
    return r;
}

// The 3 x 3 blocks of pixels x - 1 .. x + 8 N of the planes from pixel x - 1 (p), block k = 3 r + c
// at row r and column c.
template <int N>
HV_LANES void loadBlocks(float const* p, Colours<N> (&blocks)[9])
{
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r)
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) {
                int const at = 3 * r * kPlane + c + 8 * i;
                blocks[3 * r + c].x.v[i] = _mm256_loadu_ps(p + at);
                blocks[3 * r + c].y.v[i] = _mm256_loadu_ps(p + at + kPlane);
                blocks[3 * r + c].z.v[i] = _mm256_loadu_ps(p + at + 2 * kPlane);
            }
}

// The guide blocks' principal axis: from their mean's direction (widened to double for its test and
// its reciprocal), three steps of the power iteration over the centred blocks.
template <int N>
HV_LANES Colours<N> principalAxis(Colours<N> const (&a)[9])
{
    using V = Lanes<N>;
    using C = Colours<N>;
    V const none = splat<N>(0.0f);
    C m {none, none, none};
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k) m = {m.x + a[k].x, m.y + a[k].y, m.z + a[k].z};
    V const ninth = splat<N>(0.11111111f);
    m = {m.x * ninth, m.y * ninth, m.z * ninth};
    C centred[9];
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k) centred[k] = a[k] - m;

    V length;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) length.v[i] = _mm256_sqrt_ps((m.x * m.x + m.y * m.y + m.z * m.z).v[i]);
    V inverse, notBlack;
    reciprocalInDouble(length, inverse, notBlack);
    V const regulariser = splat<N>(K::kRegulariser);
    V const fallback = splat<N>(K::kFallbackAxis);
    C dir = pick(C {fallback, fallback, fallback},
        C {m.x * inverse + regulariser, m.y * inverse + regulariser, m.z * inverse + regulariser}, notBlack);

#pragma GCC unroll 3
    for (int step = 0; step < 3; ++step) {
        C sum {none, none, none};
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k) {
            V const p = dotFma(dir, centred[k]);
            sum = {
                fused(p, centred[k].x, sum.x), fused(p, centred[k].y, sum.y), fused(p, centred[k].z, sum.z)};
        }
        C const u {regulariser + sum.x, regulariser + sum.y, regulariser + sum.z};
        V const r = reciprocalLength(dotFma(u, u));
        dir = {u.x * r, u.y * r, u.z * r};
    }
    return dir;
}

// The line through the centre: the offsets of the planes' values of the extrema along the axis among
// the neighbours near it, and where the centre lies on a line between them.
template <int N>
struct Line {
    Lanes<N> atLow, atHigh, onLine;
};

template <int N>
HV_LANES Line<N> lineThroughCentre(Colours<N> const (&a)[9], Colours<N> const& dir)
{
    using V = Lanes<N>;
    using C = Colours<N>;
    V const none = splat<N>(0.0f);
    V low = splat<N>(1.0f), high = splat<N>(-1.0f), foundLow = none, foundHigh = none;
    V atLow = offset<N>(4), atHigh = atLow;
    V const limit = splat<N>(3.0f * K::kTolerance);
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k) {
        if (k == 4) continue;
        C const d = a[k] - a[4];
        V const p = dotFma(dir, d);
        C const e = minusScaled(d, dir, p);
        V const near = compare<_CMP_LT_OQ>(dotFma(e, e), limit);
        V const lower = near & compare<_CMP_LT_OQ>(p, low);
        V const higher = near & compare<_CMP_GT_OQ>(p, high);
        low = pick(low, p, lower);
        high = pick(high, p, higher);
        foundLow = foundLow | lower;
        foundHigh = foundHigh | higher;
        atLow = pick(atLow, offset<N>(k), lower);
        atHigh = pick(atHigh, offset<N>(k), higher);
    }
    V const straddles = compare<_CMP_LE_OQ>(low, none) & compare<_CMP_GE_OQ>(high, none);
    V const spread = compare<_CMP_GT_OQ>(magnitude(low - high), splat<N>(K::kSpread));
    return {atLow, atHigh, foundLow & foundHigh & straddles & spread};
}

// The source's centre drawn towards its value on the line, by the weight of the centre's distance
// from the line and of the blocks' edge energies; the centre itself where that is not finite.
template <int N>
HV_LANES Colours<N> alongLine(
    float const* g, float const* s, Colours<N> const (&a)[9], Colours<N> const (&b)[9], Line<N> const& at)
{
    using V = Lanes<N>;
    using C = Colours<N>;
    V const none = splat<N>(0.0f);
    C const aLow = gather(g, at.atLow), aHigh = gather(g, at.atHigh), bLow = gather(s, at.atLow),
            bHigh = gather(s, at.atHigh);
    C const d = aHigh - aLow;
    C const rel = a[4] - aLow;
    V const dots = dotFma(rel, d), norms = dotFma(d, d);
    V t;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) t.v[i] = _mm256_div_ps(dots.v[i], norms.v[i]);
    t = t & at.onLine;
    C const r = minusScaled(rel, d, t);
    V const scale = splat<N>(K::kExpScale);
    V const energy = edgeEnergy(a) * edgeEnergy(b);
    V const w2 = exponential(energy * energy * scale, compare<_CMP_EQ_OQ>(none, none));
    // Where w2 is 1, every w1 of [0, 1] gives alpha +0: w1's call is needed there only for a NaN.
    V const arg1 = dotFma(r, r) * scale;
    V const unitW2 = compare<_CMP_EQ_OQ>(w2, splat<N>(1.0f)) & compare<_CMP_ORD_Q>(arg1, arg1);
    V const w1 = exponential(arg1, but(at.onLine, unitW2));
    V const alpha = w1 * (splat<N>(1.0f) - w2);
    C const line {fused(t, bHigh.x - bLow.x, bLow.x), fused(t, bHigh.y - bLow.y, bLow.y),
        fused(t, bHigh.z - bLow.z, bLow.z)};
    C const filtered {fused(alpha, line.x - b[4].x, b[4].x), fused(alpha, line.y - b[4].y, b[4].y),
        fused(alpha, line.z - b[4].z, b[4].z)};
    V const finite = compare<_CMP_LE_OQ>(magnitude(filtered.x + filtered.y + filtered.z), splat<N>(FLT_MAX));
    return pick(b[4], filtered, finite);
}

// Pixels x .. x + 8 N - 1 of a row whose blocks lie inside the images, from the planes of the guide
// and the source from pixel x - 1; out points at pixel x.
template <int N>
HV_LANES void filterPixels(float const* g, float const* s, float3* out)
{
    Colours<N> a[9], b[9];
    loadBlocks(g, a);
    loadBlocks(s, b);
    Colours<N> const result = alongLine(g, s, a, b, lineThroughCentre(a, principalAxis(a)));
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
        simd::avx2::storeTriples(&out[8 * i].x, Triples {result.x.v[i], result.y.v[i], result.z.v[i]});
}

using RowPlanes = float[3][kPlane];

// Vectors side by side, and the pixels they take.
constexpr int kSide = 2;
constexpr uint32_t kSpan = 8 * kSide;

// The n pixels from p split into three planes.
HV_SIMD_AVX2 inline void splitRow(float3 const* p, uint32_t n, RowPlanes& planes)
{
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Pixels 0 to 3 in the low halves and 4 to 7 in the high ones, by in-lane shuffles.
        float const* f = &p[i].x;
        __m256 const m03
            = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f)), _mm_loadu_ps(f + 12), 1);
        __m256 const m14
            = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 4)), _mm_loadu_ps(f + 16), 1);
        __m256 const m25
            = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 8)), _mm_loadu_ps(f + 20), 1);
        __m256 const xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2));
        __m256 const yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1));
        _mm256_storeu_ps(planes[0] + i, _mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0)));
        _mm256_storeu_ps(planes[1] + i, _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0)));
        _mm256_storeu_ps(planes[2] + i, _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1)));
    }
    for (; i < n; ++i) {
        planes[0][i] = p[i].x;
        planes[1][i] = p[i].y;
        planes[2][i] = p[i].z;
    }
}

#undef HV_LANES

} // namespace

HV_SIMD_AVX2 void lineFilterRowAvx2(Vector2d<float3, true>& output, Vector2d<float3, true> const& guide,
    Vector2d<float3, true> const& source, uint32_t y, uint32_t x0, uint32_t x1)
{
    // The pixels whose blocks lie inside the images, [first, end), in chunks whose rows are split
    // into channel planes first, sixteen pixels at a time and the last of a chunk overlapping the
    // previous ones rather than leave a tail. The other pixels take the scalar kernel.
    uint32_t const first = std::max(x0, 1u);
    uint32_t const end = guide.width > 0 ? std::min(x1, guide.width - 1) : 0;
    if (y == 0 || y + 1 >= guide.height || end < first || end - first < 8) {
        for (uint32_t x = x0; x < x1; ++x) output(x, y) = lineFilterPixel(guide, source, x, y);
        return;
    }
    for (uint32_t x = x0; x < first; ++x) output(x, y) = lineFilterPixel(guide, source, x, y);
    for (uint32_t x = end; x < x1; ++x) output(x, y) = lineFilterPixel(guide, source, x, y);
    alignas(32) RowPlanes planes[2][3];
    float3* const outRow = output.data + uint64_t(y) * output.width;
    for (uint32_t p = first; p < end; p += kChunk) {
        uint32_t const q = std::min(p + kChunk, end);
        uint32_t const start = q - p >= kSpan ? p : q - std::min(kSpan, q - first);
        uint32_t const width = q - start;
        for (uint32_t r = 0; r < 3; ++r) {
            uint64_t const row = uint64_t(y - 1 + r);
            splitRow(guide.data + row * guide.width + start - 1, width + 2, planes[0][r]);
            splitRow(source.data + row * source.width + start - 1, width + 2, planes[1][r]);
        }
        if (width < kSpan) {
            for (uint32_t x = 0; x < width; x += 8) {
                uint32_t const o = std::min(x, width - 8);
                filterPixels<1>(&planes[0][0][0][o], &planes[1][0][0][o], outRow + start + o);
            }
            continue;
        }
        for (uint32_t x = 0; x < width; x += kSpan) {
            uint32_t const o = std::min(x, width - kSpan);
            filterPixels<kSide>(&planes[0][0][0][o], &planes[1][0][0][o], outRow + start + o);
        }
    }
}

} // namespace hv::didod
