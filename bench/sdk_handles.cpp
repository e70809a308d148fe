// Handle-vector appends, handle copies and oriented boxes of point sets.
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/obb/Obb.h"

namespace {

using namespace hv::didod_sdk;

void BM_NodeVectorAppendNull(benchmark::State& state)
{
    for (auto _ : state) {
        NodeVector v;
        for (int i = 0; i < state.range(0); ++i) v.push_back(Node());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NodeVectorAppendNull)->Arg(16)->Arg(1024);

void BM_HandleCopy(benchmark::State& state)
{
    Svg image;
    for (auto _ : state) {
        Svg copy = image;
        benchmark::DoNotOptimize(copy.impl());
    }
}
BENCHMARK(BM_HandleCopy);

// A view of the points as Vec3f.
hv::BufRef pointsOf(std::vector<hv::math::Vec3f>& pts)
{
    hv::BufRef b;
    b.ptr = pts.data();
    b.type = hv::DataType::Vec3f;
    b.count = pts.size();
    return b;
}

std::vector<hv::math::Vec3f> cloud(int n)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<hv::math::Vec3f> pts(n);
    for (auto& p : pts) p = hv::math::Vec3f {{g(rng) * 3.0f + 0.5f * g(rng), g(rng) * 1.5f, g(rng) * 0.5f}};
    return pts;
}

void BM_ObbMinimumVolume(benchmark::State& state)
{
    auto pts = cloud(static_cast<int>(state.range(0)));
    const hv::BufRef b = pointsOf(pts);
    for (auto _ : state) benchmark::DoNotOptimize(computeObb(b, 1 << 30));
}
BENCHMARK(BM_ObbMinimumVolume)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_ObbGaussian(benchmark::State& state)
{
    auto pts = cloud(static_cast<int>(state.range(0)));
    const hv::BufRef b = pointsOf(pts);
    for (auto _ : state) benchmark::DoNotOptimize(computeObb(b, 128));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObbGaussian)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
