// The scene hash and the state's dependency walk on the engine benchmarks' grid scene.
#include <benchmark/benchmark.h>

#include "bench/EngineBenchScene.h"
#include "hv_core/text/StringVector.h"

namespace {

namespace sdk = hv::didod_sdk;

// A fresh hash each iteration: the two exclusion lists alternate, so the kept hash never answers.
void BM_SceneHash(benchmark::State& state)
{
    sdk::Scene scene = enginebench::gridScene(int(state.range(0)));
    const hv::StringVector lists[2] = {hv::StringVector(), hv::StringVector {"unusedName"}};
    unsigned long i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(scene.hash(lists[i++ & 1]));
}
// Wall time, and the CPU time of all the process's threads (the hash of a large scene runs on several).
BENCHMARK(BM_SceneHash)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// range(1): 0 all nodes unordered (the dirty query), 1 ordered (the preparation), 2 input paths.
void BM_StateDependencies(benchmark::State& state)
{
    sdk::Scene scene = enginebench::gridScene(int(state.range(0)));
    const bool ordered = state.range(1) == 1;
    const hv::StringVector types = state.range(1) == 2 ? hv::StringVector {"inputPath"} : hv::StringVector();
    for (auto _ : state) benchmark::DoNotOptimize(scene.stateDependencies(types, ordered).size());
}
BENCHMARK(BM_StateDependencies)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
