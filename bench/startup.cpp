// The time before the first sample, step by step, on the peer box (320 x 240):
// - ProcessBaseline: spawning /bin/true (the machine's own cost of a process);
// - ProcessAndLibraries: `didod -v` (process start, library loading, static data, exit);
// - NodeLibraryParse: the core node definitions read into a fresh scene;
// - SceneLoad: the box's scene file loaded by an engine whose definitions are read;
// - VulkanProbe: the renderer's compute context brought up (and released) on this machine;
// - RenderStart: from the engine's start to its first samples, split by counters into the render
//   scene's build (start to the solver's start) and the solver's own start-up (the solver's start to
//   its first progress report: settings, device probe, images, render threads, first cycle);
// - CliFirstSample: the whole command line on the box with a one-sample budget, process start to
//   exit (what a user waits for before any picture, and the start-up a peer comparison sees), split
//   by counters at the picture's last write into the time to the picture and the process's end.
// DIDOD_EXE names another executable for the process benchmarks (an earlier build, to compare).
#include "bench/peer/PeerBox.h"
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/gpu/VulkanContext.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/os/Spawn.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace sdk = hv::didod_sdk;
using Clock = std::chrono::steady_clock;

std::string scratch()
{
    static std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "bench_startup").string();
        std::filesystem::create_directories(d + "/user");
        std::filesystem::create_directories(d + "/out");
        return d;
    }();
    return dir;
}

const std::string& boxPath()
{
    static std::string path = [] {
        std::string p = scratch() + "/box.qsa";
        std::string error;
        if (!peer::writeDidodScene(peer::boxScene(320, 240), p, error)) p.clear();
        return p;
    }();
    return path;
}

std::string didodExe()
{
    const char* other = std::getenv("DIDOD_EXE");
    return other && *other ? other : HV_DIDOD_EXE;
}

// Runs the process once per iteration; `after` (when given) sees each run's start and end on the
// system clock.
int runProcess(benchmark::State& state, const std::vector<std::string>& argv,
    const std::function<void(timespec const&, timespec const&)>& after = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("DIDOD_USER_DIR=" + scratch() + "/user");
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int status = 0;
    for (auto _ : state) {
        timespec start {}, end {};
        clock_gettime(CLOCK_REALTIME, &start);
        pid_t pid = -1;
        if (hv::os::spawn::start(argv[0], argv, &env, pid, null, null) != 0) {
            state.SkipWithError("cannot start the process");
            break;
        }
        hv::os::spawn::wait(pid, status);
        clock_gettime(CLOCK_REALTIME, &end);
        benchmark::DoNotOptimize(status);
        if (after) after(start, end);
    }
    close(null);
    return status;
}

void ProcessBaseline(benchmark::State& state) { runProcess(state, {"/bin/true"}); }
BENCHMARK(ProcessBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void ProcessAndLibraries(benchmark::State& state) { runProcess(state, {didodExe(), "-v"}); }
BENCHMARK(ProcessAndLibraries)->Unit(benchmark::kMillisecond)->UseRealTime();

void NodeLibraryParse(benchmark::State& state)
{
    for (auto _ : state) {
        sdk::Scene scene;
        scene.loadDefs(hv::String(""));
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(NodeLibraryParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void SceneLoad(benchmark::State& state)
{
    if (boxPath().empty()) {
        state.SkipWithError("cannot write the box");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        sdk::Engine engine;
        engine.scene().loadDefs(hv::String(""));
        engine.scene().defineNode(hv::String("__cli__shared__scene__"));
        state.ResumeTiming();
        if (!engine.loadScene(hv::String(boxPath().c_str()), nullptr)) state.SkipWithError("load failed");
        state.PauseTiming();
        engine = sdk::Engine();
        state.ResumeTiming();
    }
}
BENCHMARK(SceneLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void VulkanProbe(benchmark::State& state)
{
    bool ready = false;
    for (auto _ : state) {
        hv::didod::VulkanContext context;
        ready = context.init();
    }
    state.counters["device"] = ready ? 1 : 0;
}
BENCHMARK(VulkanProbe)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times the solver's start and its first progress report after the engine's start.
class FirstSamples : public sdk::EngineObserver {
public:
    void onRenderStart(hv::String) override { solverStart.store(Clock::now().time_since_epoch().count()); }
    void onProgress(hv::String pass, sdk::Progress) override
    {
        long none = 0;
        if (!pass.isEmpty()) first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    }
    std::atomic<long> solverStart {0};
    std::atomic<long> first {0};
};

void RenderStart(benchmark::State& state)
{
    if (boxPath().empty()) {
        state.SkipWithError("cannot write the box");
        return;
    }
    double build = 0, solver = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FirstSamples observer;
        {
            sdk::Engine engine;
            engine.scene().loadDefs(hv::String(""));
            engine.scene().defineNode(hv::String("__cli__shared__scene__"));
            engine.loadScene(hv::String(boxPath().c_str()), nullptr);
            sdk::Node settings = engine.scene().settings(true);
            settings.input("outputDir") = hv::String((scratch() + "/out").c_str());
            engine.subscribe(&observer);
            state.ResumeTiming();
            auto t0 = Clock::now();
            if (!engine.start()) {
                state.SkipWithError("the engine did not start");
                break;
            }
            while (observer.first.load() == 0 && !engine.stopped())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            state.PauseTiming();
            long t = t0.time_since_epoch().count();
            build += 1e-6 * double(observer.solverStart.load() - t);
            solver += 1e-6 * double(observer.first.load() - observer.solverStart.load());
            engine.stop(true, true);
            engine.unsubscribeAll();
        }
        state.ResumeTiming();
    }
    state.counters["sceneBuild_ms"] = benchmark::Counter(build, benchmark::Counter::kAvgIterations);
    state.counters["solverToFirst_ms"] = benchmark::Counter(solver, benchmark::Counter::kAvgIterations);
}
BENCHMARK(RenderStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void CliFirstSample(benchmark::State& state)
{
    if (boxPath().empty()) {
        state.SkipWithError("cannot write the box");
        return;
    }
    // Split by the picture's last write (the file system's clock, a few milliseconds coarse): what
    // comes before it, and the end of the process after it.
    std::string const picture = scratch() + "/out/first.exr";
    double before = 0, after = 0;
    auto seconds = [](timespec const& t) { return double(t.tv_sec) + 1e-9 * double(t.tv_nsec); };
    runProcess(state,
        {didodExe(), "-i:" + boxPath(), "-pf:with nnbeautyPass:\n  .samplesLimit = 0.001;\n",
            "-od:" + scratch() + "/out", "-on:first"},
        [&](timespec const& start, timespec const& end) {
            struct stat info { };
            if (stat(picture.c_str(), &info) != 0) return;
            double const written = seconds(info.st_mtim);
            before += 1e3 * (written - seconds(start));
            after += 1e3 * (seconds(end) - written);
        });
    state.counters["toPicture_ms"] = benchmark::Counter(before, benchmark::Counter::kAvgIterations);
    state.counters["afterPicture_ms"] = benchmark::Counter(after, benchmark::Counter::kAvgIterations);
}
BENCHMARK(CliFirstSample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
