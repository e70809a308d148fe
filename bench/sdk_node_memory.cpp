// Heap bytes per node of every concrete kind of the core library: 200 nodes of the kind are
// created in a scene that holds the core definitions, and the growth of the allocator's
// in-use bytes is divided by 200 ("bytes_per_node"). One benchmark per kind.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "didod_sdk/defs/NodeLoading.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "hv_core/log/Log.h"

namespace {

constexpr int kNodes = 200;

void quiet(void*, hv::LogType, const char*) { }

size_t inUse() { return mallinfo2().uordblks; }

void nodeBytes(benchmark::State& state, const std::string& kind)
{
    double perNode = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::SceneHold hold;
        hv::didod_sdk::impl::loadNodeDefs(hold.scene, hv::String("load-core-nodes-only"));
        const hv::String type(kind.c_str());
        const size_t before = inUse();
        state.ResumeTiming();
        for (int i = 0; i < kNodes; ++i) hold.scene->createNode(type, hv::String(), hv::String());
        state.PauseTiming();
        perNode = double(inUse() - before) / kNodes;
        state.ResumeTiming();
    }
    state.counters["bytes_per_node"] = perNode;
}

} // namespace

int main(int argc, char** argv)
{
    hv::subscribeLog(nullptr, &quiet);
    std::vector<std::string> kinds;
    {
        bench::SceneHold hold;
        hv::didod_sdk::impl::loadNodeDefs(hold.scene, hv::String("load-core-nodes-only"));
        for (unsigned long i = 0; i < hold.scene->defCount(); ++i) {
            hv::didod_sdk::interfaces::INode* def = hold.scene->findDef(i);
            if (def && !def->isAbstract() && !def->isInternal()) kinds.push_back(def->type().buf());
        }
    }
    for (const std::string& kind : kinds)
        benchmark::RegisterBenchmark(("BM_NodeBytes/" + kind).c_str(), nodeBytes, kind)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
