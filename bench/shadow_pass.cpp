// The shadow pass's record of one light sample (Passes::Shadow::add: three relaxed atomic additions)
// beside a plain read-modify-write of the same record, on a 512 x 512 pass: pixels in a random order
// on one thread, and on 1, 2 and 4 threads all adding to one pixel (the contended case) or each to
// pixels of its own.
// Counters: adds/s over all threads, ns per add and thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "didod/core/solvers/ziziro/Passes.h"
#include "hv_core/text/String.h"

using namespace hv::didod;
using namespace hv::didod::ziziro::cpu;

namespace {

constexpr uint32_t kSize = 512;
constexpr uint32_t kAdds = 1u << 20;

std::vector<uint2> randomPixels()
{
    std::mt19937 rng(57);
    std::vector<uint2> out(kAdds);
    for (uint2& p : out) p = {uint32_t(rng() % kSize), uint32_t(rng() % kSize)};
    return out;
}

// The plain form: the record's three channels added without atomics.
void plainAdd(Passes::Shadow& pass, uint2 p, float unoccluded, float received)
{
    if (float3* r = pass.record(p)) *r += float3 {unoccluded, received, 1.0f};
}

// threads workers; shared: every add goes to pixel (7, 7), else worker t adds to row t's pixels
// (random: the random pixels).
template <bool kAtomic>
void runAdds(benchmark::State& state, bool random, bool shared)
{
    uint32_t const threads = uint32_t(state.range(0));
    Passes::Shadow pass;
    pass.init(hv::didod_sdk::Node(), hv::String(), {kSize, kSize});
    std::vector<uint2> const pixels = randomPixels();
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (uint32_t t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (uint32_t i = 0; i < kAdds; ++i) {
                    uint2 const p = shared ? uint2 {7, 7} : random ? pixels[i] : uint2 {i % kSize, t};
                    if constexpr (kAtomic) {
                        pass.add(p, 0.5f, 0.25f);
                    } else {
                        plainAdd(pass, p, 0.5f, 0.25f);
                    }
                }
            });
        for (std::thread& w : workers) w.join();
        benchmark::DoNotOptimize(pass.buffer.data);
        benchmark::ClobberMemory();
    }
    double const adds = double(state.iterations()) * kAdds * threads;
    state.counters["adds/s"] = benchmark::Counter(adds, benchmark::Counter::kIsRate);
    state.counters["ns per add"] = benchmark::Counter(
        adds / threads * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ShadowAddRandom(benchmark::State& s) { runAdds<true>(s, true, false); }
void BM_PlainAddRandom(benchmark::State& s) { runAdds<false>(s, true, false); }
void BM_ShadowAddOwnPixels(benchmark::State& s) { runAdds<true>(s, false, false); }
void BM_ShadowAddOnePixel(benchmark::State& s) { runAdds<true>(s, false, true); }

} // namespace

BENCHMARK(BM_ShadowAddRandom)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAddRandom)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowAddOwnPixels)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowAddOnePixel)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
