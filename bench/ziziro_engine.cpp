// Path-tracer engine benchmarks at 1920 x 1080: the illuminance merge (eight subpixel luminance images,
// the sample counts, the merged image) on a region pool beside a parallel read of the same bytes into
// the same destination (a sum of the eight images, no normalisation); the merge during a cycle, which
// also snapshots the colour sums.
#include <benchmark/benchmark.h>

#include <memory>

#include "didod/core/qsi/PixelRuns.h"
#include "didod/core/solvers/ziziro/Solver.h"

using namespace hv::didod;
using namespace hv::didod::ziziro::cpu;
using ZSolver = hv::didod::ziziro::cpu::Solver;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

struct MergeFixture {
    std::unique_ptr<ZSolver> s {new ZSolver(false, hv::didod_sdk::Node(), hv::didod_sdk::Node())};
    RegionPool pool;
    MergeFixture()
    {
        pool.start(0, false);
        for (ImageFloat& image : s->illuminanceImages) {
            image.allocate({2 * kW, 2 * kH});
            image.fill(0.5f);
        }
        s->mergedIlluminance.allocate({2 * kW, 2 * kH});
        s->renderImage.sampleCounts.allocate({kW, kH});
        s->renderImage.sampleCounts.fill(16);
        s->accumulation.allocate({kW, kH});
        s->accumulation.fill({1.0f, 1.0f, 1.0f});
        s->mergedColor.allocate({kW, kH});
    }
};

void BM_MergeIlluminances(benchmark::State& state)
{
    MergeFixture f;
    bool const snapshot = state.range(0) != 0;
    for (auto _ : state) {
        f.s->mergeIlluminances(f.pool, snapshot);
        benchmark::DoNotOptimize(f.s->mergedIlluminance.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4 * kW * kH);
}
BENCHMARK(BM_MergeIlluminances)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParallelReadSameBytes(benchmark::State& state)
{
    MergeFixture f;
    uint2 const cells {2 * kW, 2 * kH};
    for (auto _ : state) {
        f.pool.run({0, 0}, cells, false, [&](ThreadRegion& w) {
            forEachSpanInRuns(w, kPixelRun, [&](uint32_t x0, uint32_t y, uint32_t count) {
                uint32_t const* const n = f.s->renderImage.sampleCounts.data + uint64_t(y >> 1) * kW;
                for (uint32_t x = x0; x < x0 + count; ++x) {
                    uint64_t const cell = uint64_t(y) * cells.x + x;
                    float sum = float(n[x >> 1]);
                    for (ImageFloat const& image : f.s->illuminanceImages) sum += image.data[cell];
                    f.s->mergedIlluminance.data[cell] = sum;
                }
            });
        });
        benchmark::DoNotOptimize(f.s->mergedIlluminance.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4 * kW * kH);
}
BENCHMARK(BM_ParallelReadSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
