// Path search over scenes of many instanced leaves, and dependency ordering.
#include <benchmark/benchmark.h>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/graph/Path.h"
#include "didod_sdk/graph/PathIterator.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/text/StringVector.h"

using hv::didod_sdk::AttrType;
using hv::didod_sdk::impl::childNamed;
using hv::didod_sdk::impl::INode;
using hv::didod_sdk::impl::Scene;

namespace {

INode* define(Scene* s, const char* type, std::initializer_list<std::pair<const char*, AttrType>> arrays)
{
    INode* def = s->defineNode(type);
    for (const auto& a : arrays) def->createArray(a.first, a.second);
    return def;
}

void addChild(INode* parent, INode* child)
{
    childNamed(parent, "children")->appendElement()->setNode(child);
}

// world -> n transforms -> one shared mesh: n paths to the mesh.
struct InstancedScene {
    Scene* s;
    INode* world;
    explicit InstancedScene(long n) : s(static_cast<Scene*>(impl_createScene()))
    {
        s->incRef();
        define(s, "xform", {{"children", AttrType::Node}});
        define(s, "mesh", {});
        s->disableEvents();
        world = s->createNode("xform", "world", "");
        INode* leaf = s->createNode("mesh", "leaf", "");
        for (long i = 0; i < n; ++i) {
            INode* xf = s->createNode("xform", "xf", "");
            addChild(xf, leaf);
            addChild(world, xf);
        }
        s->enableEvents();
    }
    ~InstancedScene() { s->decRef(); }
};

void PathIterationOverInstancedLeaves(benchmark::State& state)
{
    InstancedScene scene(state.range(0));
    const hv::StringVector meshes {"mesh"};
    for (auto _ : state) {
        auto* it = hv::newCounted<hv::didod_sdk::impl::PathIterator>(scene.world, meshes, false, false);
        benchmark::DoNotOptimize(it->count());
        it->decRef();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PathIterationOverInstancedLeaves)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void VisiblePathsOverInstancedLeaves(benchmark::State& state)
{
    InstancedScene scene(state.range(0));
    const hv::StringVector meshes {"mesh"};
    for (auto _ : state) {
        auto* it = hv::newCounted<hv::didod_sdk::impl::PathIterator>(scene.world, meshes, true, false);
        benchmark::DoNotOptimize(it->count());
        it->decRef();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(VisiblePathsOverInstancedLeaves)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void PathTransformOfOneLeaf(benchmark::State& state)
{
    InstancedScene scene(1);
    auto* it = hv::newCounted<hv::didod_sdk::impl::PathIterator>(
        scene.world, scene.s->findNode("leaf"), false, true);
    auto* path = static_cast<hv::didod_sdk::impl::Path*>(it->first());
    if (!path) {
        state.SkipWithError("no path");
        it->decRef();
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(path->transform(0.5, ~0ul));
    it->decRef();
}
BENCHMARK(PathTransformOfOneLeaf);

void DependencyOrderOfAChain(benchmark::State& state)
{
    Scene* s = static_cast<Scene*>(impl_createScene());
    s->incRef();
    INode* def = s->defineNode("material");
    def->createInput("layer", AttrType::Node);
    std::vector<INode*> chain;
    s->disableEvents();
    for (long i = 0; i < state.range(0); ++i) {
        chain.push_back(s->createNode("material", "m", ""));
        if (i) childNamed(chain[i - 1], "layer")->setNode(chain[i]);
    }
    s->enableEvents();
    for (auto _ : state)
        benchmark::DoNotOptimize(hv::didod_sdk::impl::orderByDependencies(chain, hv::StringVector()).size());
    state.SetComplexityN(state.range(0));
    s->decRef();
}
BENCHMARK(DependencyOrderOfAChain)->RangeMultiplier(4)->Range(64, 1024)->Complexity();

} // namespace

BENCHMARK_MAIN();
