#include "didod/core/denoise/GuidedFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "didod/core/simd/Simd.h"

namespace hv::didod::denoise {

namespace {

constexpr float kB3[5] = {1.0f / 16, 1.0f / 4, 3.0f / 8, 1.0f / 4, 1.0f / 16};
constexpr float kVarianceEpsilon = 1e-12f;
constexpr int kVarianceRadius = 1;
constexpr float kMedianToMean = 1.0f / 0.79f;
// A pixel's noise variance is at most this multiple of the image's median: structure in an image
// without noise (a guide's edges) is not taken for noise.
constexpr float kNoiseCap = 64.0f;
constexpr int kSelfGuidedLevels = 2;
// The least of nine window variances underestimates the noise variance by about this factor.
constexpr float kVarianceCalibration = 2.0f;
// The variance of a [1 2 1] x [1 2 1] / 16 blur of independent noise: the sum of its squared weights.
constexpr float kBlurVariance = 36.0f / 256.0f;
// Pixels of a row span that the level taps run over together.
constexpr size_t kSpan = 256;

#define HV_INLINE __attribute__((always_inline)) inline

// exp(-x) for x >= 0 (relative error below 2e-5; about 1.6e-38 beyond 87), in operations that vectorise.
HV_INLINE float expNeg(float x)
{
    // Clamped to 87 on the bits (x is not negative): a float select would keep the loop from vectorising.
    int32_t const xb = std::bit_cast<int32_t>(x);
    float const xc = std::bit_cast<float>(xb < 0x42ae0000 ? xb : 0x42ae0000);
    float const t = -xc * 1.44269504f; // in [-125.6, 0]
    int32_t const i = int32_t(t);      // truncation: i >= t
    float const f = t - float(i);      // (-1, 0]
    // 2^f = e^(f ln 2), Taylor terms to the sixth.
    float p = 1.5403530e-4f;
    p = p * f + 1.3333558e-3f;
    p = p * f + 9.6181291e-3f;
    p = p * f + 5.5504109e-2f;
    p = p * f + 2.4022651e-1f;
    p = p * f + 6.9314718e-1f;
    p = p * f + 1.0f;
    float const scale = std::bit_cast<float>(uint32_t(i + 127) << 23);
    return p * scale;
}

// Colour mapping for the weights.
HV_INLINE float mapColour(float x, bool hdr) { return hdr ? x / (1.0f + std::fabs(x)) : x; }

struct Planes {
    float* c[3]; // colour being filtered (albedo-divided)
    float* m[3]; // its mapping for the weights
    float* var;
    float* valid; // 1 or 0
};

struct Context {
    uint32_t width = 0, height = 0;
    Planes in {}, out {};
    float const* a[3] {}; // albedo guide (zero planes without one)
    float const* n[3] {};
    float invAlbedo = 0, invNormal = 0;
    float colourScale = 1;   // the colour sigma squared (level 0 of colour-alone runs: x kBlurVariance)
    float ownShare = 0;      // the share of a pixel's own residual counted as its excess noise
    float noiseCap = 0;      // kNoiseCap x the image's median noise variance
    float* energy = nullptr; // residual energies (-1: none), while the noise is estimated
    float* blur[3] {};       // colour-alone runs: the prefiltered mapped colour
    uint32_t step = 1;
    bool hdr = false;
    float* acc = nullptr; // per worker: 7 rows of width floats
};

HV_INLINE float sq(float v) { return v * v; }

// The planes a kernel reads, and its guide term of p against q.
#define HV_GUIDE_PARAMS                                                                                      \
    float const *__restrict a0, float const *__restrict a1, float const *__restrict a2,                      \
        float const *__restrict n0, float const *__restrict n1, float const *__restrict n2, float ia,        \
        float in
#define HV_GUIDE_ARGS(k)                                                                                     \
    (k).a[0], (k).a[1], (k).a[2], (k).n[0], (k).n[1], (k).n[2], (k).invAlbedo, (k).invNormal
#define HV_GUIDE_TERM(p, q)                                                                                  \
    ((sq(a0[p] - a0[q]) + sq(a1[p] - a1[q]) + sq(a2[p] - a2[q])) * ia                                        \
        + (sq(n0[p] - n0[q]) + sq(n1[p] - n1[q]) + sq(n2[p] - n2[q])) * in)

// Variance taps of one offset over x in [lo, hi): p = row + x, q = qrow + x.
template <bool Guided>
HV_INLINE void varianceTaps(size_t lo, size_t hi, size_t row, size_t qrow, float const* __restrict m0,
    float const* __restrict m1, float const* __restrict m2, float const* __restrict valid, HV_GUIDE_PARAMS,
    float* __restrict sw, float* __restrict s10, float* __restrict s11, float* __restrict s12,
    float* __restrict s20, float* __restrict s21, float* __restrict s22)
{
    for (size_t x = lo; x < hi; ++x) {
        size_t const p = row + x, q = qrow + x;
        float const wt = valid[q] * (Guided ? expNeg(HV_GUIDE_TERM(p, q)) : 1.0f);
        float const d0 = m0[q] - m0[p], d1 = m1[q] - m1[p], d2 = m2[q] - m2[p];
        sw[x] += wt;
        s10[x] += wt * d0;
        s11[x] += wt * d1;
        s12[x] += wt * d2;
        s20[x] += wt * d0 * d0;
        s21[x] += wt * d1 * d1;
        s22[x] += wt * d2 * d2;
    }
}

// Guide-weighted variance of the mapped colour over a 3 x 3 window, into out.var (invalid pixels: huge).
template <bool Guided>
HV_INLINE void varianceRow(Context const& k, uint32_t y, float* acc)
{
    uint32_t const w = k.width;
    float* s[7];
    for (int i = 0; i < 7; ++i) s[i] = acc + i * size_t(w);
    std::fill(acc, acc + 7 * size_t(w), 0.0f);
    size_t const row = size_t(y) * w;
    for (int dy = -kVarianceRadius; dy <= kVarianceRadius; ++dy) {
        int64_t const yy = int64_t(y) + dy;
        if (yy < 0 || yy >= int64_t(k.height)) continue;
        for (int dx = -kVarianceRadius; dx <= kVarianceRadius; ++dx) {
            if (dx >= int64_t(w) || -dx >= int64_t(w)) continue;
            size_t const lo = dx < 0 ? size_t(-dx) : 0, hi = dx > 0 ? w - size_t(dx) : w;
            varianceTaps<Guided>(lo, hi, row, size_t(yy) * w + dx, k.in.m[0], k.in.m[1], k.in.m[2],
                k.in.valid, HV_GUIDE_ARGS(k), s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
        }
    }
    for (uint32_t x = 0; x < w; ++x) {
        float const inv = s[0][x] > 0 ? 1.0f / s[0][x] : 0.0f;
        float v = 0;
        for (int ch = 0; ch < 3; ++ch) v += std::max(0.0f, s[4 + ch][x] * inv - sq(s[1 + ch][x] * inv));
        k.out.var[row + x] = k.in.valid[row + x] > 0 ? v * (1.0f / 3) : 1e30f;
    }
}

// Kinds of level kernel: colour only, with guides, colour with its prefiltered form.
constexpr int kPlain = 0, kGuides = 1, kPrefiltered = 2;

// A level tap's colour term of q for p, against the two variances.
#define HV_LEVEL_COLOUR(p, q, cs)                                                                            \
    ((sq(m0[p] - m0[q]) + sq(m1[p] - m1[q]) + sq(m2[p] - m2[q])) * valid[p]                                  \
        / ((cs) * (var[p] + var[q]) + kVarianceEpsilon))
// Level 0 of colour-alone runs, whose colour term compares the prefiltered colour: the unfiltered
// colour's term (in the guide planes a), against a wider tolerance.
#define HV_RAW_TERM(p, q)                                                                                    \
    ((sq(a0[p] - a0[q]) + sq(a1[p] - a1[q]) + sq(a2[p] - a2[q])) * valid[p] * ia                             \
        / (var[p] + var[q] + kVarianceEpsilon))
// A tap's exponent: colour term and, by the kernel's kind, the guides' or the unfiltered colour's.
#define HV_TAP_EXPONENT(p, q, cs)                                                                            \
    (G == kPlain ? HV_LEVEL_COLOUR(p, q, cs)                                                                 \
                 : HV_LEVEL_COLOUR(p, q, cs) + (G == kGuides ? HV_GUIDE_TERM(p, q) : HV_RAW_TERM(p, q)))

// Level taps of one offset with kernel weight kw over x in [lo, hi).
template <int G>
HV_INLINE void levelTaps(size_t lo, size_t hi, size_t row, size_t qrow, float kw, float cs,
    float const* __restrict m0, float const* __restrict m1, float const* __restrict m2,
    float const* __restrict c0, float const* __restrict c1, float const* __restrict c2,
    float const* __restrict var, float const* __restrict valid, HV_GUIDE_PARAMS, float* __restrict sw,
    float* __restrict sc0, float* __restrict sc1, float* __restrict sc2, float* __restrict sv)
{
    for (size_t x = lo; x < hi; ++x) {
        size_t const p = row + x, q = qrow + x;
        float const wt = kw * valid[q] * expNeg(HV_TAP_EXPONENT(p, q, cs));
        sw[x] += wt;
        sc0[x] += wt * c0[q];
        sc1[x] += wt * c1[q];
        sc2[x] += wt * c2[q];
        sv[x] += wt * wt * var[q];
    }
}

// The five taps of one kernel row (offsets -2 step ... 2 step, kernel weights kw[0..4]) over x in
// [lo, hi), where all five lie inside the row: each pixel's values are read once and its sums get
// the taps in the order of the offsets, as five calls of levelTaps would add them.
template <int G>
HV_INLINE void levelTapsRow(size_t lo, size_t hi, size_t row, size_t qrow, size_t step, float const* kw,
    float cs, float const* __restrict m0, float const* __restrict m1, float const* __restrict m2,
    float const* __restrict c0, float const* __restrict c1, float const* __restrict c2,
    float const* __restrict var, float const* __restrict valid, HV_GUIDE_PARAMS, float* __restrict sw,
    float* __restrict sc0, float* __restrict sc1, float* __restrict sc2, float* __restrict sv)
{
    float const kw0 = kw[0], kw1 = kw[1], kw2 = kw[2], kw3 = kw[3], kw4 = kw[4];
    for (size_t x = lo; x < hi; ++x) {
        size_t const p = row + x;
        float w = sw[x], a0s = sc0[x], a1s = sc1[x], a2s = sc2[x], vs = sv[x];
        auto tap = [&](size_t q, float kwt) __attribute__((always_inline))
        {
            float const wt = kwt * valid[q] * expNeg(HV_TAP_EXPONENT(p, q, cs));
            w += wt;
            a0s += wt * c0[q];
            a1s += wt * c1[q];
            a2s += wt * c2[q];
            vs += wt * wt * var[q];
        };
        size_t const q = qrow + x;
        tap(q - 2 * step, kw0);
        tap(q - step, kw1);
        tap(q, kw2);
        tap(q + step, kw3);
        tap(q + 2 * step, kw4);
        sw[x] = w;
        sc0[x] = a0s;
        sc1[x] = a1s;
        sc2[x] = a2s;
        sv[x] = vs;
    }
}

// One a-trous level of one row: in -> out.
template <int G>
HV_INLINE void levelRow(Context const& k, uint32_t y, float* acc)
{
    uint32_t const w = k.width;
    int64_t const step = k.step;
    float* s[5];
    for (int i = 0; i < 5; ++i) s[i] = acc + i * size_t(w);
    std::fill(acc, acc + 5 * size_t(w), 0.0f);
    size_t const row = size_t(y) * w;
    Planes const& in = k.in;
    // The row in spans that keep their sums and the pixel's own values in the first-level cache
    // over all 25 taps; each pixel still adds its taps in the same order.
    for (size_t x0 = 0; x0 < w; x0 += kSpan) {
        size_t const x1 = std::min<size_t>(w, x0 + kSpan);
        for (int dy = -2; dy <= 2; ++dy) {
            int64_t const yy = int64_t(y) + dy * step;
            if (yy < 0 || yy >= int64_t(k.height)) continue;
            float kw[5];
            for (int j = 0; j < 5; ++j) kw[j] = kB3[dy + 2] * kB3[j];
            size_t const qrow = size_t(yy) * w;
            // Where all five taps lie inside the row they run together; near the row's ends one by one.
            size_t const inLo = std::max<size_t>(x0, size_t(2 * step)), reach = size_t(2 * step);
            size_t const inHi = w > reach ? std::min<size_t>(x1, w - reach) : 0;
            auto single = [&](size_t a, size_t b) {
                for (int dx = -2; dx <= 2; ++dx) {
                    int64_t const off = dx * step;
                    if (off >= int64_t(w) || -off >= int64_t(w)) continue;
                    size_t const lo = std::max(a, off < 0 ? size_t(-off) : 0);
                    size_t const hi = std::min(b, off > 0 ? w - size_t(off) : size_t(w));
                    if (lo >= hi) continue;
                    levelTaps<G>(lo, hi, row, qrow + size_t(off), kw[dx + 2], k.colourScale, in.m[0], in.m[1],
                        in.m[2], in.c[0], in.c[1], in.c[2], in.var, in.valid, HV_GUIDE_ARGS(k), s[0], s[1],
                        s[2], s[3], s[4]);
                }
            };
            if (inLo < inHi) {
                single(x0, inLo);
                levelTapsRow<G>(inLo, inHi, row, qrow, size_t(step), kw, k.colourScale, in.m[0], in.m[1],
                    in.m[2], in.c[0], in.c[1], in.c[2], in.var, in.valid, HV_GUIDE_ARGS(k), s[0], s[1], s[2],
                    s[3], s[4]);
                single(inHi, x1);
            } else {
                single(x0, x1);
            }
        }
    }
    Planes const& out = k.out;
    for (uint32_t x = 0; x < w; ++x) {
        size_t const p = row + x;
        bool const any = s[0][x] > 0;
        float const inv = any ? 1.0f / s[0][x] : 0.0f;
        for (int ch = 0; ch < 3; ++ch) {
            float const r = s[1 + ch][x] * inv;
            out.c[ch][p] = r;
            out.m[ch][p] = mapColour(r, k.hdr);
        }
        out.var[p] = s[4][x] * inv * inv;
        out.valid[p] = any ? 1.0f : 0.0f;
    }
}

// A pixel's residual energy: the squared residual of its mapped colour against the mean of its valid
// 4-neighbours, averaged over the channels and scaled to the noise variance (a linear ramp leaves
// none); -1 for an invalid pixel or one without valid neighbours. Neighbours outside the image carry
// weight 0 (fl, fr, fu, fd), so the interior and the borders run the same arithmetic.
HV_INLINE float residualEnergy(float const* const* m, float const* __restrict valid, size_t p, size_t l,
    size_t r, size_t u, size_t d, float fl, float fr, float fu, float fd)
{
    float const vl = valid[l] * fl, vr = valid[r] * fr, vu = valid[u] * fu, vd = valid[d] * fd;
    float const count = vl + vr + vu + vd;
    float const inv = 1.0f / count;
    float e = 0;
    for (int ch = 0; ch < 3; ++ch) {
        float const* __restrict c = m[ch];
        float const mean = (((0.0f + vl * c[l]) + vr * c[r]) + vu * c[u]) + vd * c[d];
        e += sq(c[p] - mean * inv);
    }
    // Var(residual) = var (1 + 1 / count) for independent noise.
    float const energy = e * (1.0f / 3) / (1.0f + inv);
    return valid[p] > 0 && count > 0 ? energy : -1.0f;
}

// First pass of the noise estimate, one row: the guide-weighted window variance into out.var and the
// residual energies into k.energy.
template <bool Guided>
HV_INLINE void noiseRow(Context const& k, uint32_t y, float* acc)
{
    varianceRow<Guided>(k, y, acc);
    uint32_t const w = k.width, h = k.height;
    size_t const row = size_t(y) * w;
    size_t const up = y > 0 ? row - w : row, down = y + 1 < h ? row + w : row;
    float const fu = y > 0 ? 1.0f : 0.0f, fd = y + 1 < h ? 1.0f : 0.0f;
    float const* const* m = k.in.m;
    float* __restrict energy = k.energy;
    if (w == 1) {
        energy[row] = residualEnergy(m, k.in.valid, row, row, row, up, down, 0, 0, fu, fd);
        return;
    }
    energy[row] = residualEnergy(m, k.in.valid, row, row, row + 1, up, down, 0, 1, fu, fd);
    for (size_t x = 1; x + 1 < w; ++x)
        energy[row + x] = residualEnergy(
            m, k.in.valid, row + x, row + x - 1, row + x + 1, up + x, down + x, 1, 1, fu, fd);
    size_t const e = w - 1;
    energy[row + e]
        = residualEnergy(m, k.in.valid, row + e, row + e - 1, row + e, up + e, down + e, 1, 0, fu, fd);
}

HV_INLINE float median3(float a, float b, float c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}
HV_INLINE float min3(float a, float b, float c) { return std::min(a, std::min(b, c)); }
HV_INLINE float max3(float a, float b, float c) { return std::max(a, std::max(b, c)); }

// The median of a 3 x 3 window (rows a, b, c) by comparisons alone, so that it vectorises: the median of
// the rows' largest least value, median of medians and least largest value.
HV_INLINE float median9(
    float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2)
{
    float const lo = max3(min3(a0, a1, a2), min3(b0, b1, b2), min3(c0, c1, c2));
    float const mid = median3(median3(a0, a1, a2), median3(b0, b1, b2), median3(c0, c1, c2));
    float const hi = min3(max3(a0, a1, a2), max3(b0, b1, b2), max3(c0, c1, c2));
    return median3(lo, mid, hi);
}

// The median of the valid (non-negative) energies of the 3 x 3 window around (x, y); 0 without any.
float windowMedian(Context const& k, uint32_t x, uint32_t y)
{
    float values[9];
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        int64_t const yy = int64_t(y) + dy;
        if (yy < 0 || yy >= int64_t(k.height)) continue;
        float const* v = k.energy + size_t(yy) * k.width;
        for (int dx = -1; dx <= 1; ++dx) {
            int64_t const xx = int64_t(x) + dx;
            if (xx < 0 || xx >= int64_t(k.width) || v[xx] < 0) continue;
            values[n++] = v[xx];
        }
    }
    if (n == 0) return 0.0f;
    std::nth_element(values, values + n / 2, values + n);
    return values[n / 2];
}

// Second pass, one row: the noise variance into in.var. It is the median of the residual energies over the 3 x 3 window (edges and
// outliers do not move a median; the median of three channels' energy of Gaussian noise is 0.79 of
// its mean), at most twice the least window variance among the nine 3 x 3 windows that hold the pixel
// (zero beside a clean edge; the least of nine underestimates by about 2) and at most noiseCap (none
// in a clean image), and at least ownShare x the pixel's own energy (guided runs: an outlier the guides
// do not explain is noise).
HV_INLINE void estimateRow(Context const& k, uint32_t y, float* acc)
{
    uint32_t const w = k.width, h = k.height;
    size_t const row = size_t(y) * w;
    float* __restrict least = acc;
    float* __restrict median = acc + w;
    std::fill(least, least + w, 1e30f);
    for (int dy = -1; dy <= 1; ++dy) {
        int64_t const yy = int64_t(y) + dy;
        if (yy < 0 || yy >= int64_t(h)) continue;
        float const* __restrict v = k.out.var + size_t(yy) * w;
        for (uint32_t x = 0; x < w; ++x) {
            float const l = x > 0 ? v[x - 1] : 1e30f, r = x + 1 < w ? v[x + 1] : 1e30f;
            least[x] = std::min(least[x], std::min(v[x], std::min(l, r)));
        }
    }
    // The median: by the network where the whole window holds energies, else from the valid ones.
    bool const inner = y > 0 && y + 1 < h && w > 2;
    if (inner) {
        float const* __restrict a = k.energy + row - w;
        float const* __restrict b = k.energy + row;
        float const* __restrict c = k.energy + row + w;
        for (size_t x = 1; x + 1 < w; ++x) {
            float const med
                = median9(a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], c[x - 1], c[x], c[x + 1]);
            float const lowest = std::min(min3(min3(a[x - 1], a[x], a[x + 1]), min3(b[x - 1], b[x], b[x + 1]),
                                              min3(c[x - 1], c[x], c[x + 1])),
                0.0f);
            // A negative lowest marks a window with a pixel without energy.
            median[x] = lowest < 0 ? -1.0f : med;
        }
    }
    for (uint32_t x = 0; x < w; ++x)
        if (!inner || x == 0 || x + 1 == w || median[x] < 0) median[x] = windowMedian(k, x, y);
    float const cap = k.noiseCap, share = k.ownShare;
    float const* __restrict energy = k.energy + row;
    float* __restrict var = k.in.var + row;
    for (uint32_t x = 0; x < w; ++x) {
        float const window = least[x] < 1e29f ? kVarianceCalibration * least[x] : 0.0f;
        float const estimate = std::min(std::min(median[x] * kMedianToMean, window), cap);
        var[x] = std::max(estimate, share * std::max(energy[x], 0.0f));
    }
}

// The median residual energy of the image, from every 7th pixel (in the free out.c[0] plane).
float medianEnergy(Context const& k, size_t n)
{
    float* const sample = k.out.c[0];
    size_t count = 0;
    for (size_t i = 0; i < n; i += 7)
        if (k.energy[i] >= 0) sample[count++] = k.energy[i];
    if (count == 0) return 0.0f;
    std::nth_element(sample, sample + count / 2, sample + count);
    return sample[count / 2];
}

// Colour-alone runs, one row: the mapped colour of a [1 2 1] x [1 2 1] / 16 blur over the valid
// pixels into k.blur (the variance of its value is about kBlurVariance of a pixel's).
HV_INLINE void blurRow(Context const& k, uint32_t y, float*)
{
    uint32_t const w = k.width, h = k.height;
    size_t const row = size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
        float s[3] = {0, 0, 0}, sw = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            int64_t const yy = int64_t(y) + dy;
            if (yy < 0 || yy >= int64_t(h)) continue;
            for (int dx = -1; dx <= 1; ++dx) {
                int64_t const xx = int64_t(x) + dx;
                if (xx < 0 || xx >= int64_t(w)) continue;
                size_t const q = size_t(yy) * w + size_t(xx);
                float const wt = float((2 - std::abs(dx)) * (2 - std::abs(dy))) * k.in.valid[q];
                sw += wt;
                for (int ch = 0; ch < 3; ++ch) s[ch] += wt * k.in.c[ch][q];
            }
        }
        for (int ch = 0; ch < 3; ++ch)
            k.blur[ch][row + x] = sw > 0 ? mapColour(s[ch] / sw, k.hdr) : k.in.m[ch][row + x];
    }
}

