// The legacy solver's light transport: samples per second of each mode on a lit scene (an
// emitting sphere before a white diffuse disk, 64 x 64, to level 8) on one thread and on all
// cores, which also gives each mode's parallel efficiency.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "tests/didod_core/LegacyTransportKit.h"

namespace {

using namespace transportkit;

const char* const kModes[] = {"ppt", "ptdl", "ptmis", "lt", "bpt"};

void BM_LegacyMode(benchmark::State& state)
{
    const char* mode = kModes[state.range(0)];
    const long threads = state.range(1) ? long(std::thread::hardware_concurrency()) : 1l;
    uint64_t samples = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        LegacyScene s(64, 64, threads);
        s.litDisk();
        s.make(mode, 8);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!s.render()) return state.SkipWithError("render did not end");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        samples += s.solver->totalSamples;
        state.ResumeTiming();
    }
    state.counters["samples_per_second"] = seconds > 0.0 ? double(samples) / seconds : 0.0;
    state.SetLabel(std::string(mode) + (threads > 1 ? " all cores" : " 1 thread"));
}
BENCHMARK(BM_LegacyMode)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
