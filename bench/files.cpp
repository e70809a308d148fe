// Typed binary files with raw blocks against a plain stdio copy of the same 100 MB.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hv_core/fs/File.h"

namespace {

constexpr size_t kTotal = 100ull * 1000 * 1000;
constexpr size_t kBlock = 1ull << 20;

// Bytes like the bulk of a binary scene: float positions of a smooth surface with a little noise.
const std::vector<unsigned char>& payload()
{
    static std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(kTotal);
        std::vector<float> f(kTotal / sizeof(float));
        uint32_t x = 12345;
        for (size_t i = 0; i < f.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            f[i] = float(i % 3000) * 0.01f + float(i / 3000) * 0.5f + float(x >> 24) * 1e-6f;
        }
        std::memcpy(d.data(), f.data(), f.size() * sizeof(float));
        return d;
    }();
    return data;
}

std::string scratch(const char* name)
{
    static std::string dir = [] {
        const char* t = getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/bench-files-XXXXXX";
        if (!mkdtemp(tmpl.data())) abort();
        return tmpl;
    }();
    return dir + "/" + name;
}

hv::Compression method(const benchmark::State& state) { return hv::Compression(state.range(0)); }

void writeBlocks(const std::string& path, hv::Compression c)
{
    const auto& d = payload();
    hv::File f;
    f.open(path.c_str(), hv::File::Write, hv::File::Binary);
    for (size_t off = 0; off < d.size(); off += kBlock)
        f.write(d.data() + off, std::min(kBlock, d.size() - off), c);
    f.close();
}

void BM_FileWriteRawBlocks(benchmark::State& state)
{
    const std::string path = scratch(state.range(0) ? "blocks.z" : "blocks.raw");
    for (auto _ : state) writeBlocks(path, method(state));
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
    state.SetLabel(state.range(0) ? "zlib blocks" : "uncompressed blocks");
}

void BM_FileReadRawBlocks(benchmark::State& state)
{
    const std::string path = scratch(state.range(0) ? "blocks.z" : "blocks.raw");
    writeBlocks(path, method(state));
    std::vector<unsigned char> chunk(kBlock);
    for (auto _ : state) {
        hv::File f;
        f.open(path.c_str(), hv::File::Read, hv::File::Binary);
        size_t got = 0;
        for (size_t off = 0; off < kTotal; off += kBlock) {
            size_t n = std::min(kBlock, kTotal - off);
            hv::ds::Vector<unsigned char> v;
            if (state.range(0)) {
                f.read(v, hv::Compression::Zlib);
                got += v.size;
            } else {
                v.data = chunk.data();
                v.size = n;
                f.read(v, hv::Compression::None);
                got += n;
                v.data = nullptr; // the chunk is not the record's to free
                v.size = 0;
            }
        }
        if (got != kTotal || !f.ok()) state.SkipWithError("short read");
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
    state.SetLabel(state.range(0) ? "zlib blocks" : "uncompressed blocks");
}

void BM_StdioWrite(benchmark::State& state)
{
    const std::string path = scratch("stdio.bin");
    const auto& d = payload();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb");
        for (size_t off = 0; off < d.size(); off += kBlock)
            fwrite(d.data() + off, 1, std::min(kBlock, d.size() - off), f);
        fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void BM_StdioRead(benchmark::State& state)
{
    const std::string path = scratch("stdio.bin");
    {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(payload().data(), 1, kTotal, f);
        fclose(f);
    }
    std::vector<unsigned char> chunk(kBlock);
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        size_t got = 0;
        while (size_t n = fread(chunk.data(), 1, chunk.size(), f)) got += n;
        fclose(f);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

BENCHMARK(BM_StdioWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FileWriteRawBlocks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StdioRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FileReadRawBlocks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* n : {"blocks.z", "blocks.raw", "stdio.bin"}) unlink(scratch(n).c_str());
    rmdir(scratch("").c_str());
    return 0;
}
