#include "hv_core/digest/Digest.h"
#include "hv_core/digest/Md5.h"
#include "hv_core/digest/Sha256.h"
#include "hv_core/random/PcgRng.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string bytesOf(size_t n)
{
    std::string s(n, '\0');
    hv::PcgRng rng(1);
    for (char& c : s) c = char(rng.uniformUInt(256));
    return s;
}

void BM_Md5(benchmark::State& state)
{
    std::string data = bytesOf(size_t(state.range(0)));
    for (auto _ : state) {
        hv::digest::Md5 md5;
        md5.add(data.data(), data.size());
        benchmark::DoNotOptimize(md5.finish());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Sha256(benchmark::State& state)
{
    std::string data = bytesOf(size_t(state.range(0)));
    for (auto _ : state) {
        hv::digest::Sha256 sha;
        sha.add(data.data(), data.size());
        benchmark::DoNotOptimize(sha.finish());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Sha256HexOfName(benchmark::State& state)
{
    const std::string name = "didod_nodes.library";
    for (auto _ : state) benchmark::DoNotOptimize(hv::sha256(name.c_str(), name.size()));
}
BENCHMARK(BM_Sha256HexOfName);

void BM_Md5HexOfText(benchmark::State& state)
{
    hv::String text(bytesOf(256).c_str());
    for (auto _ : state) benchmark::DoNotOptimize(hv::md5Hex(text));
}
BENCHMARK(BM_Md5HexOfText);

void BM_PcgUniformFloat(benchmark::State& state)
{
    hv::PcgRng rng(42);
    for (auto _ : state) benchmark::DoNotOptimize(rng.uniformFloat());
}
BENCHMARK(BM_PcgUniformFloat);

} // namespace

BENCHMARK_MAIN();
