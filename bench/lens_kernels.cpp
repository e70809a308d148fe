// Lens-effect kernels: convolution of a 1920 x 1080 channel with a bloom kernel of side 3,840 beside
// one 2-D transform of the same padded size, and the diffraction build for that picture beside the
// four bare transforms it contains, with the peak memory of each run.
#include <benchmark/benchmark.h>

#include "bench/PeakMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "didod/core/fft/FastFFT.h"
#include "didod/core/lens/BloomKernel.h"
#include "didod/core/lens/FftConvolution.h"
#include "hv_core/os/System.h"

using namespace hv::didod;

namespace {

unsigned threads() { return unsigned(std::max(1, int(hv::os::numLogicalProcessors(-1)))); }

using bench::peakMegabytes;
using bench::resetPeak;

ImageFloat channel(uint2 size)
{
    ImageFloat img;
    img.create(size);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (uint64_t i = 0; i < img.pixelCount(); ++i) img.data[i] = d(rng);
    return img;
}

Vector2d<ComplexF, true> randomSpectrum(uint2 size)
{
    Vector2d<ComplexF, true> a(size);
    for (uint64_t i = 0; i < a.elementCount(); ++i) a.data[i] = {float(i % 7), float(i % 5)};
    return a;
}

BloomKernel& bloom()
{
    static BloomKernel k;
    static const bool built = k.build(3840, int(threads()), 1.0f, 0.1f);
    (void)built;
    return k;
}

void BM_ConvolveWithBloomSpectrum(benchmark::State& state)
{
    BloomKernel& k = bloom();
    const ImageFloat input = channel({1920, 1080});
    ImageFloat out;
    out.create({1920, 1080});
    const uint2 offset {k.kernelSize[1].x / 2, k.kernelSize[1].y / 2};
    resetPeak();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            convolveWithSpectrum(out, k.slots[1].spectrum, input, offset, int(threads())));
    state.counters["side"] = k.slots[1].spectrum.width;
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(BM_ConvolveWithBloomSpectrum)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one transform of the bloom spectrum's padded size.
void BM_Transform2dOfThePaddedSize(benchmark::State& state)
{
    const uint32_t side = bloom().slots[1].spectrum.width;
    auto a = randomSpectrum({side, side});
    for (auto _ : state) {
        FastFFT::transform2d(a, FastFFT::eForward, threads());
        benchmark::ClobberMemory();
    }
    state.counters["side"] = side;
}
BENCHMARK(BM_Transform2dOfThePaddedSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the kernel side N (3,840 for a 1920 x 1080 picture); A = 4,096, 32 wavelengths.
void BM_BuildDiffraction(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0)), a = 4096;
    ImageFloat aperture;
    aperture.create({a, a});
    for (uint32_t y = 0; y < a; ++y)
        for (uint32_t x = 0; x < a; ++x) {
            const float dx = x + 0.5f - a * 0.5f, dy = y + 0.5f - a * 0.5f;
            if (dx * dx + dy * dy < 400.0f * 400.0f) aperture.at(x, y) = 1.0f;
        }
    uint2 kernel {0, 0};
    resetPeak();
    for (auto _ : state) {
        BloomKernel k;
        benchmark::DoNotOptimize(k.buildDiffraction(aperture, n, a, 32, 0.000725f, 1.0f, threads()));
        kernel = k.kernelSize[1];
    }
    state.counters["kernelSide"] = kernel.x;
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(BM_BuildDiffraction)->Arg(3840)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The four bare transforms of that build: one of A x A and three of the kernels' padded size.
void BM_FourBareTransforms(benchmark::State& state)
{
    const uint32_t side = uint32_t(state.range(0));
    auto big = randomSpectrum({4096, 4096});
    auto padded = randomSpectrum({side, side});
    resetPeak();
    for (auto _ : state) {
        FastFFT::transform2d(big, FastFFT::eForward, threads());
        for (int i = 0; i < 3; ++i) FastFFT::transform2d(padded, FastFFT::eForward, threads());
        benchmark::ClobberMemory();
    }
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(BM_FourBareTransforms)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
