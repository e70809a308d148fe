// Per-path work of the colour, sampling and numerics modules; scalar against AVX2 where both exist.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "didod/core/color/Ciecam02.h"
#include "didod/core/noise/SimplexNoise.h"
#include "didod/core/numerics/LeastSquares.h"
#include "didod/core/numerics/Roots.h"
#include "didod/core/sampling/CdfTable.h"
#include "didod/core/sampling/Distribution1D.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/spectral/ColorMatching.h"
#include "didod/core/spectral/SpectralConversion.h"

using namespace hv::didod;

namespace {

struct PathData {
    SpectralConversion conv {2};
    SpectralConversion::VectorizedData table;
    PathData() { SpectralConversion::VectorizedData::build(table, conv.colorMatching, 0); }
};

PathData& paths()
{
    static PathData d;
    return d;
}

bool needAvx2(benchmark::State& state, bool avx2)
{
    if (avx2 && !simd::avx2Fma()) {
        state.SkipWithError("no AVX2 here");
        return false;
    }
    return true;
}

void reflectanceSamples(benchmark::State& state)
{
    bool avx2 = state.range(0);
    if (!needAvx2(state, avx2)) return;
    auto& d = paths();
    auto fn = avx2 ? detail::reflectanceSamplesAvx2 : detail::reflectanceSamplesScalar;
    uint32_t r = 0;
    float out[8];
    float3 rgb {0.3f, 0.6f, 0.2f};
    for (auto _ : state) {
        fn(out, d.table.samples[r++ & 8191].bins, rgb);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(reflectanceSamples)->Arg(0)->Arg(1)->ArgName("avx2");

void illuminantSamples(benchmark::State& state)
{
    bool avx2 = state.range(0);
    if (!needAvx2(state, avx2)) return;
    auto& d = paths();
    auto fn = avx2 ? detail::illuminantSamplesAvx2 : detail::illuminantSamplesScalar;
    uint32_t r = 0;
    float out[8];
    for (auto _ : state) {
        fn(out, d.table.samples[r++ & 8191].bins, float3 {1.2f, 0.9f, 0.4f});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(illuminantSamples)->Arg(0)->Arg(1)->ArgName("avx2");

void binnedXyz(benchmark::State& state)
{
    bool avx2 = state.range(0);
    if (!needAvx2(state, avx2)) return;
    auto& d = paths();
    auto fn = avx2 ? detail::binnedSamplesToXyzAvx2 : detail::binnedSamplesToXyzScalar;
    float v[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    uint32_t r = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(v, d.table.samples[r++ & 8191].bins, d.conv.colorMatching.data));
}
BENCHMARK(binnedXyz)->Arg(0)->Arg(1)->ArgName("avx2");

void gatheredXyz(benchmark::State& state)
{
    bool avx2 = state.range(0);
    if (!needAvx2(state, avx2)) return;
    auto fn = avx2 ? detail::gatheredSamplesToXyzAvx2 : detail::gatheredSamplesToXyzScalar;
    float v[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}, g[24];
    for (int i = 0; i < 24; ++i) g[i] = 0.01f * i;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(v, g));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(gatheredXyz)->Arg(0)->Arg(1)->ArgName("avx2");

void luminance8(benchmark::State& state)
{
    bool avx2 = state.range(0);
    if (!needAvx2(state, avx2)) return;
    auto fn = avx2 ? detail::samplesLuminanceAvx2 : detail::samplesLuminanceScalar;
    auto& d = paths();
    float v[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t r = 0;
    for (auto _ : state) benchmark::DoNotOptimize(fn(v, d.table.samples[r++ & 8191].wavelengths));
}
BENCHMARK(luminance8)->Arg(0)->Arg(1)->ArgName("avx2");

void distribution262144(benchmark::State& state)
{
    Vector<double, true> w(262144);
    std::mt19937 g(1);
    std::uniform_real_distribution<double> u(0, 1);
    for (auto& x : w) x = u(g);
    Distribution1D d;
    d.build(w);
    std::vector<double> us(4096);
    for (auto& x : us) x = u(g);
    uint32_t i = 0, idx;
    for (auto _ : state) benchmark::DoNotOptimize(d.sample(idx, us[i++ & 4095]));
}
BENCHMARK(distribution262144);

void cdfTableDraw(benchmark::State& state)
{
    Vector<double, true> w(CdfTable::kCells);
    std::mt19937 g(2);
    std::uniform_real_distribution<double> u(0, 1);
    for (auto& x : w) x = u(g);
    CdfTable t;
    t.build(w);
    std::vector<float> us(4096);
    for (auto& x : us) x = float(u(g));
    uint32_t i = 0, idx;
    for (auto _ : state) benchmark::DoNotOptimize(t.sample(idx, us[i++ & 4095]));
}
BENCHMARK(cdfTableDraw);

void quadraticRoots(benchmark::State& state)
{
    double r[2], c = 0.5;
    for (auto _ : state) {
        c += 1e-9;
        benchmark::DoNotOptimize(solveQuadratic(c, -3.0, 1.0, r));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(quadraticRoots);

void quarticRoots(benchmark::State& state)
{
    double r[4], c = 24;
    for (auto _ : state) {
        c += 1e-9;
        benchmark::DoNotOptimize(solveQuartic(c, -50, 35, -10, 1, r));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(quarticRoots);

void simplex3(benchmark::State& state)
{
    float x = 0.1f;
    for (auto _ : state) {
        x += 0.0137f;
        benchmark::DoNotOptimize(simplexNoise3(x, x * 0.7f, x * 1.3f));
    }
}
BENCHMARK(simplex3);

void ciecamFromXyz(benchmark::State& state)
{
    float x = 0.2f;
    for (auto _ : state) {
        x += 1e-7f;
        benchmark::DoNotOptimize(Ciecam02::fromXyz(nullptr, {x, 0.3f, 0.4f}));
    }
}
BENCHMARK(ciecamFromXyz);

void dotProduct2316(benchmark::State& state)
{
    bool avx2 = state.range(0);
    if (!needAvx2(state, avx2)) return;
    auto fn = avx2 ? detail::dotProductAvx2 : detail::dotProductScalar;
    std::vector<double> a(2316, 0.5), b(2316, 0.25);
    for (auto _ : state) benchmark::DoNotOptimize(fn(2316, a.data(), b.data()));
}
BENCHMARK(dotProduct2316)->Arg(0)->Arg(1)->ArgName("avx2");

} // namespace

BENCHMARK_MAIN();
