// Lens effects and production pictures of the legacy render image: bloom of a 1920 x 1080 picture
// beside three bare convolutions by transform of the same padded size, the aperture map of 8192
// pixels on one and on all threads with the peak memory of one diffraction build, and the
// production picture of 1920 x 1080 with and without denoising.
#include <benchmark/benchmark.h>

#include "bench/PeakMemory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "didod/core/fft/FastFFT.h"
#include "didod/core/lens/Diffraction.h"
#include "didod/core/lens/QsiCamera.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/os/System.h"

using namespace hv::didod;
namespace sdk = hv::didod_sdk;

namespace {

unsigned allThreads() { return unsigned(std::max(1, int(hv::os::numLogicalProcessors(-1)))); }

using bench::peakMegabytes;
using bench::resetPeak;

// A scene whose camera has a thin lens and a sensor with bloom.
struct Camera {
    sdk::Scene scene;
    Camera(double w, double h)
    {
        scene.loadDefs(hv::String(""));
        sdk::Node camera = scene.createNode(hv::String("camera"), hv::String("cam"), hv::String(""));
        sdk::Node lens = scene.createNode(hv::String("thinLens"), hv::String("lens"), hv::String(""));
        sdk::Node sensor = scene.createNode(hv::String("sensor"), hv::String("sensor"), hv::String(""));
        camera[hv::String("lens")].setNode(lens);
        camera[hv::String("sensor")].setNode(sensor);
        camera[hv::String("resolution")].setVec2(hv::math::Vec2d {{w, h}});
        camera[hv::String("exposureMode")].setString("manual");
        sensor[hv::String("bloom")][hv::String("apply")].setString("atEnd");
        sensor[hv::String("bloom")][hv::String("uniform")].setReal(1.0);
        scene.settings(true)[hv::String("camera")].setNode(camera);
    }
};

ImageFloat channel(uint2 size, unsigned seed)
{
    ImageFloat img;
    img.create(size);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 3.0f);
    for (uint64_t i = 0; i < img.pixelCount(); ++i) img.data[i] = d(rng);
    return img;
}

Reinhard plainTone()
{
    Reinhard r;
    r.burn = 1.0f;
    return r;
}

void BM_ComputeBloom1080(benchmark::State& state)
{
    Camera cam(1920, 1080);
    QsiCamera c;
    c.readAperture(cam.scene);
    const uint2 size {1920, 1080};
    ImageFloat x = channel(size, 1), y = channel(size, 2), z = channel(size, 3);
    const Reinhard tone = plainTone();
    c.initBloom(size, allThreads());
    for (auto _ : state) {
        c.computeBloom(x, y, z, nullptr, tone, allThreads(), 1, 1);
        benchmark::DoNotOptimize(x.data);
    }
    state.counters["padded side"] = double(c.bloomKernels.slots[1].spectrum.width);
}
BENCHMARK(BM_ComputeBloom1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// The gate's peer: three forward and inverse transforms of the bloom's padded size.
void BM_ThreeBareConvolutions1080(benchmark::State& state)
{
    Camera cam(1920, 1080);
    QsiCamera c;
    c.readAperture(cam.scene);
    c.initBloom({1920, 1080}, allThreads());
    const Vector2d<ComplexF, true>& spectrum = c.bloomKernels.slots[1].spectrum;
    Vector2d<ComplexF, true> a(spectrum.dims());
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            for (uint64_t i = 0; i < a.elementCount(); ++i) a.data[i] = {float(i % 7), 0.0f};
            FastFFT::transform2d(a, FastFFT::eForward, allThreads());
            FastFFT::transform2d(a, FastFFT::eInverse, allThreads());
        }
        benchmark::DoNotOptimize(a.data);
    }
}
BENCHMARK(BM_ThreeBareConvolutions1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// f/5.6 and 42 mm on a 30 mm sensor: R = 3.75 mm over 8.31488 mm.
void BM_ApertureMap8192(benchmark::State& state)
{
    QsiCamera c;
    const unsigned threads = state.range(0) == 0 ? allThreads() : unsigned(state.range(0));
    ImageFloat map;
    for (auto _ : state) {
        c.buildApertureMap(map, ImageFloat(), 8192, threads, 1.0f, 3.75f, 8.31488f);
        benchmark::DoNotOptimize(map.data);
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_ApertureMap8192)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_DiffractionBuildPeakMemory(benchmark::State& state)
{
    Camera cam(1920, 1080);
    cam.scene.camera()[hv::String("lens")]
        .asNode(false, nullptr)[hv::String("aperture")][hv::String("diffraction")]
        .setString("atEnd");
    QsiCamera c;
    c.readAperture(cam.scene);
    for (auto _ : state) {
        resetPeak();
        const double before = peakMegabytes();
        benchmark::DoNotOptimize(c.buildDiffractionData(nullptr, allThreads(), 1, 1));
        state.counters["peak MB"] = peakMegabytes();
        state.counters["start MB"] = before;
    }
}
BENCHMARK(BM_DiffractionBuildPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Production1080(benchmark::State& state)
{
    const bool denoise = state.range(0) != 0;
    QsiOld q;
    if (!q.create({1920, 1080}, nullptr, 50.0f)) {
        state.SkipWithError("no memory for the render image");
        return;
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (uint32_t y = 0; y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x) {
            const float3 c {d(rng), d(rng), d(rng)};
            q.colourSum(x, y) = c;
            q.sampleCounts(x, y) = 4;
            for (uint32_t k = 0; k < 4; ++k)
                q.cellSum(2 * x + (k & 1), 2 * y + (k >> 1)) = (c.x + c.y + c.z) / 4;
        }
    q.albedoSum.allocate({3840, 2160});
    q.normalSum.allocate({3840, 2160});
    q.albedoSum.fill(half3(float3 {2, 2, 2}));
    q.normalSum.fill(half4(float4 {0, 0, 4, 0}));
    const Reinhard tone = plainTone();
    for (auto _ : state)
        benchmark::DoNotOptimize(q.generateProduction(false, hv::String("sRGB"), tone, true, denoise));
    state.counters["threads"] = allThreads();
}
BENCHMARK(BM_Production1080)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
