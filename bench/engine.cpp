// The engine's own cost.
//
// - IdleEngineCpu: CPU time of the whole process per second of wall time while an engine with
//   no render sits idle (its four timer threads). Gate: under 1 % of one core.
// - StartToRendering/10000/{0,1,2}: Engine::start on a scene of 10,000 instances of one mesh
//   until the render queue runs, with a solver that renders nothing (so only render control and
//   the render-scene work count); /0 restarts on the unchanged scene (the copy of the last start
//   is bound again), /1 with the shared-scene marker (no scene copy), /2 with an input of the
//   scene edited before each start (outside the timed part), so that each start copies it.
// - SceneWorkAlone/10000/{0,1}: the render-scene work of that start done directly: preparation
//   (the scene update), the scene build and the top-level structure (counters prepare_ms,
//   build_ms, partition_ms); /0 on a fresh copy (made outside the timed part), /1 on the shared
//   scene. Render control's share is the difference; gate: at most 5 % over this.
// - SceneCopy/{0,10000}: the copy of that scene a start makes when it is not shared, and its
//   release (counters copy_ms, release_ms; nodes and inputs copied); /0 the definitions alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <time.h>

#include "didod/core/control/Didod.h"
#include "didod/core/control/Engine.h"
#include "didod/core/control/SolverFactory.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/api/Handles.h"
#include "bench/EngineBenchScene.h"

extern "C" long impl_nodeInstanceCount();
extern "C" long impl_inputInstanceCount();

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;
using namespace enginebench;
using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void IdleEngineCpu(benchmark::State& state)
{
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        sdk::Engine engine;
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // past construction
        const double c0 = processCpuSeconds();
        const auto w0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu += processCpuSeconds() - c0;
        wall += std::chrono::duration<double>(Clock::now() - w0).count();
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}

void StartToRendering(benchmark::State& state)
{
    hv::didod::setZiziroSolverFactory(makeQuiet);
    sdk::Scene scene = gridScene(int(state.range(0)));
    // 1: the command line's shared-scene marker (the render side uses the scene, no copy).
    if (state.range(1) == 1) scene.defineNode(String("__cli__shared__scene__"));
    // 2: a node outside the world whose name changes before each start.
    sdk::Node edited = state.range(1) == 2 ? make(scene, "xform") : sdk::Node();
    sdk::Engine engine;
    engine.loadScene(scene);
    int edits = 0;
    for (auto _ : state) {
        if (!edited.isNullHandle()) edited[String("name")].setString(String::format("edit %d", ++edits));
        const auto t0 = Clock::now();
        const bool ok = engine.start();
        while (ok && !engine.rendering() && !engine.stopped()) { }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!ok) state.SkipWithError("start failed");
        engine.stop(true, true);
    }
    hv::didod::setZiziroSolverFactory(nullptr);
}

// The scene work of a start on a scene bound as given (prepare_ms, build_ms, partition_ms:
// preparation, the scene build, the top-level structure).
struct SceneWorkTimes {
    double prepare = 0, build = 0, partition = 0;
};

bool sceneWork(hv::didod::Scene& rs, SceneWorkTimes& times)
{
    const auto t0 = Clock::now();
    bool changed = false;
    hv::didod::UpdateFlags flags;
    flags.instances = true;
    const bool prepared = rs.prepareRender(0, true);
    const auto t1 = Clock::now();
    const bool ok = prepared && rs.buildSceneInstances(flags, &changed);
    const auto t2 = Clock::now();
    rs.spacePartition.startBuild(rs);
    while (rs.spacePartition.isBuilding()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto t3 = Clock::now();
    times.prepare += std::chrono::duration<double>(t1 - t0).count();
    times.build += std::chrono::duration<double>(t2 - t1).count();
    times.partition += std::chrono::duration<double>(t3 - t2).count();
    return ok;
}

void reportSceneWork(benchmark::State& state, const SceneWorkTimes& times)
{
    const double n = double(state.iterations());
    state.counters["prepare_ms"] = 1e3 * times.prepare / n;
    state.counters["build_ms"] = 1e3 * times.build / n;
    state.counters["partition_ms"] = 1e3 * times.partition / n;
}

// /0: on a fresh copy each iteration, as a copied start binds it (the copy outside the timed
// part); /1: with the shared-scene marker, on the scene itself, so from the second iteration on
// the nodes the preparation creates already exist.
void SceneWorkAlone(benchmark::State& state)
{
    sdk::Scene scene = gridScene(int(state.range(0)));
    if (state.range(1)) scene.defineNode(String("__cli__shared__scene__"));
    SceneWorkTimes times;
    for (auto _ : state) {
        hv::didod::Scene rs;
        rs.setSdkScene(scene);
        const double before = times.prepare + times.build + times.partition;
        const bool ok = sceneWork(rs, times);
        state.SetIterationTime(times.prepare + times.build + times.partition - before);
        if (!ok) state.SkipWithError("scene work failed");
    }
    reportSceneWork(state, times);
}

// The copy a start makes of a scene that is not shared, and its release; /0 a scene with the
// definitions and no nodes.
void SceneCopy(benchmark::State& state)
{
    sdk::Scene scene = state.range(0) ? gridScene(int(state.range(0))) : sdk::Scene();
    if (!state.range(0)) scene.loadDefs(String(""));
    double copy = 0, release = 0;
    long nodes = 0, inputs = 0;
    for (auto _ : state) {
        const long n0 = impl_nodeInstanceCount(), i0 = impl_inputInstanceCount();
        const auto t0 = Clock::now();
        sdk::Scene c = scene.clone();
        const auto t1 = Clock::now();
        nodes = impl_nodeInstanceCount() - n0;
        inputs = impl_inputInstanceCount() - i0;
        c = sdk::Scene();
        const auto t2 = Clock::now();
        copy += std::chrono::duration<double>(t1 - t0).count();
        release += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    state.counters["copy_ms"] = 1e3 * copy / double(state.iterations());
    state.counters["release_ms"] = 1e3 * release / double(state.iterations());
    state.counters["nodes"] = double(nodes);
    state.counters["inputs"] = double(inputs);
}

} // namespace

BENCHMARK(IdleEngineCpu)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartToRendering)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Args({10'000, 2})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(SceneCopy)->Arg(0)->Arg(10'000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(SceneWorkAlone)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK_MAIN();
