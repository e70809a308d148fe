// The application context's node list and selection history: adding and removing nodes while a
// history of snapshots is kept (each removal scans every snapshot), beside a plain vector erase
// of the same entries; and committing a selection of 10,000 nodes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "didod_gui/app/AppCtx.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::didod_gui::AppCtx;

constexpr int kNodes = 10000;
constexpr int kSnapshots = 100;

std::vector<hv::String> nodeNames()
{
    std::vector<hv::String> names;
    for (int i = 0; i < kNodes; ++i) names.push_back(hv::String::format("n%d", i));
    return names;
}

// The context's own work for 10,000 nodes (the observer calls the scene makes, without the
// scene's cost): each node added, a changed selection committed every 100 nodes (100
// snapshots), then every node removed oldest first, each removal scanning every snapshot.
void AppCtxAddRemoveWithHistory(benchmark::State& state)
{
    sdk::Scene scene;
    scene.loadDefs("");
    std::vector<sdk::Node> made;
    for (const hv::String& name : nodeNames())
        made.push_back(scene.createNode(hv::String("xform"), name, hv::String()));
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = std::make_unique<AppCtx>();
        ctx->engine.scene().unsubscribe(ctx.get());
        state.ResumeTiming();
        for (int i = 0; i < kNodes; ++i) {
            ctx->onNodeAdded(made[i]);
            if ((i + 1) % (kNodes / kSnapshots) == 0) ctx->selectOnly(made[i]);
        }
        for (const sdk::Node& n : made) ctx->onNodeRemoved(n);
        benchmark::DoNotOptimize(ctx->backHistory.size);
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
    state.counters["snapshots"] = kSnapshots;
}
BENCHMARK(AppCtxAddRemoveWithHistory)->Unit(benchmark::kMillisecond);

// A plain vector of the same handles, each erased by search, oldest first.
void PlainVectorErase(benchmark::State& state)
{
    sdk::Scene scene;
    scene.loadDefs("");
    std::vector<sdk::Node> made;
    for (const hv::String& name : nodeNames())
        made.push_back(scene.createNode(hv::String("xform"), name, hv::String()));
    for (auto _ : state) {
        std::vector<sdk::Node> list = made;
        for (const sdk::Node& n : made)
            list.erase(std::find_if(
                list.begin(), list.end(), [&](const sdk::Node& e) { return e.impl() == n.impl(); }));
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(PlainVectorErase)->Unit(benchmark::kMillisecond);

// commitSelection on 10,000 nodes: a changed selection (compare, then copy) and an unchanged
// one (compare only).
void CommitSelection(benchmark::State& state)
{
    const bool changed = state.range(0) != 0;
    AppCtx ctx;
    sdk::Scene scene = ctx.engine.scene();
    scene.disableUndo();
    const std::vector<hv::String> names = nodeNames();
    for (int i = 0; i < kNodes; ++i) scene.createNode(hv::String("xform"), names[i], hv::String());
    ctx.commitSelection();
    unsigned long i = 0;
    for (auto _ : state) {
        if (changed) ctx.selection.data[i++ % ctx.selection.size].selected ^= true;
        ctx.commitSelection();
        if (ctx.backHistory.size >= 64) {
            state.PauseTiming();
            ctx.backHistory.release();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(CommitSelection)->Arg(1)->Arg(0)->ArgNames({"changed"})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
