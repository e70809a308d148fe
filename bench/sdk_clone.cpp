// Copying a whole scene: 10,000 nodes in a chain of connections, one clone per iteration (one
// clone per render).
#include <benchmark/benchmark.h>

#include <string>

#include "didod_sdk/api/Handles.h"
#include "hv_core/log/Log.h"

namespace {

using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;

Scene connectedScene(long count)
{
    Scene scene;
    scene.parseDefs(R"({"libInfo": {"prefix": "b", "version": "1", "sdkVersion": "1"},
        "node": {"inputs": {"name": {"type": "string"}}},
        "link": {"inputs": {"in": {"type": "real", "value": 0}, "gain": {"type": "real", "value": 1}},
                 "outputs": {"out": {"type": "real"}}}})");
    scene.disableUndo();
    Node previous;
    for (long i = 0; i < count; ++i) {
        Node node = scene.createNode("link", ("n" + std::to_string(i)).c_str(), "");
        node["gain"].set(double(i));
        if (previous.impl()) node["in"] |= previous.output(hv::String("out"));
        previous = node;
    }
    return scene;
}

void SceneCloneOfConnectedNodes(benchmark::State& state)
{
    const Scene source = connectedScene(state.range(0));
    if (!source.clone().impl()) {
        state.SkipWithError("Scene cloning is not part of this program yet.");
        return;
    }
    for (auto _ : state) {
        Scene copy = source.clone();
        benchmark::DoNotOptimize(copy.impl());
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(SceneCloneOfConnectedNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_MAIN();
