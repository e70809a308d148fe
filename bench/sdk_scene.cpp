// Scene container operations: creating, finding and removing nodes, the scene hash, undo.
#include <benchmark/benchmark.h>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "hv_core/text/StringVector.h"

using hv::didod_sdk::AttrType;
using hv::didod_sdk::impl::childNamed;
using hv::didod_sdk::impl::INode;
using hv::didod_sdk::impl::Scene;

namespace {

struct SceneHolder {
    Scene* s;
    SceneHolder() : s(static_cast<Scene*>(impl_createScene()))
    {
        s->incRef();
        INode* global = s->defineNode("global");
        global->createArray("states", AttrType::Node);
        global->createInput("currentState", AttrType::UInt);
        INode* state = s->defineNode("state");
        state->createInput("world", AttrType::Node);
        state->createInput("settings", AttrType::Node);
        s->defineNode("xform")->createArray("children", AttrType::Node);
        INode* mat = s->defineNode("material");
        mat->createInput("roughness", AttrType::Real);
        mat->createInput("layer", AttrType::Node);
    }
    ~SceneHolder() { s->decRef(); }
};

void CreateNodesWithUniqueNames(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto* h = new SceneHolder();
        state.ResumeTiming();
        for (long i = 0; i < state.range(0); ++i)
            benchmark::DoNotOptimize(h->s->createNode("material", "mat", ""));
        state.PauseTiming();
        delete h;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(CreateNodesWithUniqueNames)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

void FindNodeByName(benchmark::State& state)
{
    SceneHolder h;
    std::vector<hv::String> names;
    for (long i = 0; i < state.range(0); ++i) names.push_back(h.s->createNode("material", "mat", "")->name());
    unsigned long k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(h.s->findNode(names[k++ % names.size()]));
}
BENCHMARK(FindNodeByName)->Arg(100)->Arg(10000);

void SceneHashOfAReferencedChain(benchmark::State& state)
{
    SceneHolder h;
    INode* st = h.s->state(true);
    INode* world = h.s->world(true);
    (void)st;
    INode* previous = nullptr;
    for (long i = 0; i < state.range(0); ++i) {
        INode* m = h.s->createNode("material", "mat", "");
        childNamed(m, "roughness")->setReal(double(i));
        if (previous)
            childNamed(previous, "layer")->setNode(m);
        else
            childNamed(world, "children")->appendElement()->setNode(m);
        previous = m;
    }
    INode* first = h.s->findNode("mat");
    for (auto _ : state) {
        h.s->markDirty();
        benchmark::DoNotOptimize(h.s->hash(hv::StringVector()));
    }
    (void)first;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(SceneHashOfAReferencedChain)->RangeMultiplier(4)->Range(16, 1024)->Complexity();

void UndoAndRedoValueChanges(benchmark::State& state)
{
    SceneHolder h;
    INode* m = h.s->createNode("material", "mat", "");
    h.s->enableUndo();
    for (long i = 0; i < state.range(0); ++i) childNamed(m, "roughness")->setReal(double(i));
    for (auto _ : state) {
        h.s->undo(0);
        h.s->redo(0);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(UndoAndRedoValueChanges)->Arg(1000);

struct Counter : hv::didod_sdk::SceneObserver {
    long n = 0;
    void onInputChanged(const hv::didod_sdk::Input&) override { ++n; }
};

void NotifyObservers(benchmark::State& state)
{
    SceneHolder h;
    std::vector<Counter> observers(static_cast<unsigned long>(state.range(0)));
    for (Counter& c : observers) h.s->subscribe(&c);
    INode* m = h.s->createNode("material", "mat", "");
    double v = 0;
    for (auto _ : state) childNamed(m, "roughness")->setReal(v += 1.0);
    h.s->unsubscribeAll();
}
BENCHMARK(NotifyObservers)->Arg(1)->Arg(16);

} // namespace

BENCHMARK_MAIN();
