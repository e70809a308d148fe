// Setting, reading and hashing node inputs. The allocs counter is the number of heap
// allocations per iteration: scalar writes and reads make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "hv_core/text/StringVector.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"

namespace {
std::atomic<long> g_allocations {0};
}

// Counting replacement of the global allocation functions; delete pairs with the malloc above
// (GCC cannot see that the replaced new and delete belong together).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace hv::didod_sdk;
using namespace hv::didod_sdk::impl;

namespace {

struct Fixture {
    Node* node = hv::newCounted<Node>(nullptr, hv::String("bench"), hv::String("n"));
    Input* real = node->createInput(hv::String("amount"), AttrType::Real);
    Input* vec = node->createInput(hv::String("offset"), AttrType::Vec3);
    Input* text = node->createInput(hv::String("label"), AttrType::String);
    ~Fixture() { node->decRef(); }
};

void reportAllocations(benchmark::State& state, long before)
{
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_SetReal(benchmark::State& state)
{
    Fixture f;
    double v = 0;
    long before = g_allocations.load();
    for (auto _ : state) {
        f.real->setReal(v);
        v += 1.0;
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_SetReal);

void BM_SetRealUnchanged(benchmark::State& state)
{
    Fixture f;
    f.real->setReal(1.0);
    long before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(f.real->setReal(1.0));
    reportAllocations(state, before);
}
BENCHMARK(BM_SetRealUnchanged);

void BM_GetReal(benchmark::State& state)
{
    Fixture f;
    f.real->setReal(0.5);
    long before = g_allocations.load();
    for (auto _ : state) {
        double v;
        f.real->asReal(v, true, nullptr);
        benchmark::DoNotOptimize(v);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_GetReal);

void BM_SetGetVec3(benchmark::State& state)
{
    Fixture f;
    double x = 0;
    long before = g_allocations.load();
    for (auto _ : state) {
        f.vec->setVec3({x, 1, 2});
        hv::math::Vec3d v;
        f.vec->asVec3(v, true, nullptr);
        benchmark::DoNotOptimize(v);
        x += 1;
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_SetGetVec3);

void BM_ReadRealAsInt(benchmark::State& state)
{
    Fixture f;
    f.real->setReal(2.5);
    EvalCtx* ctx = reinterpret_cast<EvalCtx*>(&f); // a context only silences the conversion report
    long before = g_allocations.load();
    for (auto _ : state) {
        long v;
        f.real->asInt(v, false, ctx);
        benchmark::DoNotOptimize(v);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_ReadRealAsInt);

void BM_SetString(benchmark::State& state)
{
    Fixture f;
    const char* texts[2] = {"first value", "second value"};
    int i = 0;
    for (auto _ : state) f.text->set(texts[i ^= 1]);
}
BENCHMARK(BM_SetString);

void BM_HashInput(benchmark::State& state)
{
    Fixture f;
    f.vec->setVec3({1, 2, 3});
    hv::StringVector skip;
    for (auto _ : state) benchmark::DoNotOptimize(f.vec->hash(skip));
}
BENCHMARK(BM_HashInput);

void BM_HashNode(benchmark::State& state)
{
    Fixture f;
    for (int i = 0; i < 32; ++i)
        f.node->createInput(hv::String::format("r%d", i), AttrType::Real)->setReal(i * 0.5);
    hv::StringVector skip;
    for (auto _ : state) benchmark::DoNotOptimize(f.node->hash(skip));
}
BENCHMARK(BM_HashNode);

} // namespace

BENCHMARK_MAIN();
