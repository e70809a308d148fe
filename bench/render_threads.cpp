// Render-thread benchmarks of the path tracer: the scrambled Halton sequence beside a per-digit
// division loop, the random manager's pair draw, one render-pool cycle beside the region pools'
// runAll hand-out, the render pool's parallel efficiency on an uneven compute-bound job, the
// preview order beside a brute-force window scan, and a render thread's path slots as a render start
// makes them (time and the bytes that become resident).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "didod/core/solvers/ziziro/HaltonSampleTables.h"
#include "didod/core/solvers/ziziro/PreviewOrder.h"
#include "didod/core/solvers/ziziro/Thread.h"
#include "didod/core/solvers/ziziro/ZiziroRandomManager.h"
#include "bench/PeakMemory.h"
#include "hv_core/os/System.h"

using namespace hv::didod;
using RenderThread = ziziro::cpu::Thread;

namespace {

constexpr int64_t kDimensions[] = {0, 1, 2, 8, 54, 255};

struct Sequence {
    std::unique_ptr<HaltonSampleTables> tables = std::make_unique<HaltonSampleTables>();
    HaltonPermutations permutations;
    Sequence()
    {
        tables->prepare(1920, 1080);
        HaltonSampleTables::drawPermutations(permutations, kHaltonSeed);
    }
};
Sequence const& sequence()
{
    static Sequence const s;
    return s;
}

void BM_ScrambledRadicalInverse(benchmark::State& state)
{
    uint16_t const* t = sequence().tables->digitTables;
    uint32_t const d = uint32_t(state.range(0));
    // Indices of 32 bits (a render's first 2^32 / stride samples a pixel) or of 64.
    uint64_t const mask = state.range(1) == 32 ? 0xffffffffull : ~0ull;
    uint64_t index = 0x1234567;
    double sum = 0;
    for (auto _ : state) {
        sum += scrambledRadicalInverse(t, d, index);
        index = (index + 0x9e3779b97f4a7c15ull) & mask;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrambledRadicalInverse)
    ->ArgsProduct({{std::begin(kDimensions), std::end(kDimensions)}, {32, 64}})
    ->ArgNames({"dimension", "bits"});

// The same values digit by digit with run-time divisions by the base.
void BM_PerDigitDivision(benchmark::State& state)
{
    uint32_t const d = uint32_t(state.range(0));
    HaltonDimension const& L = haltonDimension(d);
    uint16_t const* perm = sequence().permutations.data + permutationOffset(L.base);
    uint32_t const digits = d == 0 ? 52 : L.digitsPerEntry * L.lookups;
    uint32_t const base = L.base;
    double const scale = d == 0 ? 0x1p-52 : L.scale;
    uint64_t index = 0x1234567;
    double sum = 0;
    for (auto _ : state) {
        uint64_t rest = index, value = 0;
        for (uint32_t k = 0; k < digits; ++k) {
            value = value * base + perm[rest % base];
            rest /= base;
        }
        sum += double(value) * scale;
        index += 0x9e3779b97f4a7c15ull;
        benchmark::DoNotOptimize(base);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PerDigitDivision)->ArgsProduct({{std::begin(kDimensions), std::end(kDimensions)}});

// nextFloat2 at a dimension (two values per call; items count values).
void BM_NextFloat2(benchmark::State& state)
{
    ZiziroRandomManager<256u> m;
    m.tables = sequence().tables.get();
    uint32_t const d = uint32_t(state.range(0));
    float sum = 0;
    for (auto _ : state) {
        m.dimension = d;
        m.index += 0x9e3779b97f4a7c15ull;
        float2 const v = m.nextFloat2();
        sum += v.x + v.y;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_NextFloat2)->ArgsProduct({{std::begin(kDimensions), std::end(kDimensions)}});

uint32_t workersOf(int64_t arg)
{
    return arg == 0 ? uint32_t(std::max(hv::os::numLogicalProcessors(-1), 1)) : uint32_t(arg);
}

// 1, 2, 4, 8 and all workers (0).
void workerCounts(benchmark::internal::Benchmark* b)
{
    for (int n : {1, 2, 4, 8, 0}) b->Arg(n);
}

// One render cycle: dispatch to completion of an empty cycle, the threads staying inside their job.
void BM_RenderCycle(benchmark::State& state)
{
    ThreadPool<RenderThread> pool;
    pool.start(workersOf(state.range(0)), true);
    pool.runAll([](RenderThread& w) {
        while (w.waitForWork()) { }
    });
    for (auto _ : state) {
        pool.dispatch();
        pool.wait();
    }
    state.counters["workers"] = pool.numThreads();
}
BENCHMARK(BM_RenderCycle)->Apply(workerCounts)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The landed hand-out beside it: every worker runs an empty job once per runAll.
void BM_RunAllHandOut(benchmark::State& state)
{
    ThreadPool<Thread> pool;
    pool.start(workersOf(state.range(0)), false);
    for (auto _ : state) pool.runAll([](Thread&) {});
    state.counters["workers"] = pool.numThreads();
}
BENCHMARK(BM_RunAllHandOut)->Apply(workerCounts)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Uneven compute-bound work: item i costs from 1 to 16 units, most of it in the last eighth.
constexpr uint32_t kItems = 1 << 14;
inline float unevenItem(uint32_t i)
{
    uint32_t const units = i >= kItems - kItems / 8 ? 16 : 1 + (i & 3);
    float v = float(i) * 1e-3f;
    for (uint32_t k = 0; k < units * 40; ++k) v = std::sqrt(v + 1.0f) * 0.999f;
    return v;
}

double serialSeconds()
{
    static double const s = [] {
        double best = 1e9;
        for (int rep = 0; rep < 5; ++rep) {
            auto const t0 = std::chrono::steady_clock::now();
            float sum = 0;
            for (uint32_t i = 0; i < kItems; ++i) sum += unevenItem(i);
            benchmark::DoNotOptimize(sum);
            best = std::min(
                best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    }();
    return s;
}

// The render pool's cycles over the uneven job; efficiency = serial time / (workers x cycle time).
void BM_RenderPoolEfficiency(benchmark::State& state)
{
    ThreadPool<RenderThread> pool;
    uint32_t const n = workersOf(state.range(0));
    pool.start(n, true);
    std::unique_ptr<float[]> out(new float[kItems]);
    auto share = [&] {
        for (uint32_t i = 0; i < pool.numThreads(); ++i)
            pool.threads[i].splitRange(kItems, pool.numThreads());
    };
    share();
    pool.runAll([&](RenderThread& w) {
        do {
            if (w.hasWork()) {
                do out[w.begin] = unevenItem(w.begin);
                while (w.advance() || w.stealWork());
            }
        } while (w.waitForWork());
    });
    double const serial = serialSeconds();
    double total = 0;
    for (auto _ : state) {
        share();
        auto const t0 = std::chrono::steady_clock::now();
        pool.dispatch();
        pool.wait();
        double const s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["workers"] = n;
    state.counters["efficiency"] = serial / (double(n) * total / double(state.iterations()));
}
BENCHMARK(BM_RenderPoolEfficiency)->Apply(workerCounts)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BuildPreviewOrder(benchmark::State& state)
{
    uint2 const size {uint32_t(state.range(0)), uint32_t(state.range(1))};
    // Third argument 1: a camera region of the middle third in each direction.
    bool const region = state.range(2) != 0;
    uint2 const origin = region ? uint2 {size.x / 3, size.y / 3} : uint2 {0, 0};
    uint2 const extent = region ? uint2 {size.x / 3, size.y / 3} : size;
    Vector<int32_t> levels(uint64_t(size.x) * size.y);
    ziziro::cpu::PreviewOrder orders[ziziro::cpu::kPreviewLevels];
    for (auto _ : state) {
        ziziro::cpu::buildPreviewOrder(levels, orders, size, origin, extent);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildPreviewOrder)
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

// The linking of lists 1 to 3 by a full 11 x 11 window scan per pixel (the levels taken from a build
// and removed level by level), for comparison with the whole build above.
void BM_BrutePreviewLinking(benchmark::State& state)
{
    int32_t const w = int32_t(state.range(0)), h = int32_t(state.range(1));
    Vector<int32_t> built(uint64_t(w) * h), levels(uint64_t(w) * h);
    ziziro::cpu::PreviewOrder orders[ziziro::cpu::kPreviewLevels];
    ziziro::cpu::buildPreviewOrder(
        built, orders, {uint32_t(w), uint32_t(h)}, {0, 0}, {uint32_t(w), uint32_t(h)});
    uint64_t links = 0;
    for (auto _ : state) {
        for (int32_t L = 1; L <= 3; ++L) {
            for (uint64_t p = 0; p < built.size; ++p) levels[p] = built[p] <= L ? built[p] : -1;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    if (levels[uint64_t(y) * w + x] != -1) continue;
                    int32_t best = 1 << 30, first = -1, ties = 0;
                    for (int32_t r = std::max(y - 5, 0); r <= std::min(y + 5, h - 1); ++r)
                        for (int32_t c = std::max(x - 5, 0); c <= std::min(x + 5, w - 1); ++c) {
                            if (levels[uint64_t(r) * w + c] == -1) continue;
                            int32_t const d = (r - y) * (r - y) + (c - x) * (c - x);
                            if (d < best) {
                                best = d;
                                first = r * w + c;
                                ties = 1;
                            } else if (d == best) {
                                ++ties;
                            }
                        }
                    links += uint64_t(first >= 0) + uint64_t(ties);
                }
        }
    }
    benchmark::DoNotOptimize(links);
}
BENCHMARK(BM_BrutePreviewLinking)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// A render thread's path slots and their shading scratch, as preparation makes them for every render
// thread; "resident MB" is what the process holds more once they are made.
void BM_CreatePathSlots(benchmark::State& state)
{
    double resident = 0.0;
    for (auto _ : state) {
        auto thread = std::make_unique<RenderThread>();
        double const before = bench::residentMegabytes();
        if (!thread->createPathSlots()) {
            state.SkipWithError("no memory for the path slots");
            return;
        }
        resident = bench::residentMegabytes() - before;
        benchmark::DoNotOptimize(thread->pathSlots);
        state.PauseTiming();
        thread.reset();
        state.ResumeTiming();
    }
    state.counters["resident MB"] = resident;
}
BENCHMARK(BM_CreatePathSlots)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
