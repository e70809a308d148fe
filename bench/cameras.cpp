// Camera ray generation on one thread: the thin lens as a pinhole, with a circular and with a
// hexagonal diaphragm, and the thick lens, one call per ray (/0) or in batches (/1). Compare the rays per second with the bare incoherent
// trace of bench_raytrace (BM_TraceBareEmbree3/threads:1): a thin-lens ray should cost at most
// 5 % of a traced ray. bench_raytrace's BM_CameraRayShareOfATrace measures that share directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/CameraRig.h"

namespace {

using namespace hv::didod;
using bench::RaySample;
using bench::raySamples;

// Argument 0: one generateRay call per ray; 1: generateRays, the integrator's batches.
void runRays(benchmark::State& state, const Camera& cam)
{
    const std::vector<RaySample>& samples = raySamples();
    const bool batched = state.range(0) != 0;
    double sum = 0.0;
    int64_t rays = 0;
    for (auto _ : state) {
        sum += batched ? bench::generateRayBatches(cam, samples) : bench::generateRays(cam, samples);
        rays += int64_t(samples.size());
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(rays);
}

// The aperture mapping alone (argument 0: circular, 1: hexagon).
void BM_DiaphragmSample(benchmark::State& state)
{
    std::unique_ptr<Diaphragm> d(makeDiaphragm(state.range(0) ? "straight" : "circular", 6, 60.0, 0.0075f));
    const std::vector<RaySample>& samples = raySamples();
    for (auto _ : state)
        for (const RaySample& r : samples) benchmark::DoNotOptimize(d->sample(r.uv));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples.size()));
}
BENCHMARK(BM_DiaphragmSample)->Arg(0)->Arg(1);

void BM_ThinLensPinhole(benchmark::State& state)
{
    CameraThinLens cam;
    bench::thinLens(cam, "circular", true);
    runRays(state, cam);
}

void BM_ThinLensCircular(benchmark::State& state)
{
    CameraThinLens cam;
    bench::thinLens(cam, "circular", false);
    runRays(state, cam);
}

void BM_ThinLensHexagon(benchmark::State& state)
{
    CameraThinLens cam;
    bench::thinLens(cam, "straight", false);
    runRays(state, cam);
}

void BM_ThickLens(benchmark::State& state)
{
    CameraThickLens cam;
    bench::thickLens(cam);
    runRays(state, cam);
}

BENCHMARK(BM_ThinLensPinhole)->Arg(0)->Arg(1);
BENCHMARK(BM_ThinLensCircular)->Arg(0)->Arg(1);
BENCHMARK(BM_ThinLensHexagon)->Arg(0)->Arg(1);
BENCHMARK(BM_ThickLens)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
