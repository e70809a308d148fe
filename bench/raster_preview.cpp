// The developer raster preview's frame on lavapipe (camera block, resubmitted draw, copy and
// read-back) for a few meshes and for many, beside a host copy of the same pixel bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/VulkanContext.h"
#include "didod/core/solvers/raster/ProgramRaster.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod_sdk/api/Handles.h"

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
    explicit World(uint32_t n)
    {
        sdk.loadDefs(hv::String(""));
        scene.sdkScene = sdk;
        hv::didod_sdk::Node xform = sdk.createNode(hv::String("xform"), hv::String("x"), hv::String(""));
        hv::didod_sdk::Input top = sdk.world(true)[hv::String("children")].appendElement();
        top = xform;
        hv::didod_sdk::Node leaf = sdk.createNode(hv::String("mesh"), hv::String("m"), hv::String(""));
        hv::didod_sdk::Input child = xform[hv::String("children")].appendElement();
        child = leaf;
        const hv::didod_sdk::Path path = sdk.firstPathTo(leaf, false);
        Camera& camera = scene.thinLensCamera;
        camera.sensor.resolution = {kWidth, kHeight};
        camera.sensor.filmSize = {0.032f, 0.024f};
        camera.imageDistance = 0.024f;
        scene.camera = &camera;
        const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        const float side = 4.0f / float(n);
        for (uint32_t i = 0; i < n * n; ++i) {
            const float x = -2.0f + side * float(i % n), y = -2.0f + side * float(i / n);
            Mesh* mesh = scene.createMesh();
            mesh->points.allocate(4);
            mesh->points[0] = {x, y, 4.0f};
            mesh->points[1] = {x + side, y, 4.0f};
            mesh->points[2] = {x + side, y + side, 4.0f};
            mesh->points[3] = {x, y + side, 4.0f};
            mesh->triangles.allocate(2);
            mesh->triangles[0] = {0, 1, 2};
            mesh->triangles[1] = {0, 2, 3};
            scene.createInstance(path, i + 1, mesh, identity, nullptr, {}, false, true);
        }
    }
    hv::didod_sdk::Scene sdk;
    Scene scene;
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
