// Denoiser benchmarks: the pixel form (two prefilters and the guided filter) at 1920 x 1080 and the
// cell form at 3840 x 2160 on one core, eight cores and all cores, and the bilateral filter on the
// same 1920 x 1080 image (one channel at a time, as it is written).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "didod/core/denoise/Denoiser.h"
#include "didod/core/denoise/RenderImageDenoise.h"
#include "didod/core/image/ImageFloat.h"

using namespace hv::didod;

namespace {

using Image = Vector2d<float3, true>;

// A noisy picture of shaded checker tiles with its albedo and normal images.
struct Picture {
    Image colour, albedo, normal;
    explicit Picture(uint2 size)
    {
        colour.allocate(size);
        albedo.allocate(size);
        normal.allocate(size);
        std::mt19937 rng(5);
        std::normal_distribution<float> g(0.0f, 0.3f);
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x) {
                size_t const p = size_t(y) * size.x + x;
                bool const dark = ((x / 64) + (y / 64)) % 2;
                float3 const a = dark ? float3 {0.1f, 0.2f, 0.3f} : float3 {0.8f, 0.7f, 0.6f};
                float const shade = 0.5f + 0.5f * std::sin(float(x) * 0.01f) * std::cos(float(y) * 0.013f);
                albedo.data[p] = a;
                normal.data[p] = x < size.x / 2 ? float3 {0, 0, 1} : float3 {0.6f, 0, 0.8f};
                colour.data[p] = a * (shade * (1 + g(rng)));
            }
    }
};

Picture const& picture(uint2 size)
{
    static Picture const hd({1920, 1080});
    static Picture const uhd({3840, 2160});
    return size.x == 1920 ? hd : uhd;
}

// range(0): thread count (0: all logical processors); range(1): 0 pixel form, 1 cell form.
void BM_Denoise(benchmark::State& state)
{
    int const threads = int(state.range(0));
    bool const cells = state.range(1) != 0;
    uint2 const size = cells ? uint2 {3840, 2160} : uint2 {1920, 1080};
    Picture const& src = picture(size);
    denoise::setDefaultDeviceThreads(threads);
    for (auto _ : state) {
        state.PauseTiming();
        Image colour = src.colour, albedo = src.albedo, normal = src.normal;
        state.ResumeTiming();
        bool const ok = cells ? denoiseCells(false, colour, albedo, normal, size, true)
                              : denoisePixels(false, colour, albedo, normal, size, true);
        if (!ok) state.SkipWithError("the denoiser failed");
        benchmark::DoNotOptimize(colour.data);
    }
    denoise::setDefaultDeviceThreads(0);
    state.counters["Mpixels/s"]
        = benchmark::Counter(double(size.x) * size.y * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Denoise)
    ->ArgNames({"threads", "cells"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_BilateralPerChannel(benchmark::State& state)
{
    Picture const& src = picture({1920, 1080});
    ImageFloat in[3], out[3];
    for (int c = 0; c < 3; ++c) {
        in[c].allocate({1920, 1080});
        out[c].allocate({1920, 1080});
        for (size_t i = 0; i < size_t(1920) * 1080; ++i) in[c].data[i] = (&src.colour.data[i].x)[c];
    }
    for (auto _ : state)
        for (int c = 0; c < 3; ++c) in[c].bilateralFilter(out[c], 2.0f, 0.2f);
    state.counters["Mpixels/s"]
        = benchmark::Counter(1920.0 * 1080 * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BilateralPerChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
