// The OBJ reader alone (the file read through the importer without post-processing steps): files
// of many one-triangle objects, of many empty objects, alternating groups, material names that
// no library defines, one material library named on many lines, and one large mesh of 2,000,000
// triangles without normals, read whole and parsed alone. Each run reports the file's size, the time per statement of the
// scaled kind and the peak resident memory of the read (reset before each case).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/PeakMemory.h"
#include "bench/TempDir.h"
#include "didod_sdk/import/model/ModelRead.h"
#include "didod_sdk/import/model/ObjReader.h"

namespace {

const std::string& benchDir()
{
    static const std::string dir = bench::newTempDir("bench-obj");
    return dir;
}

const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// The file of n statements of a kind; the library beside it for the "mtllib" kind.
std::string writeFile(const std::string& kind, long n)
{
    const std::string p = benchDir() + "/" + kind + std::to_string(n) + ".obj";
    FILE* f = std::fopen(p.c_str(), "w");
    if (!f) abort();
    std::fputs(kTriangle, f);
    if (kind == "objects") {
        for (long i = 0; i < n; ++i) std::fprintf(f, "o o%ld\nf 1 2 3\n", i);
    } else if (kind == "empty") {
        for (long i = 0; i < n; ++i) std::fprintf(f, "o o%ld\n", i);
        std::fputs("f 1 2 3\n", f);
    } else if (kind == "groups") {
        for (long i = 0; i < n; ++i) std::fputs(i % 2 ? "g b\n" : "g a\n", f);
        std::fputs("f 1 2 3\n", f);
    } else if (kind == "usemtl") {
        for (long i = 0; i < n; ++i) std::fprintf(f, "usemtl material_%09ld\n", i);
        std::fputs("f 1 2 3\n", f);
    } else if (kind == "mtllib") {
        // A library of 10,000 materials, about 280 KB.
        FILE* m = std::fopen((benchDir() + "/m.mtl").c_str(), "w");
        if (!m) abort();
        for (long i = 0; i < 10000; ++i) std::fprintf(m, "newmtl m%05ld\nKd 0.5 0.25 0.125\n", i);
        std::fclose(m);
        for (long i = 0; i < n; ++i) std::fputs("mtllib m.mtl\n", f);
        std::fputs("usemtl m00007\nf 1 2 3\n", f);
    }
    std::fclose(f);
    return p;
}

// A grid of 1000 x 1000 cells of two triangles, vertices and faces only.
std::string writeLargeMesh()
{
    const std::string p = benchDir() + "/mesh.obj";
    FILE* f = std::fopen(p.c_str(), "w");
    if (!f) abort();
    const int cells = 1000, n = cells + 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::fprintf(f, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 3) % 11));
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const int a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
            std::fprintf(f, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
        }
    std::fclose(f);
    return p;
}

void readFile(benchmark::State& state, const std::string& file, double statements)
{
    const hv::String path(file.c_str());
    bench::resetPeak();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* s = hv::didod_sdk::readModelFile(importer, path, 0, true);
        if (!s || s->mNumMeshes == 0) state.SkipWithError("the file could not be read");
        benchmark::DoNotOptimize(s);
    }
    state.counters["fileMiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    state.counters["peakRssMiB"] = bench::peakMegabytes();
    state.counters["perStatement"] = benchmark::Counter(statements * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::remove(file.c_str());
}

void scaled(benchmark::State& state, const char* kind)
{
    readFile(state, writeFile(kind, state.range(0)), static_cast<double>(state.range(0)));
}

void BM_ObjReadObjects(benchmark::State& state) { scaled(state, "objects"); }
void BM_ObjReadEmptyObjects(benchmark::State& state) { scaled(state, "empty"); }
void BM_ObjReadAlternatingGroups(benchmark::State& state) { scaled(state, "groups"); }
void BM_ObjReadUndefinedMaterials(benchmark::State& state) { scaled(state, "usemtl"); }
void BM_ObjReadLibraryLines(benchmark::State& state) { scaled(state, "mtllib"); }
void BM_ObjReadLargeMesh(benchmark::State& state) { readFile(state, writeLargeMesh(), 2e6); }

// The large mesh's parse and record alone, from text in memory: no file read, no normals.
void BM_ObjParseLargeMesh(benchmark::State& state)
{
    const std::string file = writeLargeMesh();
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        text.resize(std::filesystem::file_size(file));
        if (std::fread(text.data(), 1, text.size(), f) != text.size()) text.clear();
        std::fclose(f);
    }
    std::remove(file.c_str());
    const hv::didod_sdk::ObjOpenFile none = [](const std::string&, std::string&) { return false; };
    for (auto _ : state) {
        aiScene record;
        std::string error;
        if (!hv::didod_sdk::parseObj(text, file, none, record, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(record.mMeshes);
    }
}

void counts(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1);
    for (long n : {10000, 100000, 1000000}) b->Arg(n);
}

BENCHMARK(BM_ObjReadObjects)->Apply(counts);
BENCHMARK(BM_ObjReadEmptyObjects)->Apply(counts);
BENCHMARK(BM_ObjReadAlternatingGroups)->Apply(counts);
BENCHMARK(BM_ObjReadUndefinedMaterials)->Apply(counts);
BENCHMARK(BM_ObjReadLibraryLines)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(2000)->Arg(20000);
BENCHMARK(BM_ObjReadLargeMesh)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ObjParseLargeMesh)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
