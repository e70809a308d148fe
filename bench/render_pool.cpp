// Worker-pool benchmarks: hand-out cost, a compute-bound region parallel-for, and the median.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "didod/core/image/ImageFloat.h"
#include "didod/core/pool/ThreadPool.h"
#include "hv_core/os/System.h"

using namespace hv::didod;

namespace {

void BM_PoolEmptyRunAll(benchmark::State& state)
{
    ThreadPool<Thread> pool;
    pool.start(uint32_t(state.range(0)), false);
    for (auto _ : state) pool.runAll([](Thread&) {});
    state.counters["workers"] = pool.threadCount;
}
BENCHMARK(BM_PoolEmptyRunAll)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PoolTinyRegionRun(benchmark::State& state)
{
    ThreadRegionPoolT<ThreadRegion> pool;
    pool.start(0, false);
    float sink[64] = {};
    for (auto _ : state)
        pool.run({0, 0}, {8, 8}, false, [&](ThreadRegion& w) {
            do sink[w.begin] += 1.0f;
            while (w.advance() || w.stealWork());
        });
    benchmark::DoNotOptimize(sink);
    state.counters["workers"] = pool.threadCount;
}
BENCHMARK(BM_PoolTinyRegionRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A compute-bound parallel-for over a 1024 x 1024 region on 1 to all workers; the speed-up is the
// time on one worker divided by the time on n.
void BM_PoolComputeRegion(benchmark::State& state)
{
    uint32_t const workers
        = state.range(0) == 0 ? uint32_t(hv::os::numLogicalProcessors(-1)) : uint32_t(state.range(0));
    ThreadRegionPoolT<ThreadRegion> pool;
    pool.start(workers, false);
    ImageFloat out;
    out.create({1024, 1024});
    for (auto _ : state) {
        pool.run({0, 0}, {1024, 1024}, false, [&](ThreadRegion& w) {
            do {
                float v = float(w.x) * 0.001f + float(w.y);
                for (int k = 0; k < 64; ++k) v = std::sin(v) + 0.5f;
                out.at(w.x, w.y) = v;
            } while (w.advance() || w.stealWork());
        });
        benchmark::ClobberMemory();
    }
    state.counters["workers"] = workers;
}
BENCHMARK(BM_PoolComputeRegion)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Median2048(benchmark::State& state)
{
    ImageFloat img;
    img.allocate({2048, 2048});
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(0, 1);
    for (uint64_t i = 0; i < img.pixelCount(); ++i) img.data[i] = d(rng);
    for (auto _ : state) {
        img.median();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Median2048)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
