// The diagnostic pictures of the adaptive sampler, each one job on the region pool over the
// picture's pixels (the sample picture: over the counts' pixels).

#include "didod/core/solvers/ziziro/DiagnosticPictures.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "didod/core/base/Atomics.h"
#include "didod/core/color/ColorGradient.h"
#include "didod/core/qsi/PixelRuns.h"

namespace hv::didod::ziziro::cpu::guiding {

namespace {

constexpr float kInverseGamma = 0.45454544f;

ColorGradient const& gradientOrGrey(ColorGradient const* gradient)
{
    return gradient && !gradient->colors.empty() ? *gradient : gradientGrey();
}

float3 lookup(ColorGradient const& g, float v)
{
    uint64_t const n = g.colors.size;
    if (!(v > 0.0f)) return g.colors.data[0];
    float const pos = float(n - 1) * v;
    if (!(pos < float(n - 1))) return g.colors.data[n - 1];
    uint32_t const k = uint32_t(pos);
    if (k >= n - 1) return g.colors.data[n - 1];
    float const t = pos - float(k);
    float3 const a = g.colors.data[k], b = g.colors.data[k + 1];
    return {(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y, (1.0f - t) * a.z + t * b.z};
}

// body(x, y) over the worker's own run of a pixel-split job, without taking work from others.
template <class Body>
void forEachPixelOfShare(ThreadRegion& w, Body const& body)
{
    uint32_t const width = w.x1 - w.x0;
    if (width == 0) return;
    uint32_t x = w.x0 + w.begin % width, y = w.y0 + w.begin / width;
    for (uint32_t i = w.begin; i < w.end; ++i) {
        body(x, y);
        if (++x == w.x1) {
            x = w.x0;
            ++y;
        }
    }
}

} // namespace

float3 gradientColor(ColorGradient const* gradient, float v) { return lookup(gradientOrGrey(gradient), v); }

uint32_t Viewport::ComputeMaxTotalSamples(RegionPool& pool, Vector2d<uint32_t, true> const& counts)
{
    if (counts.empty()) return 0;
    SpinByte lock;
    uint32_t maximum = 0;
    pool.run({0, 0}, counts.dims(), false, [&](ThreadRegion& w) {
        uint32_t mine = 0;
        forEachPixelOfShare(w, [&](uint32_t x, uint32_t y) { mine = std::max(mine, counts(x, y)); });
        lock.lock();
        maximum = std::max(maximum, mine);
        lock.unlock();
    });
    return maximum;
}

void Viewport::GenerateTotalSamplesImage(RegionPool& pool, Vector2d<float3, true>& picture,
    Vector2d<uint32_t, true> const& counts, ColorGradient const* gradient, uint32_t maximum)
{
    if (counts.empty() || picture.empty()) return;
    if (maximum == 0) maximum = ComputeMaxTotalSamples(pool, counts);
    float const scale = maximum == 0 ? 0.0f : 1.0f / float(maximum);
    ColorGradient const& g = gradientOrGrey(gradient);
    pool.run({0, 0}, counts.dims(), false, [&](ThreadRegion& w) {
        forEachPixelOfShare(w, [&](uint32_t x, uint32_t y) {
            if (x >= picture.width || y >= picture.height) return;
            picture(x, y) = lookup(g, std::pow(float(counts(x, y)) * scale, kInverseGamma));
        });
    });
}

void SensorNoise::generateGiniImage(RegionPool& pool, Vector2d<float3, true>& picture,
    ImageFloat const& values, ColorGradient const* gradient) const
{
    if (picture.empty()) return;
    ColorGradient const& g = gradientOrGrey(gradient);
    pool.run({0, 0}, picture.dims(), false, [&](ThreadRegion& w) {
        forEachPixelOfShare(w, [&](uint32_t x, uint32_t y) {
            // A pixel the value image does not cover counts as 0.
            float const v = x < values.width && y < values.height && values.data ? values.at(x, y) : 0.0f;
            picture(x, y) = lookup(g, std::pow(v, kInverseGamma));
        });
    });
}

void SensorNoise::generateLevelsImage(
    RegionPool& pool, Vector2d<float3, true>& picture, ColorGradient const* gradient) const
{
    if (picture.empty()) return;
    ColorGradient const& g = gradientOrGrey(gradient);
    pool.run({0, 0}, picture.dims(), false, [&](ThreadRegion& w) {
        forEachPixelInRuns(w, [&](uint32_t x, uint32_t y) {
            // A pixel the level map does not cover shows as stopped.
            uint8_t const b = x < levels.width && y < levels.height ? levels(x, y) : kStopped;
            uint32_t const level = levelOf(b);
            float3 c;
            if (b & 0x80u)
                c = {0.0f, 255.0f, 0.0f};
            else if (level == 5)
                c = {0.0f, 0.0f, 0.0f};
            else if (level >= 4)
                c = g.colors.data[0];
            else
                c = lookup(g, 1.0f - 0.25f * float(level));
            picture(x, y) = c;
        });
    });
}

} // namespace hv::didod::ziziro::cpu::guiding
