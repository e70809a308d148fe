// The guided line filter of the production picture on one thread: a 2000 x 2000 tonemapped guide
// (soft shapes, per-pixel sampling noise and a few fireflies) and its copy clamped to one as the
// source, filtered row by row by the scalar and by the AVX2+FMA row form.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "didod/core/qsi/LineFilter.h"
#include "didod/core/simd/Simd.h"

using namespace hv::didod;

namespace {

struct Images {
    Vector2d<float3, true> guide, source, output;
    explicit Images(uint2 size) : guide(size), source(size), output(size)
    {
        std::mt19937 rng(7);
        std::gamma_distribution<float> noise(4.0f, 0.25f); // mean 1, a render's spread of few samples
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x) {
                float const fx = float(x) / float(size.x), fy = float(y) / float(size.y);
                // A lit disc on a gradient floor, with a dark stripe.
                float const disc = std::hypot(fx - 0.4f, fy - 0.5f) < 0.25f ? 1.6f : 0.0f;
                float const stripe = std::fabs(fx + fy - 1.2f) < 0.05f ? 0.1f : 1.0f;
                float const base = (0.15f + 0.6f * fy + disc) * stripe;
                float const n = noise(rng) * (u(rng) < 0.002f ? 40.0f : 1.0f);
                float3 const g {base * 0.9f * n, base * n, base * 0.7f * noise(rng)};
                guide(x, y) = g;
                source(x, y) = {std::min(g.x, 1.0f), std::min(g.y, 1.0f), std::min(g.z, 1.0f)};
            }
    }
};

Images& images()
{
    static Images i({2000, 2000});
    return i;
}

template <void (*Row)(Vector2d<float3, true>&, Vector2d<float3, true> const&, Vector2d<float3, true> const&,
    uint32_t, uint32_t, uint32_t)>
void filterImage(benchmark::State& state)
{
    Images& im = images();
    for (auto _ : state) {
        for (uint32_t y = 0; y < im.guide.height; ++y)
            Row(im.output, im.guide, im.source, y, 0, im.guide.width);
        benchmark::DoNotOptimize(im.output.data);
    }
    state.counters["ns/pixel"] = benchmark::Counter(double(im.guide.elementCount()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LineFilterScalar2000(benchmark::State& state) { filterImage<&lineFilterRowScalar>(state); }
BENCHMARK(BM_LineFilterScalar2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LineFilterAvx2_2000(benchmark::State& state)
{
    if (!simd::avx2Fma()) {
        state.SkipWithError("no AVX2 and FMA here");
        return;
    }
    filterImage<&lineFilterRowAvx2>(state);
}
BENCHMARK(BM_LineFilterAvx2_2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
