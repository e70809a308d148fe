// The render queue's cost while a solver renders, and its latencies.
//
// - QueueCpu/backoff: CPU time of the whole process (the solver's control thread sleeps)
//   during a 2-second run: the queue worker's checks with their back-off, and a caller's
//   stop(wait) blocked on the queue. Gate: at most 1 % of one core.
// - QueueCpu/fixedPoll: the same run watched by a loop that sleeps 10 us between checks and a
//   waiter that sleeps 1 us between checks, for comparison.
// - StartLatency / EndLatency: from RenderQueue::start to the solver's start, and from the
//   solver's end to a waiting stop's return (EndLatency/.../1: an interactive end, which raises
//   no end notification; the solver's end listener wakes the queue). Gate: at most 1 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>

#include "didod/core/control/RenderQueue.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/api/Handles.h"

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A scene with one beauty pass, made once.
hv::didod_sdk::Node benchPass()
{
    static hv::didod_sdk::Scene scene;
    static hv::didod_sdk::Node pass = [] {
        scene.loadDefs(hv::String(""));
        return scene.createNode(hv::String("beautyPass"), hv::String("beauty"), hv::String());
    }();
    return pass;
}

// Renders nothing for a set time without using the processor; it hears no request.
class IdleSolver : public hv::didod::SolverOld {
public:
    IdleSolver() : SolverOld(benchPass()) { }
    ~IdleSolver() override
    {
        if (solverThread.joinable()) solverThread.join();
    }
    bool usesQsiOld() const override { return false; }
    bool applyOwnSetting(const hv::didod::SolverSetting&) override { return true; }
    void createThreads(uint32_t) override { }
    void renderThreadBody(void*) override { }
    void launch() override
    {
        started = Clock::now();
        if (solverThread.joinable()) solverThread.join();
        solverThread = std::thread([this] {
            std::this_thread::sleep_for(runFor);
            ended = Clock::now();
            notifyEnd();
        });
    }
    std::chrono::microseconds runFor {2'000'000};
    Clock::time_point started, ended;
};

void QueueCpuBackoff(benchmark::State& state)
{
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        IdleSolver solver;
        hv::didod::RenderQueue queue;
        const double c0 = processCpuSeconds();
        const auto w0 = Clock::now();
        queue.start(&solver, {}, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The solver hears no stop: stop waits for the whole run.
        queue.stop(true, false);
        cpu += processCpuSeconds() - c0;
        wall += std::chrono::duration<double>(Clock::now() - w0).count();
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}

void QueueCpuFixedPoll(benchmark::State& state)
{
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        IdleSolver solver;
        const double c0 = processCpuSeconds();
        const auto w0 = Clock::now();
        solver.start(nullptr, 0);
        std::atomic<bool> idle {false};
        std::thread worker([&] {
            timespec t {0, 10'000};
            while (!solver.finished) nanosleep(&t, nullptr);
            idle = true;
        });
        timespec t {0, 1'000};
        while (!idle) nanosleep(&t, nullptr);
        worker.join();
        cpu += processCpuSeconds() - c0;
        wall += std::chrono::duration<double>(Clock::now() - w0).count();
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}

// Mean and worst of a latency, as counters.
struct Latency {
    double total = 0, worst = 0;
    void add(Clock::time_point from, Clock::time_point to)
    {
        const double us = std::chrono::duration<double, std::micro>(to - from).count();
        total += us;
        worst = std::max(worst, us);
    }
    void report(benchmark::State& state) const
    {
        state.counters["mean_us"] = total / double(state.iterations());
        state.counters["worst_us"] = worst;
    }
};

void StartLatency(benchmark::State& state)
{
    Latency latency;
    for (auto _ : state) {
        IdleSolver solver;
        solver.runFor = std::chrono::microseconds(0);
        hv::didod::RenderQueue queue;
        const auto t0 = Clock::now();
        queue.start(&solver, {}, nullptr, 0);
        queue.stop(true, false);
        latency.add(t0, solver.started);
    }
    latency.report(state);
}

void EndLatency(benchmark::State& state)
{
    Latency latency;
    for (auto _ : state) {
        IdleSolver solver;
        solver.runFor = std::chrono::microseconds(int64_t(state.range(0)));
        solver.interactive = state.range(1) != 0;
        hv::didod::RenderQueue queue;
        queue.start(&solver, {}, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The solver ignores the stop; the wait ends when the queue is idle.
        queue.stop(true, false);
        latency.add(solver.ended, Clock::now());
    }
    latency.report(state);
}

} // namespace

BENCHMARK(QueueCpuBackoff)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QueueCpuFixedPoll)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartLatency)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EndLatency)
    ->Args({5'000, 0})
    ->Args({50'000, 0})
    ->Args({50'000, 1})
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_MAIN();