template <bool Guided>
void noiseRowBase(Context const& k, uint32_t y, float* acc)
{
    noiseRow<Guided>(k, y, acc);
}
template <bool Guided>
HV_SIMD_AVX2 void noiseRowAvx2(Context const& k, uint32_t y, float* acc)
{
    noiseRow<Guided>(k, y, acc);
}
void estimateRowBase(Context const& k, uint32_t y, float* acc) { estimateRow(k, y, acc); }
HV_SIMD_AVX2 void estimateRowAvx2(Context const& k, uint32_t y, float* acc) { estimateRow(k, y, acc); }
template <int G>
void levelRowBase(Context const& k, uint32_t y, float* acc)
{
    levelRow<G>(k, y, acc);
}
template <int G>
HV_SIMD_AVX2 void levelRowAvx2(Context const& k, uint32_t y, float* acc)
{
    levelRow<G>(k, y, acc);
}
void blurRowBase(Context const& k, uint32_t y, float* acc) { blurRow(k, y, acc); }

using RowFn = void (*)(Context const&, uint32_t, float*);

void runRows(RowPool& pool, Context const& k, RowFn fn)
{
    pool.runItems(k.height, [&](ThreadVector& t) {
        float* acc = k.acc + size_t(t.index) * 7 * k.width;
        do fn(k, t.begin, acc);
        while (t.advance() || t.stealWork());
    });
}

