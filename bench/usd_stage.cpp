// The stage layer's text reader on a written .usda holding a 1M-face mesh, beside a hot fread of
// the same file and the model-import library (Assimp) reading the same mesh as OBJ; the open and
// walk of a stage of 100,000 xform prims; and the crate reader on the largest crate sample (every
// value read) beside a hot fread of it and the text reader on its text twin.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "didod_sdk/usdstage/Usd.h"
#include "didod_sdk/usdstage/crate/CrateReader.h"

namespace {

constexpr int kGrid = 1000; // quads per side: 1,000,000 faces

struct Files {
    std::string dir, usda, obj, prims;
    std::string usdaText;
    Files()
    {
        std::string pattern = "/tmp/hv_bench_usd_XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        usda = dir + "/mesh.usda";
        obj = dir + "/mesh.obj";
        prims = dir + "/prims.usda";
        writeMesh();
        writePrims();
    }
    ~Files()
    {
        std::remove(usda.c_str());
        std::remove(obj.c_str());
        std::remove(prims.c_str());
        rmdir(dir.c_str());
    }
    static void num(std::string& s, float v)
    {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        s.append(buf, r.ptr);
    }
    static void num(std::string& s, int v)
    {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        s.append(buf, r.ptr);
    }
    void writeMesh()
    {
        const int n = kGrid + 1;
        std::string u = "#usda 1.0\n(\n    upAxis = \"Y\"\n)\ndef Mesh \"Grid\"\n{\n    point3f[] points = [";
        std::string o = "# grid\n";
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                float x = float(i * 0.013), y = float(std::sin(i * 0.01) * std::cos(j * 0.02)),
                      z = float(j * 0.017);
                u += j || i ? ", (" : "(";
                num(u, x), u += ", ", num(u, y), u += ", ", num(u, z), u += ")";
                o += "v ", num(o, x), o += " ", num(o, y), o += " ", num(o, z), o += "\n";
            }
        u += "]\n    int[] faceVertexCounts = [";
        for (int f = 0; f < kGrid * kGrid; ++f) u += f ? ", 4" : "4";
        u += "]\n    int[] faceVertexIndices = [";
        bool first = true;
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                int a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
                for (int k : {a, b, c, d}) {
                    if (!first) u += ", ";
                    first = false;
                    num(u, k);
                }
                o += "f ", num(o, a + 1), o += " ", num(o, b + 1), o += " ", num(o, c + 1), o += " ",
                    num(o, d + 1), o += "\n";
            }
        u += "]\n}\n";
        usdaText = u;
        write(usda, u);
        write(obj, o);
    }
    void writePrims()
    {
        std::string s = "#usda 1.0\ndef Xform \"World\"\n{\n";
        for (int g = 0; g < 100; ++g) {
            s += "    def Xform \"G" + std::to_string(g) + "\"\n    {\n";
            for (int i = 0; i < 1000; ++i) {
                s += "        def Xform \"X" + std::to_string(i) + "\" { double3 xformOp:translate = ("
                    + std::to_string(i)
                    + ", 0, 1)\n            uniform token[] xformOpOrder = [\"xformOp:translate\"] }\n";
            }
            s += "    }\n";
        }
        s += "}\n";
        write(prims, s);
    }
    static void write(const std::string& path, const std::string& s)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(s.data(), 1, s.size(), f) != s.size()) std::abort();
        std::fclose(f);
    }
};

Files& files()
{
    static Files f;
    return f;
}

