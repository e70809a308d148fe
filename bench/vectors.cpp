// Growth of typed vectors and string lists by appending, and hash map lookups.

#include <benchmark/benchmark.h>

#include "hv_core/ds/HashMap.h"
#include "hv_core/ds/MathVectors.h"
#include "hv_core/text/StringVector.h"

namespace {

void BM_Int32VectorAppend(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        hv::ds::Int32Vector v;
        for (int i = 0; i < n; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Int32VectorAppend)->Arg(16)->Arg(1024)->Arg(1 << 20);

void BM_Vec3dVectorAppend(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        hv::ds::Vec3Vector v;
        for (int i = 0; i < n; ++i) v << hv::math::Vec3d {{double(i), 0, 1}};
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Vec3dVectorAppend)->Arg(1024)->Arg(1 << 18);

void BM_Int32VectorReservedAppend(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        hv::ds::Int32Vector v;
        v.reserve(static_cast<unsigned long>(n));
        for (int i = 0; i < n; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Int32VectorReservedAppend)->Arg(1 << 20);

void BM_StringVectorAppend(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    hv::String s("element");
    for (auto _ : state) {
        hv::StringVector v;
        for (int i = 0; i < n; ++i) v.push_back(s);
        benchmark::DoNotOptimize(v.begin());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringVectorAppend)->Arg(1024)->Arg(1 << 16);

void BM_FloatVectorFind(benchmark::State& state)
{
    unsigned long n = static_cast<unsigned long>(state.range(0));
    hv::ds::FloatVector v(n, true, 1.0f);
    v.back() = 2.0f;
    for (auto _ : state) benchmark::DoNotOptimize(v.find(2.0f));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(n));
}
BENCHMARK(BM_FloatVectorFind)->Arg(4096);

void BM_HashMapStringLookup(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    hv::ds::HashMap<hv::String, int> map;
    hv::StringVector keys;
    for (int i = 0; i < n; ++i) {
        hv::String k = hv::String::format("node%d", i);
        keys << k;
        map.set(k, i);
    }
    unsigned long i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i]));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_HashMapStringLookup)->Arg(256)->Arg(16384);

} // namespace

BENCHMARK_MAIN();
