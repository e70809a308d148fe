// Jarvis-Judice-Ninke error diffusion of one band of rows.
#include "didod/core/qsi/Dither.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "hv_core/log/Log.h"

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

template <uint32_t channels>
void ditherRows(Rgba8* target, uint32_t targetRowWidth, DitherSource const& source, uint32_t width,
    uint32_t y0, uint32_t y1, DitherOptions const& options)
{
    auto pixel = [&](uint32_t x, uint32_t y) {
        return source.data + (uint64_t(y) * source.rowWidth + x) * channels;
    };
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
        hv::logError("Display image: no memory for the error window of rows %u to %u; they are "
                     "quantised without diffusion.",
            y0, y1 - 1);
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                float v[4] = {0, 0, 0, 0};
                for (uint32_t c = 0; c < channels; ++c) v[c] = limitByte(pixel(x, y)[c] * kScale);
                store(x, y, v);
            }
        return;
    }
    float* rows[3] = {window.get(), window.get() + 4 * entries, window.get() + 8 * entries};

    uint32_t const warm[2] = {y0 >= 2 ? y0 - 2 : 0, y0 >= 1 ? y0 - 1 : 0};
    for (uint32_t wy : warm) {
        for (uint32_t x = 0; x < width; ++x) {
            float e[4] = {0, 0, 0, 0};
            for (uint32_t c = 0; c < channels; ++c) e[c] = warmUpError(pixel(x, wy)[c], options.doubleWarmUp);
            spread<channels>(rows, x, e);
        }
        advance(rows, entries);
    }

    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            float const* a = rows[0] + 4 * (x + 2);
            float const* s = pixel(x, y);
            float v[4] = {0, 0, 0, 0};
            float e[4] = {0, 0, 0, 0};
            for (uint32_t c = 0; c < channels; ++c) {
                float const sum = options.fusedStep ? std::fma(s[c], kScale, a[c]) : s[c] * kScale + a[c];
                float const limited = limitByte(sum);
                v[c] = std::trunc(limited);
                e[c] = limited - v[c];
            }
            store(x, y, v);
            spread<channels>(rows, x, e);
        }
        advance(rows, entries);
    }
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
