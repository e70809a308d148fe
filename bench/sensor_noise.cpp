// The adaptive sampler's update over 1920 x 1080 listed pixels on 1 and on all region-pool workers,
// nanoseconds per listed pixel, beside a plain loop of the update's per-pixel colour work (three
// tone mappings, display clamps and CAM-UCS conversions) on the same workers: the difference is the
// update's own cost (buffer reads, sorting the eight means, the level pass, the list changes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "didod/core/color/Ciecam02.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/qsi/ImageNoise.h"
#include "didod/core/qsi/PixelRuns.h"
#include "didod/core/solvers/ziziro/SamplingGuide.h"
#include "didod/core/tonemap/Tonemapping.h"

using namespace hv::didod;
using ziziro::cpu::guiding::RegionPool;
using ziziro::cpu::guiding::SamplingGuide;
using ziziro::cpu::guiding::SensorNoise;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

// A frame whose pixels carry a random spread over the eight buffers and a random valid level byte;
// restored before every update so that each iteration sees the same work.
struct Frame {
    SamplingGuide guide;
    Vector2d<float3, true> colour {uint2 {kW, kH}};
    ImageFloat luminances[8];
    Vector2d<uint32_t, true> counts {uint2 {kW, kH}};
    std::vector<uint8_t> startLevels;
    std::vector<uint32_t> startAlive;
    Reinhard tonemap;

    Frame()
    {
        guide.seed(1, 3);
        guide.init({kW, kH}, {0, 0}, {kW, kH}, 0, true, true, true);
        SensorNoise& sn = guide.sensorNoise;
        sn.nTargetSamples = 1024;
        sn.noiseThreshold = 0.05f;
        uint32_t rng = 17;
        auto next = [&] {
            rng = rng * 1664525u + 1013904223u;
            return float(rng >> 8) / 16777216.0f;
        };
        for (ImageFloat& l : luminances) l.allocate({kW, kH});
        uint8_t const bytes[] = {0x00, 0x03, 0x07, 0x09, 0x12, 0x1B, 0x24, 0x2D};
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                float const lum = 0.05f + next();
                colour(x, y) = {0.95f * lum, lum, 1.09f * lum};
                counts(x, y) = 64;
                float const spread = next() * next() * 0.5f;
                for (uint32_t k = 0; k < 8; ++k) {
                    // 64 samples: a buffer's sum is 8 of its mean.
                    luminances[k].at(x, y) = lum * (1.0f + spread * (next() - 0.5f)) * 8.0f;
                }
                sn.levels(x, y) = bytes[uint32_t(next() * 8) & 7];
            }
        startLevels.assign(sn.levels.data, sn.levels.data + sn.levels.elementCount());
        startAlive.assign(guide.vPixelsAlive.begin(), guide.vPixelsAlive.end());
    }

    void restore()
    {
        std::memcpy(guide.sensorNoise.levels.data, startLevels.data(), startLevels.size());
        guide.vPixelsAlive.allocate(startAlive.size());
        std::copy(startAlive.begin(), startAlive.end(), guide.vPixelsAlive.data);
        guide.sensorNoise.nChangesSinceSort = 0;
    }
};

Frame& frame()
{
    static Frame f;
    return f;
}

void setPixelCounter(benchmark::State& state, RegionPool const& pool)
{
    // Inverted rate of pixels per 1e9: nanoseconds per pixel.
    state.counters["ns_per_pixel"] = benchmark::Counter(
        double(kW) * kH * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["workers"] = double(pool.numThreads());
}

void BM_SensorNoiseUpdate(benchmark::State& state)
{
    Frame& f = frame();
    RegionPool pool;
    pool.start(uint32_t(state.range(0)), false);
    for (auto _ : state) {
        state.PauseTiming();
        f.restore();
        state.ResumeTiming();
        f.guide.sensorNoise.update(
            pool, f.guide.vPixelsAlive, f.colour, f.luminances, f.counts, f.tonemap, 1.0f);
        benchmark::DoNotOptimize(f.guide.sensorNoise.nPixelsHot);
    }
    state.counters["listed_after"] = double(f.guide.vPixelsAlive.size);
    setPixelCounter(state, pool);
}

// The update's colour work alone: three test colours per pixel through the tone mapper, the display
// clamp and CAM-UCS.
void BM_PlainColourConversions(benchmark::State& state)
{
    Frame& f = frame();
    RegionPool pool;
    pool.start(uint32_t(state.range(0)), false);
    std::vector<float> out(size_t(kW) * kH);
    for (auto _ : state) {
        pool.runItems(kW * kH, [&](ThreadRegion& w) {
            forEachItemInRuns(w, 64, [&](uint32_t i) {
                float3 const c = f.colour.data[i];
                float s = 0.0f;
                for (float const scale : {0.9f, 1.0f, 1.1f}) {
                    float3 const rgb
                        = xyzToLinearSrgb(f.tonemap.apply({c.x * scale, c.y * scale, c.z * scale}));
                    float3 const ucs = Ciecam02::fromXyz(
                        nullptr, linearSrgbToXyz({clampUnit(rgb.x), clampUnit(rgb.y), clampUnit(rgb.z)}));
                    s += ucs.x + ucs.y + ucs.z;
                }
                out[i] = s;
            });
        });
        benchmark::DoNotOptimize(out.data());
    }
    setPixelCounter(state, pool);
}

// The Morton re-sort of a whole raster-order list, which an update runs once enough changed.
void BM_SortPixelsMorton(benchmark::State& state)
{
    std::vector<uint32_t> raster(size_t(kW) * kH), v;
    for (uint32_t i = 0; i < kW * kH; ++i) raster[i] = i;
    for (auto _ : state) {
        state.PauseTiming();
        v = raster;
        state.ResumeTiming();
        ziziro::cpu::guiding::sortPixelsMorton(v.data(), uint32_t(v.size()), kW);
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        double(kW) * kH * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_SortPixelsMorton)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SensorNoiseUpdate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainColourConversions)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
