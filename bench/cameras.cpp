// Camera ray generation on one thread: the thin lens as a pinhole, with a circular and with a
// hexagonal diaphragm, and the thick lens. Compare the rays per second with the bare incoherent
// trace of bench_raytrace (BM_TraceBareEmbree3/threads:1): a thin-lens ray should cost at most
// 5 % of a traced ray.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "didod/core/camera/CameraThickLens.h"
#include "didod/core/camera/CameraThinLens.h"

namespace {

using namespace hv::didod;

constexpr uint32_t kWidth = 640, kHeight = 480;

void frameSensor(Sensor& s)
{
    s.filmSize = {0.036f, 0.027f};
    s.resolution = {kWidth, kHeight};
    s.regionFraction = 1.0f;
    s.halfResolution = {kWidth * 0.5f, kHeight * 0.5f};
    s.pixelsPerMetre = {kWidth / s.filmSize.x, kHeight / s.filmSize.y};
    s.pixelWindow = {0.0f, 0.0f, float(kWidth), float(kHeight)};
}

// Pixels, aperture samples and wavelength indices drawn once (a cheap, well-spread sequence), so
// that the loop times the ray and not the drawing of its samples.
struct RaySample {
    float2 pixel, uv;
    unsigned wavelength;
};
const std::vector<RaySample>& raySamples()
{
    static const std::vector<RaySample> samples = [] {
        std::vector<RaySample> v(4096);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<float>(state >> 40) * (1.0f / 16777216.0f);
        };
        for (RaySample& r : v) {
            r.pixel = {next() * kWidth, next() * kHeight};
            r.uv = {next(), next()};
            r.wavelength = static_cast<unsigned>(next() * 8);
        }
        return v;
    }();
    return samples;
}

void runRays(benchmark::State& state, const Camera& cam)
{
    const std::vector<RaySample>& samples = raySamples();
    float weights[8];
    const float wavelengths[8] = {400, 440, 480, 520, 560, 600, 640, 680};
    double sum = 0.0;
    int64_t rays = 0;
    for (auto _ : state) {
        for (const RaySample& r : samples) {
            float3 o, d;
            sum += cam.generateRay(o, d, weights, wavelengths, r.wavelength, r.pixel, r.uv);
            benchmark::DoNotOptimize(d);
        }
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

void thinLens(CameraThinLens& cam, Diaphragm* diaphragm, bool pinhole)
{
    frameSensor(cam.sensor);
    cam.pinhole = pinhole;
    cam.configure({0, 0, 0}, {0, 0, 8}, {0, -1, 0}, 0.042f, 2.8f, 250.0f, 0.0f, 0.0f, 12.0f, diaphragm, false,
        false, hv::String("both"));
}

void BM_ThinLensPinhole(benchmark::State& state)
{
    CameraThinLens cam;
    thinLens(cam, makeDiaphragm("circular", 6, 0.0, 0.0075f), true);
    runRays(state, cam);
}

void BM_ThinLensCircular(benchmark::State& state)
{
    CameraThinLens cam;
    thinLens(cam, makeDiaphragm("circular", 6, 0.0, 0.0075f), false);
    runRays(state, cam);
}

void BM_ThinLensHexagon(benchmark::State& state)
{
    CameraThinLens cam;
    thinLens(cam, makeDiaphragm("straight", 6, 60.0, 0.0075f), false);
    runRays(state, cam);
}

void BM_ThickLens(benchmark::State& state)
{
    CameraThickLens cam;
    frameSensor(cam.sensor);
    cam.dispersion = true;
    cam.configure({0, 0, 0}, {0, 0, 0.43f}, {0, -1, 0}, 0.085f, 8.0f, 250.0f, 0.0f, 12.0f, 0.04f, 0.001f,
        30.0f, nullptr, hv::String("both"));
    cam.apertureDiaphragm = makeDiaphragm("circular", 6, 0.0, cam.apertureRadius);
    runRays(state, cam);
}

BENCHMARK(BM_ThinLensPinhole);
BENCHMARK(BM_ThinLensCircular);
BENCHMARK(BM_ThinLensHexagon);
BENCHMARK(BM_ThickLens);

} // namespace

BENCHMARK_MAIN();
