// Jarvis-Judice-Ninke error diffusion of one band of rows.
#include "didod/core/qsi/Dither.h"

#include <emmintrin.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

std::atomic<bool> g_failWindow {false};

constexpr float kScale = 255.99985f;
constexpr float kW7 = 0.14583333f, kW5 = 0.104166664f, kW3 = 0.0625f, kW1 = 0.020833334f;

// Larger-of / smaller-of in the order that turns a value that is not a number into the top.
inline float limitByte(float v)
{
    v = v < kScale ? v : kScale;
    return v > 0.0f ? v : 0.0f;
}

// Adds e (C floats) times the weight to the window entry.
template <uint32_t C>
inline void spreadTo(float* entry, float const* e, float weight)
{
    for (uint32_t c = 0; c < C; ++c) entry[c] += e[c] * weight;
}

// Spreads the error of column x over the three window rows; entry x + 2 is column x.
template <uint32_t C>
inline void spread(float* rows[3], uint32_t x, float const* e)
{
    float* r0 = rows[0] + 4 * (x + 2);
    float* r1 = rows[1] + 4 * (x + 2);
    float* r2 = rows[2] + 4 * (x + 2);
    spreadTo<C>(r0 + 4, e, kW7);
    spreadTo<C>(r0 + 8, e, kW5);
    spreadTo<C>(r1 - 8, e, kW3);
    spreadTo<C>(r1 - 4, e, kW5);
    spreadTo<C>(r1, e, kW7);
    spreadTo<C>(r1 + 4, e, kW5);
    spreadTo<C>(r1 + 8, e, kW3);
    spreadTo<C>(r2 - 8, e, kW1);
    spreadTo<C>(r2 - 4, e, kW3);
    spreadTo<C>(r2, e, kW5);
    spreadTo<C>(r2 + 4, e, kW3);
    spreadTo<C>(r2 + 8, e, kW1);
}

inline void advance(float* rows[3], uint32_t entries)
{
    float* first = rows[0];
    rows[0] = rows[1];
    rows[1] = rows[2];
    rows[2] = first;
    std::memset(rows[2], 0, size_t(entries) * 4 * sizeof(float));
}

inline float warmUpError(float v, bool doublePrecision)
{
    // t = 255 v truncated; e = v - (t mod 256) / 255. A value whose product is not finite has no
    // integer part: it carries no error.
    float const scaled = 255.0f * v;
    if (!(std::fabs(scaled) < 2147483648.0f)) return 0.0f;
    int32_t const t = int32_t(scaled) % 256;
    if (doublePrecision) return float(double(v) - double(t) / 255.0);
    return v - float(t) * 0.003921569f;
}

} // namespace

void setDitherWindowFailureForTesting(bool fail) { g_failWindow.store(fail); }

namespace {

inline __m128 loadPixel3(float const* p) { return _mm_setr_ps(p[0], p[1], p[2], 0.0f); }

inline __m128 weighted(__m128 to, __m128 e, __m128 w) { return _mm_add_ps(to, _mm_mul_ps(e, w)); }

// A window row below the current one: columns x - 2 to x + 1 held, column x + 2 taken from memory;
// column x - 2 goes back with its last share.
struct HeldRow {
    __m128 v[4];
    __m128 w[5]; // the weights of columns x - 2 to x + 2

