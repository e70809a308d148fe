// USD import of a written stage (100,000 transformed xforms under 100 scopes, 1,000 instances
// of one prototype and an instancer of 100,000 points), side by side with the stage layer's
// own walk of it (open, traverse, read every transform and the instance matrices) and with the
// SDK making the same nodes by hand (create, one matrix, one parent each). The goal: the import
// within 1.25 times the walk plus the hand-made nodes. Each run reports microseconds per prim.
// Also a mesh of 1,000,000 quads with normals, one UV set and one bound material, read as USD and
// as the same mesh in OBJ through the model import, each with and without the mesh optimiser:
// the goal is the USD route no slower than the OBJ route. Those runs report microseconds per face.
// A second stage of 10,000 lights (sphere, distant, rect and disk in turn) and 1,000 cameras
// is imported beside one of the same count of plain xforms: their difference per prim is what
// the light and camera readers cost above the walk. Last, the heap bytes an empty prim costs
// in the stage layer and in the import.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "bench/TempDir.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/import/usd/ImportUsd.h"
#include "didod_sdk/import/usd/ImporterUsd.h"
#include "didod_sdk/usdstage/Usd.h"

namespace {

constexpr int kScopes = 100, kXformsPerScope = 1000, kInstances = 1000, kPoints = 100000;
// Counted prims: the scopes and xforms, the instances with their group, the instancer.
constexpr double kPrims = kScopes * (1 + kXformsPerScope) + kInstances + 1 + 1;

const std::string& stageFile()
{
    static const std::string path = [] {
        const std::string dir = bench::newTempDir("bench-usd-import");
        const std::string p = dir + "/stage.usda";
        FILE* f = std::fopen(p.c_str(), "w");
        if (!f) abort();
        std::fprintf(f, "#usda 1.0\n(\n    upAxis = \"Z\"\n)\n");
        for (int s = 0; s < kScopes; ++s) {
            std::fprintf(f, "def Scope \"S%d\" {\n", s);
            for (int x = 0; x < kXformsPerScope; ++x)
                std::fprintf(f,
                    "    def Xform \"X%d\" {\n        double3 xformOp:translate = (%d, %d, 0)\n"
                    "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n    }\n",
                    x, x, s);
            std::fprintf(f, "}\n");
        }
        std::fprintf(f, "def Xform \"Proto\" {\n    def Xform \"Part\" {}\n}\ndef Scope \"Instances\" {\n");
        for (int i = 0; i < kInstances; ++i)
            std::fprintf(
                f, "    def Xform \"I%d\" (instanceable = true\n        references = </Proto>) {}\n", i);
        std::fprintf(f, "}\ndef PointInstancer \"Points\" {\n    rel prototypes = [</Points/P/A>]\n");
        std::fprintf(f, "    int[] protoIndices = [");
        for (int i = 0; i < kPoints; ++i) std::fprintf(f, i ? ", 0" : "0");
        std::fprintf(f, "]\n    point3f[] positions = [");
        for (int i = 0; i < kPoints; ++i) std::fprintf(f, "%s(%d, %d, 0)", i ? ", " : "", i % 1000, i / 1000);
        std::fprintf(f, "]\n    def Scope \"P\" {\n        def Xform \"A\" {}\n    }\n}\n");
        std::fclose(f);
        atexit([] { std::remove(stageFile().c_str()); });
        return p;
    }();
    return path;
}

constexpr int kLights = 10000, kCameras = 1000;

// The light-and-camera stage, or the same count of plain xforms.
const std::string& readerStageFile(bool plain)
{
    static std::string paths[2];
    std::string& path = paths[plain ? 1 : 0];
    if (!path.empty()) return path;
    const std::string dir = bench::newTempDir("bench-usd-readers");
    path = dir + (plain ? "/xforms.usda" : "/lights.usda");
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) abort();
    std::fprintf(f, "#usda 1.0\n(\n    upAxis = \"Z\"\n)\n");
    const char* kinds[4] = {"SphereLight", "DistantLight", "RectLight", "DiskLight"};
    for (int i = 0; i < kLights + kCameras; ++i) {
        const char* kind = plain ? "Xform" : i < kLights ? kinds[i % 4] : "Camera";
        std::fprintf(f,
            "def %s \"P%d\" {\n    double3 xformOp:translate = (%d, 0, 1)\n"
            "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n",
            kind, i, i);
    }
    std::fclose(f);
    return path;
}

