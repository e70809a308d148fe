// The UTC offset lookup beside one tangent and one logarithm of the same inputs (what the
// lookup's row costs), and the first call's inflation of the built-in map.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "didod_nodes/location/UtcOffset.h"

namespace {

// Places spread over the Earth, visited in order so that the byte reads are not all cached.
const std::vector<std::pair<double, double>>& places()
{
    static const std::vector<std::pair<double, double>> p = [] {
        std::vector<std::pair<double, double>> v;
        for (int i = 0; i < 4096; ++i)
            v.emplace_back(-89.0 + std::fmod(i * 37.77, 178.0), -180.0 + std::fmod(i * 91.3, 360.0));
        return v;
    }();
    return p;
}

// Reported as the counter "inflate_ms": the first call of the process.
void BM_FirstLookupInflates(benchmark::State& state)
{
    static double firstMs = -1;
    if (firstMs < 0) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(hv::didod::lookupUtcOffset(41.39, 2.17));
        firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    for (auto _ : state) benchmark::DoNotOptimize(hv::didod::utcOffsetMap().size());
    state.counters["inflate_ms"] = firstMs;
}
BENCHMARK(BM_FirstLookupInflates)->Iterations(1);

// Arg 0: places spread over the Earth (each read misses the caches); arg n > 0: n nearby places
// (the cells stay cached, as when the nodes of one scene look their places up).
void BM_LookupUtcOffset(benchmark::State& state)
{
    const auto& p = places();
    hv::didod::lookupUtcOffset(0, 0);
    const long nearby = state.range(0);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [lat, lon] = p[i++ & 4095];
        if (nearby)
            benchmark::DoNotOptimize(hv::didod::lookupUtcOffset(41.0 + lat * 1e-3, 2.0 + lon * 1e-3));
        else
            benchmark::DoNotOptimize(hv::didod::lookupUtcOffset(lat, lon));
    }
}
BENCHMARK(BM_LookupUtcOffset)->Arg(0)->Arg(1);

// The reference cost: one tangent and one logarithm of the same inputs as BM_LookupUtcOffset
// with the same argument.
void BM_TanAndLog(benchmark::State& state)
{
    const auto& p = places();
    const long nearby = state.range(0);
    size_t i = 0;
    for (auto _ : state) {
        auto [lat, lon] = p[i++ & 4095];
        if (nearby) {
            lat = 41.0 + lat * 1e-3;
            lon = 2.0 + lon * 1e-3;
        }
        benchmark::DoNotOptimize(std::log(std::tan(lat * 0.006981317007977318 + 0.7853981633974483)) + lon);
    }
}
BENCHMARK(BM_TanAndLog)->Arg(0)->Arg(1);

// The lookup's arithmetic alone (no raster read), arguments as above.
void BM_CellOnly(benchmark::State& state)
{
    const auto& p = places();
    const long nearby = state.range(0);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [lat, lon] = p[i++ & 4095];
        if (nearby)
            benchmark::DoNotOptimize(hv::didod::utcOffsetCell(41.0 + lat * 1e-3, 2.0 + lon * 1e-3));
        else
            benchmark::DoNotOptimize(hv::didod::utcOffsetCell(lat, lon));
    }
}
BENCHMARK(BM_CellOnly)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