    HeldRow(float const* row, float w0, float w1, float w2)
        : v {_mm_loadu_ps(row), _mm_loadu_ps(row + 4), _mm_loadu_ps(row + 8), _mm_loadu_ps(row + 12)},
          w {_mm_set1_ps(w0), _mm_set1_ps(w1), _mm_set1_ps(w2), _mm_set1_ps(w1), _mm_set1_ps(w0)}
    { }
    void step(float* row, uint32_t x, __m128 e)
    {
        __m128 const incoming = weighted(_mm_loadu_ps(row + 4 * (x + 4)), e, w[4]);
        _mm_storeu_ps(row + 4 * x, weighted(v[0], e, w[0]));
        v[0] = weighted(v[1], e, w[1]);
        v[1] = weighted(v[2], e, w[2]);
        v[2] = weighted(v[3], e, w[3]);
        v[3] = incoming;
    }
    void finish(float* row, uint32_t width) const
    {
        for (uint32_t k = 0; k < 4; ++k) _mm_storeu_ps(row + 4 * (width + k), v[k]);
    }
};

// The band's rows after the warm-up, four lanes a pixel (the fourth zero with three channels), with
// the same operations in the same order per lane as one channel at a time: the carried error of
// columns x and x + 1 of the first window row and columns x - 2 to x + 1 of the other two stay in
// registers, each entry stored once it has its last share.
template <uint32_t channels, bool fused>
void ditherMainRows(Rgba8* target, uint32_t targetRowWidth, DitherSource const& source, uint32_t width,
    uint32_t y0, uint32_t y1, float* rows[3], uint32_t entries)
{
    __m128 const scale = _mm_set1_ps(kScale), zero = _mm_setzero_ps();
    __m128 const w7 = _mm_set1_ps(kW7), w5 = _mm_set1_ps(kW5);
    __m128i const alpha = _mm_set1_epi32(channels == 4 ? 0 : int32_t(0xFF000000u));
    for (uint32_t y = y0; y < y1; ++y) {
        float* const r0 = rows[0];
        float* const r1 = rows[1];
        float* const r2 = rows[2];
        float const* const row = source.row(y);
        Rgba8* const out = target + uint64_t(y) * targetRowWidth;
        // Entry i holds column i - 2.
        __m128 cur = _mm_loadu_ps(r0 + 8), next = _mm_loadu_ps(r0 + 12);
        HeldRow below(r1, kW3, kW5, kW7), twoBelow(r2, kW1, kW3, kW5);
        for (uint32_t x = 0; x < width; ++x) {
            float const* const p = row + uint64_t(x) * channels;
            __m128 const s = channels == 4 ? _mm_loadu_ps(p) : loadPixel3(p);
            __m128 sum;
            if constexpr (fused) {
                alignas(16) float sv[4], av[4];
                _mm_store_ps(sv, s);
                _mm_store_ps(av, cur);
                for (int c = 0; c < 4; ++c) av[c] = std::fma(sv[c], kScale, av[c]);
                sum = _mm_load_ps(av);
            } else {
                sum = _mm_add_ps(_mm_mul_ps(s, scale), cur);
            }
            // min and max in the operand order of limitByte (not a number turns into the top).
            __m128 const limited = _mm_max_ps(_mm_min_ps(sum, scale), zero);
            __m128i const whole = _mm_cvttps_epi32(limited);
            __m128 const e = _mm_sub_ps(limited, _mm_cvtepi32_ps(whole));
            __m128i const bytes
                = _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(whole, whole), _mm_setzero_si128()), alpha);
            auto const word = uint32_t(_mm_cvtsi128_si32(bytes));
            std::memcpy(out + x, &word, sizeof word);
            cur = weighted(next, e, w7);
            next = weighted(_mm_loadu_ps(r0 + 4 * (x + 4)), e, w5);
            below.step(r1, x, e);
            twoBelow.step(r2, x, e);
        }
        below.finish(r1, width);
        twoBelow.finish(r2, width);
        advance(rows, entries);
    }
}

template <uint32_t channels>
void ditherRows(Rgba8* target, uint32_t targetRowWidth, DitherSource const& source, uint32_t width,
    uint32_t y0, uint32_t y1, DitherOptions const& options)
{
    auto store = [&](uint32_t x, uint32_t y, float const* v) {
        Rgba8& p = target[uint64_t(y) * targetRowWidth + x];
        p.r = uint8_t(v[0]);
        p.g = uint8_t(v[1]);
        p.b = uint8_t(v[2]);
        p.a = channels == 4 ? uint8_t(v[3]) : uint8_t(255);
    };

    uint32_t const entries = width + 4;
    std::unique_ptr<float[]> window;
    if (!g_failWindow.load()) window.reset(new (std::nothrow) float[size_t(entries) * 12]());
    if (!window) {
        // A recovered step: the rows are whole, only without error diffusion.
        char what[80], text[192];
        std::snprintf(what, sizeof what, "the error window of rows %u to %u", y0, y1 - 1);
        hv::logWarning("Display image: %s; they are quantised without diffusion.",
            hv::os::noMemoryText(text, sizeof text, what));
        for (uint32_t y = y0; y < y1; ++y) {
            float const* const row = source.row(y);
            for (uint32_t x = 0; x < width; ++x) {
                float v[4] = {0, 0, 0, 0};
                for (uint32_t c = 0; c < channels; ++c)
                    v[c] = limitByte(row[uint64_t(x) * channels + c] * kScale);
                store(x, y, v);
            }
        }
        return;
    }
    float* rows[3] = {window.get(), window.get() + 4 * entries, window.get() + 8 * entries};

    uint32_t const warm[2] = {y0 >= 2 ? y0 - 2 : 0, y0 >= 1 ? y0 - 1 : 0};
    for (uint32_t wy : warm) {
        float const* const row = source.row(wy);
        for (uint32_t x = 0; x < width; ++x) {
            float e[4] = {0, 0, 0, 0};
            for (uint32_t c = 0; c < channels; ++c)
                e[c] = warmUpError(row[uint64_t(x) * channels + c], options.doubleWarmUp);
            spread<channels>(rows, x, e);
        }
        advance(rows, entries);
    }

    if (options.fusedStep)
        ditherMainRows<channels, true>(target, targetRowWidth, source, width, y0, y1, rows, entries);
    else
        ditherMainRows<channels, false>(target, targetRowWidth, source, width, y0, y1, rows, entries);
}

} // namespace

void ditherBand(Rgba8* target, uint32_t targetRowWidth, DitherSource const& source, uint32_t width,
    uint32_t y0, uint32_t y1, DitherOptions const& options)
{
    if (y0 >= y1 || width == 0) return;
    if (source.channels == 4)
        ditherRows<4>(target, targetRowWidth, source, width, y0, y1, options);
    else
        ditherRows<3>(target, targetRowWidth, source, width, y0, y1, options);
}

} // namespace hv::didod