using bench::freshScene;

void perPrim(benchmark::State& state)
{
    state.counters["us_per_prim"] = benchmark::Counter(
        kPrims * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UsdImport(benchmark::State& state)
{
    const hv::String path(stageFile().c_str());
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Scene scene = freshScene();
        state.ResumeTiming();
        hv::didod_sdk::Node root;
        if (hv::didod_sdk::importUsd(path, scene, root, nullptr, false) != 0)
            state.SkipWithError("import failed");
        state.PauseTiming();
        scene = hv::didod_sdk::Scene();
        state.ResumeTiming();
    }
    perPrim(state);
}

void walk(hvusd::UsdGeomXformCache& cache, const hvusd::UsdPrim& prim, double& sum)
{
    if (prim.IsA<hvusd::UsdGeomPointInstancer>()) {
        hvusd::VtArray<hvusd::GfMatrix4d> m;
        hvusd::UsdGeomPointInstancer(prim).ComputeInstanceTransformsAtTime(
            &m, hvusd::UsdTimeCode::EarliestTime(), hvusd::UsdTimeCode::EarliestTime());
        sum += double(m.size());
        return;
    }
    if (prim.IsA<hvusd::UsdGeomXformable>()) sum += cache.GetLocalTransformation(prim)[3][0];
    if (prim.GetPrototype().IsValid()) return;
    for (const hvusd::UsdPrim& child : prim.GetChildren()) walk(cache, child, sum);
}

void BM_StageWalk(benchmark::State& state)
{
    for (auto _ : state) {
        hvusd::UsdStageRefPtr stage = hvusd::UsdStage::Open(stageFile());
        if (!stage) state.SkipWithError("open failed");
        hvusd::UsdGeomXformCache cache;
        double sum = 0;
        for (const hvusd::UsdPrim& p : stage->GetPrototypes()) walk(cache, p, sum);
        walk(cache, stage->GetPseudoRoot(), sum);
        benchmark::DoNotOptimize(sum);
    }
    perPrim(state);
}

void BM_HandMadeNodes(benchmark::State& state)
{
    hv::math::Mat4d m {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}};
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Scene scene = freshScene();
        state.ResumeTiming();
        hv::didod_sdk::Node root = scene.createNode("xform", "root", "");
        hv::didod_sdk::Node parent = root;
        for (int i = 0; i < int(kPrims); ++i) {
            hv::didod_sdk::Node n = scene.createNode("xform", hv::String::format("n%d", i), "");
            n["steps"][0ul]["xform"] = m;
            n.parentTo(i % (kXformsPerScope + 1) == 0 ? root : parent);
            if (i % (kXformsPerScope + 1) == 0) parent = n;
        }
        state.PauseTiming();
        scene = hv::didod_sdk::Scene();
        state.ResumeTiming();
    }
    perPrim(state);
}

constexpr int kGrid = 1000; // quads per side

