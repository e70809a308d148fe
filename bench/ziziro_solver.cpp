// Path-tracer solver benchmarks: a pass's accumulate per sample, for every pass kind, beside a plain
// float add of the same record (the cost of the bounds test and the virtual call); writePass of a
// 1920 x 1080 pass on the render image's region pool beside a parallel copy of the same bytes on that
// pool; the one-time start-up (Vulkan probe and spectral table) beside VulkanInfo alone (see
// bench_vulkan_info for the device layer's figure).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "didod/core/qsi/PixelRuns.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/vulkan/VulkanInfo.h"

using namespace hv::didod;
using namespace hv::didod::ziziro::cpu;
using ZSolver = hv::didod::ziziro::cpu::Solver;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

std::unique_ptr<Passes::Pass> makePass(int kind)
{
    std::unique_ptr<Passes::Pass> p;
    switch (kind) {
    case 0:
        p = std::make_unique<Passes::Alpha>();
        break;
    case 1:
        p = std::make_unique<Passes::UV>();
        break;
    case 2:
        p = std::make_unique<Passes::Z>();
        break;
    case 3:
        p = std::make_unique<Passes::Material>();
        break;
    case 4:
        p = std::make_unique<Passes::Albedo>();
        break;
    case 5:
        p = std::make_unique<Passes::Normal>();
        break;
    default:
        p = std::make_unique<Passes::Tangent>();
        break;
    }
    p->init(hv::didod_sdk::Node(), hv::String(), {256, 256});
    p->clear();
    p->setThreadCount(1);
    return p;
}

char const* const kKindNames[] = {"alpha", "uv", "z", "material", "albedo", "normal", "tangent"};

void BM_PassAccumulate(benchmark::State& state)
{
    auto pass = makePass(int(state.range(0)));
    state.SetLabel(kKindNames[state.range(0)]);
    float const frame[6] = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    PassSample s;
    s.frame = frame;
    s.depth = 2.0f;
    s.albedo = s.materialColor = {0.5f, 0.5f, 0.5f};
    uint32_t i = 0;
    Passes::Pass* volatile p = pass.get();
    for (auto _ : state) {
        s.pixel = {i & 255u, (i >> 8) & 255u};
        s.pixelSamples = i >> 16;
        p->accumulate(s);
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PassAccumulate)->DenseRange(0, 6);

// The same record update with no bounds test and no virtual call.
void BM_PlainFloatAdd(benchmark::State& state)
{
    Vector2d<float3, true> buffer({256, 256});
    buffer.fill({0, 0, 0});
    float3 const add {0.5f, 0.5f, 0.5f};
    uint32_t i = 0;
    for (auto _ : state) {
        buffer.data[(((i >> 8) & 255u) << 8) + (i & 255u)] += add;
        benchmark::DoNotOptimize(buffer.data);
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainFloatAdd);

struct WriteFixture {
    hv::didod_sdk::Scene scene;
    hv::didod_sdk::Node settings, beauty, albedo;
    std::unique_ptr<ZSolver> solver;
    WriteFixture()
    {
        scene.loadDefs(hv::String(""));
        settings = scene.settings(true);
        beauty = scene.createNode(hv::String("beautyPass"), hv::String("beauty"), hv::String());
        albedo = scene.createNode(hv::String("albedoPass"), hv::String("albedo"), hv::String());
        settings["beautyPass"].setNode(beauty);
        settings["extraPasses"].appendElement().setNode(albedo);
        solver.reset(new ZSolver(false, settings, beauty));
        solver->passes.createPasses(scene, {kW, kH});
        Qsi& q = solver->renderImage;
        q.picture.allocate({kW, kH});
        q.displayImage.allocate({kW, kH});
        q.sampleCounts.allocate({kW, kH});
        for (uint32_t i = 0; i < kW * kH; ++i) q.sampleCounts.data[i] = 1 + i % 7;
        q.startRegionPool(0);
    }
};

void BM_WritePass(benchmark::State& state)
{
    WriteFixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.solver->writePass(f.albedo, hv::String("sRGB"), f.solver->renderImage));
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_WritePass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resolve step of writePass alone and a copy of the same bytes, both on the region pool.
void BM_ParallelCopySameBytes(benchmark::State& state)
{
    WriteFixture f;
    Qsi& q = f.solver->renderImage;
    Vector2d<float3, true> source({kW, kH});
    source.fill({0.25f, 0.5f, 0.75f});
    for (auto _ : state) {
        q.regionPool.run({0, 0}, {kW, kH}, false, [&](ThreadRegion& w) {
            forEachPixelInRuns(w, [&](uint32_t x, uint32_t y) {
                uint64_t const i = uint64_t(y) * kW + x;
                q.picture.data[i] = source.data[i];
            });
        });
        benchmark::DoNotOptimize(q.picture.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_ParallelCopySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupProbeAndSpectra(benchmark::State& state)
{
    hv::didod_sdk::Node none;
    for (auto _ : state) {
        std::unique_ptr<ZSolver> solver(new ZSolver(false, none, none));
        solver->initGpuAndSpectra();
        benchmark::DoNotOptimize(solver->spectralSamples.data);
    }
}
BENCHMARK(BM_StartupProbeAndSpectra)->Unit(benchmark::kMillisecond);

void BM_VulkanInfoAlone(benchmark::State& state)
{
    for (auto _ : state) {
        hv::didod_sdk::VulkanInfo info;
        benchmark::DoNotOptimize(&info);
    }
}
BENCHMARK(BM_VulkanInfoAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