void BM_ParseMeshText(benchmark::State& state)
{
    const std::string& t = files().usdaText;
    for (auto _ : state) {
        hvusd::SdfLayer layer;
        std::string error;
        if (!hvusd::readTextLayer(t.data(), t.size(), "mesh.usda", layer, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(layer.specs.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
    state.counters["faces"] = kGrid * kGrid;
}

void BM_FreadMeshText(benchmark::State& state)
{
    std::string buf(files().usdaText.size(), '\0');
    for (auto _ : state) {
        FILE* f = std::fopen(files().usda.c_str(), "rb");
        size_t n = std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}

void BM_AssimpMeshObj(benchmark::State& state)
{
    files();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(files().obj, 0);
        if (!scene || !scene->mNumMeshes) state.SkipWithError("Assimp could not read the mesh");
        benchmark::DoNotOptimize(scene);
    }
    state.counters["faces"] = kGrid * kGrid;
}

void BM_OpenAndWalk100kXforms(benchmark::State& state)
{
    files();
    size_t prims = 0;
    for (auto _ : state) {
        hvusd::UsdStageRefPtr stage = hvusd::UsdStage::Open(files().prims);
        hvusd::UsdGeomXformCache cache;
        prims = 0;
        std::function<void(const hvusd::UsdPrim&)> walk = [&](const hvusd::UsdPrim& p) {
            ++prims;
            benchmark::DoNotOptimize(cache.GetLocalTransformation(p));
            for (const hvusd::UsdPrim& c : p.GetChildren()) walk(c);
        };
        walk(stage->GetPseudoRoot());
        // Releasing the stage is not part of opening and walking it.
        state.PauseTiming();
        stage.reset();
        state.ResumeTiming();
    }
    state.counters["prims"] = double(prims);
    // Microseconds per prim (the inverse of a rate of millions of prims per second).
    state.counters["us_per_prim"] = benchmark::Counter(
        double(prims) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const std::string kCrate = std::string(HV_TEST_DATA_DIR) + "/usd/03_large_mesh.usdc";
const std::string kTwin = std::string(HV_TEST_DATA_DIR) + "/usd/03_large_mesh.twin.usda";

std::string readWhole(const std::string& path)
{
    std::string buf;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return buf;
    std::fseek(f, 0, SEEK_END);
    buf.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    buf.resize(std::fread(buf.data(), 1, buf.size(), f));
    std::fclose(f);
    return buf;
}

// Every field value of the layer touched: array lengths summed.
size_t touchValues(const hvusd::SdfLayer& layer)
{
    size_t n = 0;
    for (auto& [path, spec] : layer.specs)
        for (auto& [name, v] : spec.fields) {
            n += v.GetArraySize() + 1;
            if (v.IsHolding<hvusd::SdfTimeSampleMap>())
                for (auto& [t, s] : v.UncheckedGet<hvusd::SdfTimeSampleMap>()) n += s.GetArraySize();
        }
    return n;
}

// The file read from disk (hot) and, unless parse is null, parsed with every value read; bytes
// are the file's.
using Parse = bool (*)(const std::string& bytes, hvusd::SdfLayer& layer, std::string* error);
void readLargest(benchmark::State& state, const std::string& path, Parse parse)
{
    size_t bytes = 0;
    for (auto _ : state) {
        std::string b = readWhole(path);
        bytes = b.size();
        hvusd::SdfLayer layer;
        std::string error;
        if (parse && !parse(b, layer, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(parse ? touchValues(layer) : b.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_CrateLargestSample(benchmark::State& state)
{
    readLargest(state, kCrate, [](const std::string& b, hvusd::SdfLayer& layer, std::string* error) {
        std::string warning;
        return hvusd::readCrateLayer(b.data(), b.size(), kCrate, layer, error, &warning);
    });
}

void BM_FreadLargestSample(benchmark::State& state) { readLargest(state, kCrate, nullptr); }

// The text twin of the same layer through the text reader; bytes are the twin's.
void BM_TextTwinOfLargestSample(benchmark::State& state)
{
    readLargest(state, kTwin, [](const std::string& b, hvusd::SdfLayer& layer, std::string* error) {
        return hvusd::readTextLayer(b.data(), b.size(), kTwin, layer, error);
    });
}

BENCHMARK(BM_CrateLargestSample)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_FreadLargestSample)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_TextTwinOfLargestSample)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_ParseMeshText)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FreadMeshText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpMeshObj)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OpenAndWalk100kXforms)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
