// String building and text hashing.
#include <benchmark/benchmark.h>

#include <string>

#include "hv_core/hash/Hash.h"
#include "hv_core/text/String.h"

using hv::String;

static void BM_HashBytes(benchmark::State& state)
{
    const std::string data(static_cast<size_t>(state.range(0)), 'k');
    for (auto _ : state) benchmark::DoNotOptimize(hv::hash(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HashBytes)->Arg(8)->Arg(32)->Arg(191)->Arg(192)->Arg(4096)->Arg(1 << 20);

static void BM_StringFromText(benchmark::State& state)
{
    for (auto _ : state) {
        String s("materials/surface/roughness");
        benchmark::DoNotOptimize(s.hash());
    }
}
BENCHMARK(BM_StringFromText);

static void BM_StringCopy(benchmark::State& state)
{
    const String s("materials/surface/roughness");
    for (auto _ : state) {
        String t = s;
        benchmark::DoNotOptimize(t.buf());
    }
}
BENCHMARK(BM_StringCopy);

static void BM_StringEqualityRejectByHash(benchmark::State& state)
{
    const String a("materials/surface/roughness1"), b("materials/surface/roughness2");
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_StringEqualityRejectByHash);

// Appending builds a new text per step: quadratic in the number of pieces by design.
static void BM_StringAppendPieces(benchmark::State& state)
{
    for (auto _ : state) {
        String s;
        for (int64_t i = 0; i < state.range(0); ++i) s << "node" << static_cast<int>(i) << ',';
        benchmark::DoNotOptimize(s.len());
    }
}
BENCHMARK(BM_StringAppendPieces)->Arg(16)->Arg(256);

static void BM_StringFormat(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(String::format("%s.%d:%s", "node", 42, "input").len());
}
BENCHMARK(BM_StringFormat);

static void BM_StringReplace(benchmark::State& state)
{
    String text;
    for (int i = 0; i < 64; ++i) text << "path\\to\\file" << i << ' ';
    for (auto _ : state) benchmark::DoNotOptimize(text.replace(String("\\"), String("/")).len());
}
BENCHMARK(BM_StringReplace);

static void BM_IntegerText(benchmark::State& state)
{
    int out = 0;
    for (auto _ : state) {
        const String t = String::format(123456789);
        String::parse(t, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_IntegerText);

static void BM_RealText(benchmark::State& state)
{
    double out = 0;
    for (auto _ : state) {
        const String t = String::format(3.14159265358979);
        String::parse(t, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RealText);

BENCHMARK_MAIN();
