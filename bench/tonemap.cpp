// Tone mappers over a 3840 x 2160 CIE XYZ picture on every processor, beside a parallel copy of the
// same bytes (the memory-bandwidth peer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "didod/core/tonemap/CameraResponseFunctions.h"
#include "didod/core/tonemap/FalseColor.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "didod/core/tonemap/VisionTone.h"
#include "hv_core/os/System.h"

using namespace hv::didod;

namespace {

constexpr size_t kPixels = size_t(3840) * 2160;

struct Picture {
    std::vector<float3> in, out;
    Picture() : in(kPixels), out(kPixels)
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(0.0f, 4.0f);
        for (float3& c : in) c = {d(rng), d(rng), d(rng)};
    }
};

Picture& picture()
{
    static Picture p;
    return p;
}

unsigned threads() { return unsigned(std::max(1, int(hv::os::numLogicalProcessors(-1)))); }

// Runs body(first, end) over contiguous bands of the picture, one per processor.
template <class Body>
void parallel(Body body)
{
    const unsigned n = threads();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < n; ++t) pool.emplace_back([=] { body(kPixels * t / n, kPixels * (t + 1) / n); });
    for (std::thread& t : pool) t.join();
}

void finish(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels * sizeof(float3) * 2));
    state.counters["threads"] = threads();
}

void BM_ParallelCopy(benchmark::State& state)
{
    Picture& p = picture();
    for (auto _ : state) {
        parallel([&](size_t a, size_t b) { std::memcpy(&p.out[a], &p.in[a], (b - a) * sizeof(float3)); });
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_ParallelCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Tone(benchmark::State& state, const Tonemapping& (*mapper)())
{
    const Tonemapping& t = mapper();
    Picture& p = picture();
    for (auto _ : state) {
        parallel([&](size_t a, size_t b) {
            for (size_t i = a; i < b; ++i) p.out[i] = t.apply(p.in[i]);
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

const Tonemapping& reinhard()
{
    static const Reinhard t;
    return t;
}
const Tonemapping& aces2()
{
    static const Aces2 t;
    return t;
}
const Tonemapping& filmicHable()
{
    static FilmicHable t;
    t.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, 11.2f);
    return t;
}
const Tonemapping& falseColor()
{
    static const FalseColor t;
    return t;
}
const Tonemapping& visionTone()
{
    static VisionTone t;
    if (!t.state) t.setup(5.0f, 2.0f, 1.0f);
    return t;
}
const Tonemapping& cameraResponse()
{
    static CameraResponseFunctions t;
    t.setModel(hv::String("KODACHROME_64CD"), 1.0f, 0.75f);
    return t;
}

BENCHMARK_CAPTURE(BM_Tone, Reinhard, &reinhard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tone, Aces2, &aces2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tone, FilmicHable, &filmicHable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tone, FalseColor, &falseColor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tone, VisionTone, &visionTone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tone, CameraResponse, &cameraResponse)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