struct MeshFiles {
    std::string usda, obj;
    MeshFiles()
    {
        const std::string dir = bench::newTempDir("bench-usd-mesh");
        usda = dir + "/mesh.usda";
        obj = dir + "/mesh.obj";
        const int n = kGrid + 1;
        FILE* u = std::fopen(usda.c_str(), "w");
        FILE* o = std::fopen(obj.c_str(), "w");
        if (!u || !o) abort();
        std::fprintf(u,
            "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef Material \"Grey\" {\n"
            "    token outputs:surface.connect = </Grey/Surface.outputs:surface>\n"
            "    def Shader \"Surface\" {\n        uniform token info:id = \"UsdPreviewSurface\"\n"
            "        color3f inputs:diffuseColor = (0.5, 0.5, 0.5)\n        token outputs:surface\n    }\n}\n"
            "def Mesh \"Grid\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
            "    rel material:binding = </Grey>\n    point3f[] points = [");
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                std::fprintf(u, "%s(%d, %d, 0)", i || j ? ", " : "", i, j);
                std::fprintf(
                    o, "v %d %d 0\nvn 0 0 1\nvt %g %g\n", i, j, double(i) / kGrid, double(j) / kGrid);
            }
        std::fprintf(u, "]\n    normal3f[] normals = [");
        for (int v = 0; v < n * n; ++v) std::fprintf(u, v ? ", (0, 0, 1)" : "(0, 0, 1)");
        std::fprintf(u, "] (interpolation = \"vertex\")\n    texCoord2f[] primvars:st = [");
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                std::fprintf(u, "%s(%g, %g)", i || j ? ", " : "", double(i) / kGrid, double(j) / kGrid);
        std::fprintf(u, "] (interpolation = \"vertex\")\n    int[] faceVertexCounts = [");
        for (int f = 0; f < kGrid * kGrid; ++f) std::fprintf(u, f ? ", 4" : "4");
        std::fprintf(u, "]\n    int[] faceVertexIndices = [");
        std::fprintf(o, "usemtl grey\n");
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                const int a = j * n + i + 1, b = a + 1, c = a + n + 1, d = a + n;
                std::fprintf(u, "%s%d, %d, %d, %d", i || j ? ", " : "", a - 1, b - 1, c - 1, d - 1);
                std::fprintf(
                    o, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c, d, d, d);
            }
        std::fprintf(u, "]\n}\n");
        std::fclose(u);
        std::fclose(o);
    }
};

const MeshFiles& meshFiles()
{
    static const MeshFiles files;
    return files;
}

extern "C" bool EngineOptimizeMesh(hv::didod_sdk::interfaces::INode* node);
extern "C" bool EngineOptimizeMeshes(hv::didod_sdk::interfaces::INode** nodes, int count);

