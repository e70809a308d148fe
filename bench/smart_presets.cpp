// Prep of the principled and uber presets over 1,000 nodes: the first pass creates every hidden
// node, the second finds them again and, the inputs being unchanged, writes nothing. Reported per
// node; the second pass is to take at most half the time of the first. The paired forms time both
// passes of each scene one after the other and report their ratio.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"

namespace {

using hv::String;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;

constexpr int kNodes = 1000;

struct Presets {
    Scene scene;
    std::vector<Node> nodes;
};

Presets makePresets(const char* kind)
{
    Presets p;
    p.scene.loadDefs(String(""));
    for (int i = 0; i < kNodes; ++i)
        p.nodes.push_back(
            p.scene.createNode(String(kind), String(("m" + std::to_string(i)).c_str()), String()));
    return p;
}

void prepAll(Presets& p)
{
    for (Node& n : p.nodes) benchmark::DoNotOptimize(n.nodePrep());
}

// Each iteration: a fresh scene (not timed), then the first Prep of every node.
void firstPass(benchmark::State& state, const char* kind)
{
    for (auto _ : state) {
        state.PauseTiming();
        Presets p = makePresets(kind);
        state.ResumeTiming();
        prepAll(p);
        state.PauseTiming();
        p = Presets();
        state.ResumeTiming();
    }
    state.counters["per_node"] = benchmark::Counter(
        double(kNodes) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same nodes prepared again with nothing changed.
void secondPass(benchmark::State& state, const char* kind)
{
    Presets p = makePresets(kind);
    prepAll(p);
    for (auto _ : state) prepAll(p);
    state.counters["per_node"] = benchmark::Counter(
        double(kNodes) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Both passes over each fresh scene, one right after the other, each timed by the thread's CPU
// clock: the load of a shared machine falls on both alike. Counters: each pass per node and
// second/first.
void pairedPasses(benchmark::State& state, const char* kind)
{
    double seconds[2] = {0.0, 0.0};
    for (auto _ : state) {
        state.PauseTiming();
        Presets p = makePresets(kind);
        state.ResumeTiming();
        for (int pass = 0; pass < 2; ++pass) {
            const double t0 = threadSeconds();
            prepAll(p);
            seconds[pass] += threadSeconds() - t0;
        }
        state.PauseTiming();
        p = Presets();
        state.ResumeTiming();
    }
    const double nodes = double(kNodes) * double(state.iterations());
    state.counters["first_us"] = 1e6 * seconds[0] / nodes;
    state.counters["second_us"] = 1e6 * seconds[1] / nodes;
    state.counters["second/first"] = seconds[1] / seconds[0];
}

void BM_PrincipledPrepFirst(benchmark::State& state) { firstPass(state, "principled"); }
void BM_PrincipledPrepSecond(benchmark::State& state) { secondPass(state, "principled"); }
void BM_UberPrepFirst(benchmark::State& state) { firstPass(state, "uber"); }
void BM_UberPrepSecond(benchmark::State& state) { secondPass(state, "uber"); }

void BM_PrincipledPrepPaired(benchmark::State& state) { pairedPasses(state, "principled"); }
void BM_UberPrepPaired(benchmark::State& state) { pairedPasses(state, "uber"); }

BENCHMARK(BM_PrincipledPrepFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrincipledPrepSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UberPrepFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UberPrepSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrincipledPrepPaired)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_UberPrepPaired)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

BENCHMARK_MAIN();
