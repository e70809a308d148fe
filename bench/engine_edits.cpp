// Interactive edits.
//
// - CaptureAndClassify/{100,10000}: one material edit during an interactive render (the capture's
//   classification and record, with the apply step held off by an open event group) plus the
//   apply-side flag classification of it, on a grid scene of that many instances. The cost must
//   not grow with the scene.
// - PathIndexRebuild/10: the path index over a scene with 10 scatter nodes, beside
//   PlainPathWalk/10: one walk of the same scene's paths and their nodes.
// - MergeRecords/1000: the apply step's own work for 1,000 records (merge and classification into
//   the core scene), beside UpdateAfterRecords/1000: the render-scene update those records trigger.
//   Gate: the step's own work under 5 % of the update.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "bench/EngineBenchScene.h"
#include "didod/core/control/Didod.h"
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/control/SolverFactory.h"
#include "didod/core/scene/Scene.h"

namespace {

using namespace enginebench;
using Clock = std::chrono::steady_clock;

sdk::impl::Engine* implOf(const sdk::Engine& e) { return static_cast<sdk::impl::Engine*>(e.impl()); }

// The grid scene with n materials, one on each instance's xform.
sdk::Scene materialScene(int n, std::vector<sdk::Node>* mats)
{
    sdk::Scene s = gridScene(n);
    const sdk::NodeVector xforms = s.nodes(String("xform"), false);
    for (int i = 0; i < n; ++i) {
        sdk::Node m = make(s, "lambert");
        xforms[unsigned(i) % xforms.size()][String("material")].set(m);
        if (mats) mats->push_back(m);
    }
    return s;
}

void CaptureAndClassify(benchmark::State& state)
{
    hv::didod::setZiziroSolverFactory(makeQuiet);
    std::vector<sdk::Node> mats;
    sdk::Scene scene = materialScene(int(state.range(0)), &mats);
    sdk::Engine engine;
    engine.loadScene(scene);
    engine.enableInteractiveMode();
    if (!engine.start()) state.SkipWithError("start failed");
    sdk::impl::Engine* e = implOf(engine);
    scene.pushEventGroup();
    sdk::Input in = mats[0][String("reflectance")];
    in.set(hv::math::Rgbad {0.5, 0.5, 0.5, 1.0}); // builds the path index once
    const sdk::Scene core = e->renderScene()->sdkScene;
    const sdk::Node coreMat = core.findNode(mats[0].id());
    const sdk::Input coreIn = coreMat[String("reflectance")];
    const sdk::Node cam = core.camera();
    const sdk::NodeVector camDeps = cam.dependencies(false, false);
    const sdk::Path camPath = core.cameraPath();
    sdk::impl::DependencyLists deps;
    double v = 0.0;
    for (auto _ : state) {
        v = v > 0.9 ? 0.0 : v + 0.01;
        in.set(hv::math::Rgbad {v, v, v, 1.0});
        hv::didod::UpdateFlags flags;
        e->classifyEdit(deps, core, camDeps, camPath, coreMat, coreIn, mats[0], flags);
        benchmark::DoNotOptimize(flags);
    }
    scene.popEventGroup();
    engine.stop(true, true);
    hv::didod::setZiziroSolverFactory(nullptr);
}

// n meshes on a grid, each scattered over by one of 10 scatter nodes (children: a pebble mesh).
sdk::Scene scatterScene(int meshes)
{
    sdk::Scene s = gridScene(meshes);
    sdk::Node world = s.world(true);
    sdk::Node pebble = make(s, "box");
    const sdk::NodeVector boxes = s.nodes(String("box"), false);
    for (int i = 0; i < 10; ++i) {
        sdk::Node sc = make(s, "scatter");
        sc[String("children")].appendElement().set(pebble);
        sc[String("surfaces")].appendElement().set(boxes[0]);
        placeUnder(s, world, sc, 0, 0, -10.0 * (i + 1));
    }
    return s;
}

void PathIndexRebuild(benchmark::State& state)
{
    sdk::Scene scene = scatterScene(1000);
    sdk::Engine engine;
    engine.loadScene(scene);
    sdk::impl::Engine* e = implOf(engine);
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(e->pendingMutex);
        e->rebuildPathIndex();
        benchmark::DoNotOptimize(e->pathIndex.scatterDependencies.size());
    }
}

void PlainPathWalk(benchmark::State& state)
{
    sdk::Scene scene = scatterScene(1000);
    for (auto _ : state) {
        const sdk::PathVector paths = scene.paths(String(), false);
        unsigned long n = 0;
        for (unsigned long i = 0; i < paths.size(); ++i) n += paths[i].nodes().size();
        benchmark::DoNotOptimize(n);
    }
}

// A scene of n instances and n materials, its core copy bound to a render scene, and one
// InputChanged record per material.
struct RecordRun {
    std::vector<sdk::Node> mats;
    sdk::Scene user;
    hv::didod::Scene render;
    sdk::Engine engine;
    std::vector<sdk::impl::ChangeRecord> records;
    sdk::impl::DeformedMeshes deformed; // kept from run to run, as the engine keeps it
    explicit RecordRun(int n)
    {
        user = materialScene(n, &mats);
        render.setSdkScene(user);
        hv::didod::UpdateFlags all;
        render.prepareRender(0, true);
        render.updateFromSdk(all, true);
        for (sdk::Node& m : mats) {
            m[String("reflectance")].set(hv::math::Rgbad {0.3, 0.3, 0.3, 1.0});
            records.push_back({sdk::impl::InputChanged, m, m[String("reflectance")]});
        }
    }
    hv::didod::UpdateFlags merge()
    {
        sdk::impl::Engine* e = implOf(engine);
        const sdk::Scene core = render.sdkScene;
        const sdk::Node cam = core.camera();
        const sdk::NodeVector camDeps = cam.dependencies(false, false);
        const sdk::Path camPath = core.cameraPath();
        sdk::impl::DependencyLists deps;
        deps.kept = &deformed;
        hv::didod::UpdateFlags flags;
        for (const auto& r : records) e->mergeChange(r, deps, core, camDeps, camPath, flags);
        return flags;
    }
};

void MergeRecords(benchmark::State& state)
{
    RecordRun run(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(run.merge());
}

void UpdateAfterRecords(benchmark::State& state)
{
    RecordRun run(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod::UpdateFlags flags = run.merge();
        state.ResumeTiming();
        benchmark::DoNotOptimize(run.render.updateFromSdk(flags, false));
    }
}

} // namespace

BENCHMARK(CaptureAndClassify)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PathIndexRebuild)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPathWalk)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(MergeRecords)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateAfterRecords)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
