// The legacy solver's shell: sampler draws per value (point-set table and plain PCG32), one
// iteration of an empty render pass beside the pool's bare dispatch-and-wait cycle, and the
// parallel efficiency of a fixed-cost test pass from one thread to all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "didod/core/camera/Camera.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/legacy/Tiki.h"

namespace {

using namespace hv::didod;

void BM_TableDraw(benchmark::State& state)
{
    LdsSystemTiki2 system;
    if (!system.init(64, 64, 1)) return state.SkipWithError("no point sets");
    LdsSystemTiki2::Sampler s;
    s.bind(&system, 0);
    s.startPixel(3, 4, 5);
    double sum = 0.0;
    uint32_t i = 0;
    for (auto _ : state) {
        if ((++i & 63u) == 0) s.startPixel(i & 63u, (i >> 6) & 63u, i >> 12);
        sum += s.nextDouble();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TableDraw);

void BM_Pcg32Draw(benchmark::State& state)
{
    StandardRandomManager m;
    RandomManager& r = m;
    double sum = 0.0;
    for (auto _ : state) sum += r.nextDouble();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Pcg32Draw);

// A solver over a render scene of the given camera size, set up as a start sets it up.
struct Shell : Tiki {
    Shell(uint32_t w, uint32_t h, uint32_t threads, uint32_t work) : Tiki(hv::didod_sdk::Node()), cost(work)
    {
        scene.camera->sensor.resolution = {w, h};
        scene.camera->sensor.region = {0, 0, w, h};
        renderScene = &scene;
        camera = scene.camera;
        prepareSampling();
        createThreads(threads);
        ok = sizeQsiOld(true) && pool.count == threads;
        pool.launch();
    }
    ~Shell() override { pool.teardown(); }
    // One iteration: every pixel once.
    void iteration()
    {
        for (uint32_t i = 0; i < pool.count; ++i) pool.workers[i].resetWorkItem(passes, 1);
        pool.dispatch();
        pool.waitIdle();
        pool.waitParked();
        ++passes;
    }
    float3 renderSample(TikiThread& t, uint32_t, uint32_t, uint32_t) override
    {
        if (cost == 0) return Tiki::renderSample(t, 0, 0, 0);
        double acc = 0.0;
        for (uint32_t i = 0; i < cost; ++i) acc += std::sqrt(t.sampler.nextDouble() + double(i));
        return {float(acc), 0.0f, 0.0f};
    }
    Scene scene;
    uint32_t cost;
    bool ok = false;
};

void BM_EmptyPassIteration(benchmark::State& state)
{
    const auto w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
    Shell shell(w, h, threads, 0);
    if (!shell.ok) return state.SkipWithError("set-up failed");
    for (auto _ : state) shell.iteration();
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
BENCHMARK(BM_EmptyPassIteration)->Args({64, 64})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The pool's bare cycle: every worker woken for nothing and waited for.
struct BarePool : TikiThreadPool {
    void process(TikiThread&) override { }
};

void BM_BarePoolCycle(benchmark::State& state)
{
    BarePool pool;
    pool.create(std::max(1u, std::thread::hardware_concurrency()), 1);
    pool.launch();
    for (auto _ : state) {
        pool.dispatch();
        pool.waitIdle();
        pool.waitParked();
    }
    pool.teardown();
}
BENCHMARK(BM_BarePoolCycle)->Unit(benchmark::kMicrosecond);

// Samples per second of a 256 x 256 test pass (100 draws and roots per sample) on n threads, and
// the efficiency against n times the one-thread rate.
void BM_TestPassScaling(benchmark::State& state)
{
    static double oneThreadRate = 0.0;
    const auto threads = uint32_t(state.range(0));
    Shell shell(256, 256, threads, 100);
    if (!shell.ok) return state.SkipWithError("set-up failed");
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) shell.iteration();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = double(state.iterations()) * 256.0 * 256.0 / seconds;
    if (threads == 1) oneThreadRate = rate;
    state.counters["samples/s"] = rate;
    if (oneThreadRate > 0.0) state.counters["efficiency"] = rate / (oneThreadRate * threads);
}
BENCHMARK(BM_TestPassScaling)
    ->Apply([](benchmark::internal::Benchmark* b) {
        const int all = int(std::max(1u, std::thread::hardware_concurrency()));
        for (int n = 1; n < all; n *= 2) b->Arg(n);
        b->Arg(all);
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
