// FFT benchmarks: threaded 2-D transforms, the radix-2 split-array FFT and the cosine transform.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>

#include "didod/core/fft/Dct.h"
#include "didod/core/fft/FastFFT.h"
#include "didod/core/fft/Radix2.h"
#include "didod/core/simd/Simd.h"
#include "hv_core/os/System.h"

using namespace hv::didod;

namespace {

Vector2d<ComplexF, true> randomArray(uint32_t n)
{
    Vector2d<ComplexF, true> a({n, n});
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1, 1);
    for (uint64_t i = 0; i < a.elementCount(); ++i) a[i] = {d(rng), d(rng)};
    return a;
}

unsigned threadsArg(int64_t t) { return t == 0 ? unsigned(hv::os::numLogicalProcessors(-1)) : unsigned(t); }

void sizesAndThreads(benchmark::internal::Benchmark* b)
{
    for (int n : {256, 1024, 4096})
        for (int t : {1, 4, 8, 0}) b->Args({n, t});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Second argument: threads (0 = every allowed processor).
void BM_FastFft2dComplex(benchmark::State& state)
{
    auto a = randomArray(uint32_t(state.range(0)));
    unsigned const threads = threadsArg(state.range(1));
    for (auto _ : state) {
        FastFFT::transform2d(a, FastFFT::eForward, threads);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_FastFft2dComplex)->Apply(sizesAndThreads);

void BM_FastFft2dReal(benchmark::State& state)
{
    auto a = randomArray(uint32_t(state.range(0)));
    unsigned const threads = threadsArg(state.range(1));
    for (auto _ : state) {
        FastFFT::transform2dReal(a, threads);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_FastFft2dReal)->Apply(sizesAndThreads);

void BM_Radix2Double(benchmark::State& state)
{
    uint32_t const n = uint32_t(state.range(0));
    Vector<double, true> re(n), im(n);
    for (uint32_t i = 0; i < n; ++i) re[i] = double(i % 17), im[i] = 0.0;
    for (auto _ : state) {
        fftRadix2(re, im, (state.iterations() & 1) != 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Radix2Double)->RangeMultiplier(4)->Range(4096, 65536)->Unit(benchmark::kMicrosecond);

// The forward cosine-transform sum of n terms: scalar path (0) against AVX2 (1).
template <class T>
void BM_DctForwardSum(benchmark::State& state)
{
    uint32_t const n = uint32_t(state.range(0));
    bool const avx2 = state.range(1) != 0;
    if (avx2 && !simd::avx2Fma()) {
        state.SkipWithError("no AVX2+FMA");
        return;
    }
    std::vector<T> in(n);
    for (uint32_t i = 0; i < n; ++i) in[i] = T(i % 13) - T(6);
    T t = T(0.001);
    for (auto _ : state) {
        T s = avx2 ? dct_kernels::forwardSumAvx2(in.data(), n, t)
                   : dct_kernels::forwardSumScalar(in.data(), n, t);
        benchmark::DoNotOptimize(s);
        t = t + T(1e-7);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK_TEMPLATE(BM_DctForwardSum, float)->Args({4096, 0})->Args({4096, 1});
BENCHMARK_TEMPLATE(BM_DctForwardSum, double)->Args({4096, 0})->Args({4096, 1});

void BM_Dct1024(benchmark::State& state)
{
    Vector<float, true> in(1024), out(1024);
    for (uint32_t i = 0; i < 1024; ++i) in[i] = float(i % 7);
    for (auto _ : state) {
        dct(out, in, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Dct1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