bool isFinite3(float const* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace

ErrorCode runGuidedFilter(RowPool& pool, FilterImage const& color, FilterImage const* albedo,
    FilterImage const* normal, FilterImage const& output, GuidedFilterSettings const& settings,
    std::string& message) noexcept
{
    uint32_t const w = color.width, h = color.height;
    if (w == 0 || h == 0) return ErrorCode::None;
    if (pool.threadCount == 0) pool.start(0, false);
    uint32_t const workers = std::max<uint32_t>(pool.threadCount, 1);
    size_t const n = size_t(w) * h;
    // Colour-alone runs prefilter the colour that their first level compares.
    bool const guided = albedo || normal;
    bool const prefiltered = !guided && !settings.selfGuided;
    int const planeCount
        = 16 + (albedo ? 3 : 0) + (normal ? 3 : 0) + ((albedo && normal) ? 0 : 1) + (prefiltered ? 3 : 0);
    uint64_t const floats = uint64_t(planeCount) * n + uint64_t(workers) * 7 * w;
    uint64_t const bytes = floats * sizeof(float);
    if ((settings.scratchLimit && bytes > settings.scratchLimit) || floats > SIZE_MAX / sizeof(float)) {
        message = "not enough memory for the filter's scratch images";
        return ErrorCode::OutOfMemory;
    }
    std::unique_ptr<float[]> scratch(new (std::nothrow) float[size_t(floats)]);
    if (!scratch) {
        message = "not enough memory for the filter's scratch images";
        return ErrorCode::OutOfMemory;
    }
    float* next = scratch.get();
    auto plane = [&]() {
        float* p = next;
        next += n;
        return p;
    };
    Context k;
    k.width = w;
    k.height = h;
    k.hdr = settings.hdr && !settings.selfGuided;
    for (Planes* pl : {&k.in, &k.out}) {
        for (int ch = 0; ch < 3; ++ch) pl->c[ch] = plane();
        for (int ch = 0; ch < 3; ++ch) pl->m[ch] = plane();
        pl->var = plane();
        pl->valid = plane();
    }
    float* zero = nullptr;
    if (!albedo || !normal) {
        zero = plane();
        std::fill(zero, zero + n, 0.0f);
    }
    if (prefiltered)
        for (auto& p : k.blur) p = plane();
    float* a[3] = {zero, zero, zero};
    float* nm[3] = {zero, zero, zero};
    if (albedo)
        for (auto& p : a) p = plane();
    if (normal)
        for (auto& p : nm) p = plane();
    k.acc = next;
    for (int ch = 0; ch < 3; ++ch) {
        k.a[ch] = a[ch];
        k.n[ch] = nm[ch];
    }
    float const widen = (settings.cleanAux ? 1.0f : 4.0f);
    k.invAlbedo = albedo ? 1.0f / (widen * kAlbedoSigma * kAlbedoSigma) : 0.0f;
    k.invNormal = normal ? 1.0f / (widen * kNormalSigma * kNormalSigma) : 0.0f;

    // Load: non-finite values count as 0 and their pixels carry no weight.
    bool const demodulate = albedo && !settings.selfGuided;
    pool.runItems(h, [&](ThreadVector& t) {
        do {
            uint32_t const y = t.begin;
            for (uint32_t x = 0; x < w; ++x) {
                size_t const p = size_t(y) * w + x;
                float const* c = color.at(x, y);
                bool const ok = isFinite3(c);
                float div[3] = {1, 1, 1};
                if (albedo) {
                    float const* av = albedo->at(x, y);
                    bool const aok = isFinite3(av);
                    for (int ch = 0; ch < 3; ++ch) {
                        a[ch][p] = aok ? av[ch] : 0.0f;
                        div[ch] = std::max(a[ch][p], kAlbedoFloor);
                    }
                }
                if (normal) {
                    float const* nv = normal->at(x, y);
                    bool const nok = isFinite3(nv);
                    for (int ch = 0; ch < 3; ++ch) nm[ch][p] = nok ? nv[ch] : 0.0f;
                }
                for (int ch = 0; ch < 3; ++ch) {
                    float const v = ok ? (demodulate ? c[ch] / div[ch] : c[ch]) : 0.0f;
                    k.in.c[ch][p] = v;
                    k.in.m[ch][p] = mapColour(v, k.hdr);
                }
                k.in.valid[p] = ok ? 1.0f : 0.0f;
            }
        } while (t.advance() || t.stealWork());
    });

    bool const avx = simd::avx2Fma();
    // Without guides the kernels skip the guide terms (a weight of 1).
    RowFn const noise = avx ? (guided ? noiseRowAvx2<true> : noiseRowAvx2<false>)
                            : (guided ? noiseRowBase<true> : noiseRowBase<false>);
    RowFn const estimate = avx ? estimateRowAvx2 : estimateRowBase;
    RowFn const levelFn = avx ? (guided ? levelRowAvx2<kGuides> : levelRowAvx2<kPlain>)
                              : (guided ? levelRowBase<kGuides> : levelRowBase<kPlain>);
    RowFn const firstLevel
        = prefiltered ? (avx ? levelRowAvx2<kPrefiltered> : levelRowBase<kPrefiltered>) : levelFn;
    // Guided runs keep their edges by the guides: their colour term is tighter and an outlier counts
    // as noise.
    float const sigma = guided ? kColourSigmaGuided : prefiltered ? kColourSigmaAlone : kColourSigma;
    k.colourScale = sigma * sigma;
    k.ownShare = guided ? kOwnNoiseShare : 0.0f;
    k.energy = k.out.c[1];
    runRows(pool, k, noise);
    k.noiseCap = kNoiseCap * kMedianToMean * medianEnergy(k, n);
    // Without guides, an image whose median residual is zero (a clean guide given as the colour) has a
    // noise variance of zero everywhere, so the levels would keep each valid pixel: it passes unchanged.
    bool const clean = !guided && k.noiseCap == 0
        && std::all_of(k.in.valid, k.in.valid + n, [](float v) { return v > 0; });
    if (!clean) {
        runRows(pool, k, estimate);
        // Level 0 of a colour-alone run compares the prefiltered colour (less noisy) at its lower variance,
        // with the unfiltered colour's term in the free guide planes.
        float* unfiltered[3] = {k.in.m[0], k.in.m[1], k.in.m[2]};
        if (prefiltered) {
            runRows(pool, k, blurRowBase);
            for (int ch = 0; ch < 3; ++ch) {
                k.in.m[ch] = k.blur[ch];
                k.a[ch] = unfiltered[ch];
            }
            k.invAlbedo = 1.0f / (kUnfilteredSigma * kUnfilteredSigma);
            k.colourScale = sigma * sigma * kBlurVariance;
        }
        int const levels = settings.selfGuided ? kSelfGuidedLevels : std::max(settings.levels, 1);
        for (int level = 0; level < levels; ++level) {
            k.step = 1u << level;
            runRows(pool, k, level == 0 ? firstLevel : levelFn);
            if (level == 0 && prefiltered) {
                for (int ch = 0; ch < 3; ++ch) {
                    k.in.m[ch] = unfiltered[ch];
                    k.a[ch] = a[ch];
                }
                k.invAlbedo = 0;
                k.colourScale = sigma * sigma;
            }
            std::swap(k.in, k.out);
        }
    }

    // Output: written only now that the result is complete.
    pool.runItems(h, [&](ThreadVector& t) {
        do {
            uint32_t const y = t.begin;
            for (uint32_t x = 0; x < w; ++x) {
                size_t const p = size_t(y) * w + x;
                float* o = output.at(x, y);
                for (int ch = 0; ch < 3; ++ch)
                    o[ch] = demodulate ? k.in.c[ch][p] * std::max(a[ch][p], kAlbedoFloor) : k.in.c[ch][p];
            }
        } while (t.advance() || t.stealWork());
    });
    return ErrorCode::None;
}

} // namespace hv::didod::denoise
