// Prep of the principled and uber presets over 1,000 nodes: the first pass creates every hidden
// node, the second finds them again and, the inputs being unchanged, writes nothing. Reported per
// node; the second pass is to take at most half the time of the first.
#include <benchmark/benchmark.h>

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

void BM_PrincipledPrepFirst(benchmark::State& state) { firstPass(state, "principled"); }
void BM_PrincipledPrepSecond(benchmark::State& state) { secondPass(state, "principled"); }
void BM_UberPrepFirst(benchmark::State& state) { firstPass(state, "uber"); }
void BM_UberPrepSecond(benchmark::State& state) { secondPass(state, "uber"); }

BENCHMARK(BM_PrincipledPrepFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrincipledPrepSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UberPrepFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UberPrepSecond)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