void perFace(benchmark::State& state)
{
    state.counters["us_per_face"] = benchmark::Counter(double(kGrid) * kGrid * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Argument 1: with the optimiser.
void BM_MeshImportUsd(benchmark::State& state)
{
    const hv::String path(meshFiles().usda.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Scene scene = freshScene();
        hv::didod_sdk::Node root;
        state.ResumeTiming();
        {
            hv::didod_sdk::ImporterUsd importer(path, scene, root, nullptr, true);
            importer.optimizeMesh = state.range(0) ? &EngineOptimizeMesh : nullptr;
            if (importer.import() != 0) state.SkipWithError("import failed");
        }
        state.PauseTiming();
        scene = hv::didod_sdk::Scene();
        state.ResumeTiming();
    }
    perFace(state);
}

// The stage layer alone on the mesh stage: open it and read the mesh's arrays, so that the
// import's time less this one is the mesh reader's own.
void BM_MeshStageRead(benchmark::State& state)
{
    for (auto _ : state) {
        hvusd::UsdStageRefPtr stage = hvusd::UsdStage::Open(meshFiles().usda);
        if (!stage) state.SkipWithError("open failed");
        const hvusd::UsdGeomMesh mesh(stage->GetPrimAtPath(hvusd::SdfPath("/Grid")));
        hvusd::VtArray<hvusd::GfVec3f> points, normals;
        hvusd::VtArray<int> counts, indices;
        hvusd::VtArray<hvusd::GfVec2f> uvs;
        mesh.GetPointsAttr().Get(&points);
        mesh.GetNormalsAttr().Get(&normals);
        mesh.GetFaceVertexCountsAttr().Get(&counts);
        mesh.GetFaceVertexIndicesAttr().Get(&indices);
        hvusd::UsdGeomPrimvarsAPI(mesh.GetPrim()).GetPrimvar(hvusd::TfToken("st")).ComputeFlattened(&uvs);
        if (indices.size() != 4u * kGrid * kGrid || uvs.empty()) state.SkipWithError("mesh not read");
        benchmark::DoNotOptimize(points.data());
    }
    perFace(state);
}

void BM_MeshImportObj(benchmark::State& state)
{
    const hv::String path(meshFiles().obj.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Scene scene = freshScene();
        hv::didod_sdk::Node root;
        state.ResumeTiming();
        {
            hv::didod_sdk::ImporterAssimp importer(path, scene, root, nullptr, true);
            importer.optimizeMeshes = state.range(0) ? &EngineOptimizeMeshes : nullptr;
            if (importer.import() != 0) state.SkipWithError("import failed");
        }
        state.PauseTiming();
        scene = hv::didod_sdk::Scene();
        state.ResumeTiming();
    }
    perFace(state);
}

BENCHMARK(BM_MeshImportUsd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MeshStageRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MeshImportObj)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
void BM_UsdImportReaders(benchmark::State& state)
{
    const hv::String path(readerStageFile(state.range(0) != 0).c_str());
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Scene scene = freshScene();
        state.ResumeTiming();
        hv::didod_sdk::Node root;
        if (hv::didod_sdk::importUsd(path, scene, root, nullptr, true) != 0)
            state.SkipWithError("import failed");
        state.PauseTiming();
        scene = hv::didod_sdk::Scene();
        state.ResumeTiming();
    }
    state.counters["us_per_prim"] = benchmark::Counter((kLights + kCameras) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Memory per empty prim: a stage of kEmptyPrims empty xforms, the growth of the allocator's
// in-use bytes while it is open ("stage_bytes_per_prim") and while it is imported and its scene
// held ("import_bytes_per_prim"; the import's stage is gone by then, its peak not counted).
constexpr int kEmptyPrims = 20000;

const std::string& emptyStageFile()
{
    static const std::string path = [] {
        const std::string dir = bench::newTempDir("bench-usd-empty");
        const std::string p = dir + "/empty.usda";
        FILE* f = std::fopen(p.c_str(), "w");
        if (!f) abort();
        std::fprintf(f, "#usda 1.0\n");
        for (int i = 0; i < kEmptyPrims; ++i) std::fprintf(f, "def Xform \"X%d\" {}\n", i);
        std::fclose(f);
        return p;
    }();
    return path;
}

size_t inUse() { return mallinfo2().uordblks; }

void BM_EmptyPrimBytes(benchmark::State& state)
{
    const std::string& path = emptyStageFile();
    double stageBytes = 0, importBytes = 0;
    for (auto _ : state) {
        const size_t before = inUse();
        {
            const hvusd::UsdStageRefPtr stage = hvusd::UsdStage::Open(path, hvusd::UsdStage::LoadAll);
            if (!stage) state.SkipWithError("open failed");
            stageBytes = double(inUse()) - double(before);
        }
        hv::didod_sdk::Scene scene = freshScene();
        const size_t held = inUse();
        hv::didod_sdk::Node root;
        if (hv::didod_sdk::importUsd(hv::String(path.c_str()), scene, root, nullptr, false) != 0)
            state.SkipWithError("import failed");
        importBytes = double(inUse()) - double(held);
    }
    state.counters["stage_bytes_per_prim"] = stageBytes / kEmptyPrims;
    state.counters["import_bytes_per_prim"] = importBytes / kEmptyPrims;
}

BENCHMARK(BM_UsdImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EmptyPrimBytes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StageWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HandMadeNodes)->Unit(benchmark::kMillisecond)->Iterations(3);
// Argument 0: lights and cameras; 1: plain xforms.
BENCHMARK(BM_UsdImportReaders)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
