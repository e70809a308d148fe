// The developer raster preview's frame on lavapipe (camera block, resubmitted draw, copy and
// read-back) for a few meshes and for many, beside a host copy of the same pixel bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "didod/core/scene/Scene.h"
#include "didod/core/gpu/VulkanContext.h"
#include "didod/core/solvers/raster/ProgramRaster.h"
#include "tests/didod_core_gpu/RasterFixture.h"

using namespace hv::didod;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

VulkanContext& context()
{
    static VulkanContext c;
    static const bool opened = c.open(0, 0, 0, {});
    (void)opened;
    return c;
}

// A render scene of n x n small squares at depth 4 filling the view, under one transform node.
struct World {
    explicit World(uint32_t n) : raster(kWidth, kHeight)
    {
        const float side = 4.0f / float(n);
        for (uint32_t i = 0; i < n * n; ++i) {
            const float x = -2.0f + side * float(i % n), y = -2.0f + side * float(i / n);
            raster.addRectangle(x, x + side, y, y + side, 4.0f);
        }
    }
    hv::test::RasterWorld raster;
    Scene& scene = raster.scene;
};

void BM_RasterFrame(benchmark::State& state)
{
    if (!context().device.logicalDevice) return state.SkipWithError("no lavapipe");
    World world(static_cast<uint32_t>(state.range(0)));
    jupiter::ProgramRaster program(&context(), &world.scene);
    if (!program.setup(kWidth, kHeight)) return state.SkipWithError("set-up failed");
    std::vector<uint8_t> pixels(program.pixelBytes());
    for (auto _ : state) {
        program.updateCamera();
        benchmark::DoNotOptimize(program.render(pixels.data(), pixels.size()));
    }
    state.counters["meshes"] = double(program.scene.draws.size);
}
BENCHMARK(BM_RasterFrame)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_HostCopyOfAFrame(benchmark::State& state)
{
    std::vector<uint8_t> source(uint64_t(kWidth) * kHeight * 4, 1), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HostCopyOfAFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
