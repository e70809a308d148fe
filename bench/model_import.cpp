// Model import of a 2M-triangle OBJ (a grid with normals and uvs), side by side: the read of
// Assimp's own OBJ reader with the importer's flags, the import without the mesh optimiser, and
// the full import (our own OBJ reader); and imports of files that grew Assimp's quadratic steps
// (one polygon of n corners, n objects with materials), with the time, file size and memory of
// each, beside Assimp's own read of the same files. Peak memory only grows within a process, so
// each case is best run alone (--benchmark_filter) for its peakRssMiB.
// The import runs report the seconds of each stage as counters. Files of many one-triangle
// objects, and a Collada tree whose nodes each instance the next level twice, imported into a
// scene as the command line's import does (cloned node by node), give the time per object and
// the peak memory as the counts grow. A Collada sphere of 0.5 and 2 million triangles, with normals
// and without, gives the time per triangle of the normals the import makes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <map>
#include <string>

#include "bench/BenchScene.h"
#include "bench/PeakMemory.h"
#include "bench/TempDir.h"
#include "didod_sdk/files/SceneFileIO.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/import/model/ModelRead.h"

namespace {

constexpr int kCells = 1000; // 1000 x 1000 cells of two triangles: 2,000,000 triangles

// The benchmark's private folder, made once; its files are removed at exit.
const std::string& benchDir()
{
    static const std::string dir = bench::newTempDir("bench-model");
    return dir;
}

// The grid with one normal for all its corners, or without normals (the import then computes
// smooth ones).
std::string writeGrid(bool normals)
{
    const std::string p = benchDir() + (normals ? "/grid.obj" : "/grid-plain.obj");
    FILE* f = std::fopen(p.c_str(), "w");
    if (!f) abort();
    const int n = kCells + 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::fprintf(f, "v %g %g %g\n", x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 3) % 11));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) std::fprintf(f, "vt %g %g\n", double(x) / kCells, double(y) / kCells);
    if (normals) std::fprintf(f, "vn 0 0 1\n");
    const char* corner = normals ? " %d/%d/1" : " %d/%d";
    const std::string face = std::string("f") + corner + corner + corner + "\n";
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            const int a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
            std::fprintf(f, face.c_str(), a, a, b, b, c, c);
            std::fprintf(f, face.c_str(), a, a, c, c, d, d);
        }
    std::fclose(f);
    return p;
}

const std::string& gridFile()
{
    static const std::string path = [] {
        const std::string p = writeGrid(true);
        atexit([] { std::remove(gridFile().c_str()); });
        return p;
    }();
    return path;
}

using bench::freshScene;

// Seconds from each progress title to the next.
class StageClock : public hv::didod_sdk::SceneProgress {
public:
    using Clock = std::chrono::steady_clock;
    void progress(const hv::String& message, double) override
    {
        std::string title = message.buf();
        if (title.rfind("Mesh: ", 0) == 0 || title.rfind("Instance: ", 0) == 0) return;
        close();
        m_title = title;
        m_start = Clock::now();
    }
    // The read itself reports nothing: its time runs until the first title.
    void begin()
    {
        m_title = "Read file";
        m_start = Clock::now();
    }
    void close()
    {
        if (!m_title.empty())
            seconds[m_title] += std::chrono::duration<double>(Clock::now() - m_start).count();
        m_title.clear();
    }
    std::map<std::string, double> seconds;

private:
    std::string m_title;
    Clock::time_point m_start;
};

void report(benchmark::State& state, StageClock& clock)
{
    const double runs = static_cast<double>(state.iterations());
    for (const auto& [title, s] : clock.seconds) state.counters[title] = s / runs;
}

void BM_AssimpReadFile(benchmark::State& state)
{
    const std::string& path = gridFile();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* s = importer.ReadFile(path.c_str(), hv::didod_sdk::kModelReadFlags);
        if (!s || s->mNumMeshes == 0) state.SkipWithError("Assimp could not read the grid");
        benchmark::DoNotOptimize(s);
    }
}

// Each run imports into a fresh scene; making and dropping the scene is not timed.
template <class Import>
void timeImports(benchmark::State& state, const std::string& file, Import import)
{
    const hv::String path(file.c_str());
    StageClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Scene scene = freshScene();
        hv::didod_sdk::Node root;
        state.ResumeTiming();
        clock.begin();
        if (import(path, scene, root, clock) != 0) state.SkipWithError("the import failed");
        clock.close();
        state.PauseTiming();
        scene = hv::didod_sdk::Scene();
        state.ResumeTiming();
    }
    report(state, clock);
}

void BM_ImportWithoutOptimiser(benchmark::State& state)
{
    timeImports(state, gridFile(),
        [](const hv::String& path, hv::didod_sdk::Scene& scene, hv::didod_sdk::Node& root,
            StageClock& clock) {
            hv::didod_sdk::ImporterAssimp importer(path, scene, root, &clock, true);
            importer.optimizeMeshes = nullptr;
            return importer.import();
        });
}

// The full import through the dispatch.
int importThroughDispatch(
    const hv::String& path, hv::didod_sdk::Scene& scene, hv::didod_sdk::Node& root, StageClock& clock)
{
    return hv::didod_sdk::importFile(path, scene, root, &clock, true);
}

void BM_ImportFile(benchmark::State& state) { timeImports(state, gridFile(), importThroughDispatch); }

// The grid imported into a scene as the command line's import does: read into a scene of its own,
// then copied node by node.
void BM_ImportFileIntoScene(benchmark::State& state)
{
    timeImports(state, gridFile(),
        [](const hv::String& path, hv::didod_sdk::Scene& scene, hv::didod_sdk::Node&, StageClock& clock) {
            return scene.import(path, &clock, true).isNullHandle() ? 1 : 0;
        });
}

// Files that grow one of the library's quadratic steps: one polygon of n corners (a circle;
// beyond the corner limit it is left out), and n objects of one triangle and a material each.
std::string writeScaled(const char* kind, long n)
{
    const std::string p = benchDir() + "/" + kind + std::to_string(n) + ".obj";
    FILE* f = std::fopen(p.c_str(), "w");
    if (!f) abort();
    if (std::string(kind) == "polygon") {
        for (long i = 0; i < n; ++i)
            std::fprintf(f, "v %.6f %.6f 0\n", std::cos(6.283185307179586 * i / n),
                std::sin(6.283185307179586 * i / n));
        std::fprintf(f, "v 0 0 1\nv 1 0 1\nv 0 1 1\nf");
        for (long i = 1; i <= n; ++i) std::fprintf(f, " %ld", i);
        std::fprintf(f, "\nf -3 -2 -1\n");
    } else {
        const std::string mtl = p.substr(0, p.size() - 4) + ".mtl";
        FILE* m = std::fopen(mtl.c_str(), "w");
        if (!m) abort();
        for (long i = 0; i < n; ++i)
            std::fprintf(m, "newmtl m%ld\nKd %.4f %.4f 0.5\n", i, (i % 100) / 100.0, (i / 100 % 100) / 100.0);
        std::fclose(m);
        std::fprintf(f, "mtllib %s\n", mtl.substr(mtl.rfind('/') + 1).c_str());
        for (long i = 0; i < n; ++i)
            std::fprintf(
                f, "o ob%ld\nv %ld 0 0\nv %ld 1 0\nv %ld 0 1\nusemtl m%ld\nf -3 -2 -1\n", i, i, i, i, i);
    }
    std::fclose(f);
    return p;
}

// Time per import, the file's size, the heap the imported scene holds, and the process's peak
// resident memory so far (it only grows, so the runs go from small to large).
void importScaled(benchmark::State& state, const char* kind)
{
    const std::string file = writeScaled(kind, state.range(0));
    const hv::String path(file.c_str());
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Scene scene = freshScene();
        hv::didod_sdk::Node root;
        const size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        hv::didod_sdk::importFile(path, scene, root, nullptr, true);
        state.PauseTiming();
        heap = static_cast<double>(mallinfo2().uordblks - before);
        scene = hv::didod_sdk::Scene();
        state.ResumeTiming();
    }
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    state.counters["fileKiB"] = static_cast<double>(std::filesystem::file_size(file)) / 1024.0;
    state.counters["sceneHeapMiB"] = heap / (1024.0 * 1024.0);
    state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::remove(file.c_str());
    std::remove((file.substr(0, file.size() - 4) + ".mtl").c_str());
}

void BM_ImportOnePolygon(benchmark::State& state) { importScaled(state, "polygon"); }
void BM_ImportObjectsWithMaterials(benchmark::State& state) { importScaled(state, "objects"); }

// Assimp's own OBJ reader on the same files, with the importer's flags: the read the import made
// before it had a reader of its own.
void libraryRead(benchmark::State& state, const char* kind)
{
    const std::string file = writeScaled(kind, state.range(0));
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* s = importer.ReadFile(file.c_str(), hv::didod_sdk::kModelReadFlags);
        if (!s) state.SkipWithError("Assimp could not read the file");
        benchmark::DoNotOptimize(s);
    }
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    state.counters["fileKiB"] = static_cast<double>(std::filesystem::file_size(file)) / 1024.0;
    state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::remove(file.c_str());
    std::remove((file.substr(0, file.size() - 4) + ".mtl").c_str());
}

void BM_AssimpObjectsWithMaterials(benchmark::State& state) { libraryRead(state, "objects"); }
void BM_AssimpOnePolygon(benchmark::State& state) { libraryRead(state, "polygon"); }

// The grid without normals, imported and read by Assimp's reader: the smooth normals over
// every corner's vertex are the larger part.
void BM_ImportGridWithoutNormals(benchmark::State& state)
{
    const std::string file = writeGrid(false);
    timeImports(state, file, importThroughDispatch);
    std::remove(file.c_str());
}

// Our reader's read alone, with the same flags.
void BM_OwnReadFile(benchmark::State& state)
{
    const hv::String path(gridFile().c_str());
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* s = hv::didod_sdk::readModelFile(importer, path, hv::didod_sdk::kModelReadFlags, true);
        if (!s || s->mNumMeshes == 0) state.SkipWithError("the grid could not be read");
        benchmark::DoNotOptimize(s);
    }
}

// One run each, from small to large; Assimp's quadratic reader stops at 40,000 objects.
void polygonSizes(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1);
    for (long n : {512, 2048, 100000, 1000000}) b->Arg(n);
}
void objectCounts(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1);
    for (long n : {5000, 10000, 40000, 100000}) b->Arg(n);
}
void assimpObjectCounts(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1);
    for (long n : {5000, 10000, 20000, 40000}) b->Arg(n);
}

// n objects of one triangle each, all on the same three points ("o oN" / "f 1 2 3").
std::string writeObjects(long n)
{
    const std::string p = benchDir() + "/plain" + std::to_string(n) + ".obj";
    FILE* f = std::fopen(p.c_str(), "w");
    if (!f) abort();
    std::fprintf(f, "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    for (long i = 0; i < n; ++i) std::fprintf(f, "o o%ld\nf 1 2 3\n", i);
    std::fclose(f);
    return p;
}

// A Collada file in metres, Z up, written up to the opening of its geometry library.
FILE* newColladaFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) abort();
    std::fprintf(f,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
        "<asset><unit meter=\"1\"/><up_axis>Z_UP</up_axis></asset>\n<library_geometries>");
    return f;
}

// A Collada file of one triangle below `levels` levels of nodes, each of which instances the
// level below twice (once moved along x, once along y): 2^levels instances of the triangle.
std::string writeInstanceTree(long levels)
{
    const std::string p = benchDir() + "/tree" + std::to_string(levels) + ".dae";
    FILE* f = newColladaFile(p);
    std::fprintf(f,
        "<geometry id=\"tri\" name=\"tri\"><mesh>\n"
        "<source id=\"tri-pos\"><float_array id=\"tri-pos-a\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>\n"
        "<technique_common><accessor source=\"#tri-pos-a\" count=\"3\" stride=\"3\"><param name=\"X\" "
        "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor>"
        "</technique_common></source>\n"
        "<vertices id=\"tri-v\"><input semantic=\"POSITION\" source=\"#tri-pos\"/></vertices>\n"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#tri-v\" offset=\"0\"/><p>0 1 2</p>"
        "</triangles>\n</mesh></geometry></library_geometries>\n<library_nodes>\n"
        "<node id=\"L0\" name=\"L0\"><instance_geometry url=\"#tri\"/></node>\n");
    for (long k = 1; k <= levels; ++k)
        std::fprintf(f,
            "<node id=\"L%ld\" name=\"L%ld\"><node name=\"a%ld\"><translate>%ld 0 "
            "0</translate><instance_node "
            "url=\"#L%ld\"/></node><node name=\"b%ld\"><translate>0 %ld 0</translate><instance_node "
            "url=\"#L%ld\"/></node></node>\n",
            k, k, k, 1l << k, k - 1, k, 1l << k, k - 1);
    std::fprintf(f,
        "</library_nodes>\n<library_visual_scenes><visual_scene id=\"s\" name=\"s\"><node name=\"top\">"
        "<instance_node url=\"#L%ld\"/></node></visual_scene></library_visual_scenes>\n"
        "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n",
        levels);
    std::fclose(f);
    return p;
}

// One import of the file into a fresh scene, read straight into it (merge) or imported as the
// command line's import does; the time per object (per instance of the tree) and the peak
// resident memory of the run.
template <class Import>
void timeScaled(benchmark::State& state, const std::string& file, double objects, Import import)
{
    const hv::String path(file.c_str());
    double peak = 0, seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Scene scene = freshScene();
        bench::resetPeak();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!import(path, scene)) state.SkipWithError("the import failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        peak = bench::peakMegabytes();
        scene = hv::didod_sdk::Scene();
        state.ResumeTiming();
    }
    state.counters["fileKiB"] = static_cast<double>(std::filesystem::file_size(file)) / 1024.0;
    state.counters["peakMiB"] = peak;
    state.counters["usPerObject"] = seconds * 1e6 / (objects * static_cast<double>(state.iterations()));
    std::remove(file.c_str());
}

bool readInto(const hv::String& path, hv::didod_sdk::Scene& scene)
{
    hv::didod_sdk::Node root;
    return hv::didod_sdk::importFile(path, scene, root, nullptr, true) == 0;
}

bool importInto(const hv::String& path, hv::didod_sdk::Scene& scene)
{
    return !scene.import(path, nullptr, true).isNullHandle();
}

// A Collada sphere of about `triangles` triangles (rows and columns of quads, split in two), its
// vertices shared by the faces around them, with a normal per vertex or without normals.
std::string writeColladaSphere(long triangles, bool normals)
{
    const long side = std::lround(std::sqrt(triangles / 2.0));
    const long rows = side, columns = side, points = (rows + 1) * columns;
    const std::string p = benchDir() + "/sphere" + std::to_string(triangles) + (normals ? "n" : "") + ".dae";
    FILE* f = newColladaFile(p);
    std::fprintf(f, "<geometry id=\"g\" name=\"sphere\"><mesh>\n");
    auto source = [&](const char* id, bool normal) {
        std::fprintf(f, "<source id=\"%s\"><float_array id=\"%s-a\" count=\"%ld\">", id, id, 3 * points);
        for (long r = 0; r <= rows; ++r)
            for (long c = 0; c < columns; ++c) {
                // Latitudes short of the poles, so that no quad is degenerate.
                const double lat = 3.141592653589793 * (0.01 + 0.98 * double(r) / double(rows));
                const double lon = 6.283185307179586 * double(c) / double(columns);
                const double s = normal ? 1.0 : 2.0;
                std::fprintf(f, "%.7g %.7g %.7g ", s * std::sin(lat) * std::cos(lon),
                    s * std::sin(lat) * std::sin(lon), s * std::cos(lat));
            }
        std::fprintf(f,
            "</float_array><technique_common><accessor source=\"#%s-a\" count=\"%ld\" stride=\"3\">"
            "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
            "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n",
            id, points);
    };
    source("pos", false);
    if (normals) source("nrm", true);
    std::fprintf(f, "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/>%s</vertices>\n",
        normals ? "<input semantic=\"NORMAL\" source=\"#nrm\"/>" : "");
    std::fprintf(f, "<triangles count=\"%ld\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>",
        2 * rows * columns);
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < columns; ++c) {
            const long a = r * columns + c, b = r * columns + (c + 1) % columns;
            const long d = a + columns, e = b + columns;
            std::fprintf(f, "%ld %ld %ld %ld %ld %ld ", a, d, e, a, e, b);
        }
    std::fprintf(f,
        "</p></triangles>\n</mesh></geometry></library_geometries>\n"
        "<library_visual_scenes><visual_scene id=\"s\" name=\"s\"><node name=\"ball\">"
        "<instance_geometry url=\"#g\"/></node></visual_scene></library_visual_scenes>\n"
        "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n");
    std::fclose(f);
    return p;
}

// The Collada sphere imported with its normals (second argument 1) and without (0, the import
// makes them): the time per triangle of each.
void BM_ImportColladaSphere(benchmark::State& state)
{
    const long triangles = state.range(0);
    const std::string file = writeColladaSphere(triangles, state.range(1) != 0);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Scene scene = freshScene();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!readInto(hv::String(file.c_str()), scene)) state.SkipWithError("the import failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        scene = hv::didod_sdk::Scene();
        state.ResumeTiming();
    }
    state.counters["nsPerTriangle"]
        = seconds * 1e9 / (static_cast<double>(triangles) * static_cast<double>(state.iterations()));
    std::remove(file.c_str());
}

void sphereSizes(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1)->ArgNames({"triangles", "normals"});
    for (long n : {500000, 2000000})
        for (long normals : {1, 0}) b->Args({n, normals});
}

void BM_ReadObjects(benchmark::State& state)
{
    timeScaled(state, writeObjects(state.range(0)), static_cast<double>(state.range(0)), readInto);
}
void BM_ImportObjects(benchmark::State& state)
{
    timeScaled(state, writeObjects(state.range(0)), static_cast<double>(state.range(0)), importInto);
}
void BM_ReadInstanceTree(benchmark::State& state)
{
    timeScaled(state, writeInstanceTree(state.range(0)), std::ldexp(1.0, int(state.range(0))), readInto);
}
void BM_ImportInstanceTree(benchmark::State& state)
{
    timeScaled(state, writeInstanceTree(state.range(0)), std::ldexp(1.0, int(state.range(0))), importInto);
}

void plainObjectCounts(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1);
    for (long n : {10000, 100000, 1000000}) b->Arg(n);
}
void treeLevels(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1);
    for (long n : {10, 12, 13}) b->Arg(n);
}

BENCHMARK(BM_ImportColladaSphere)->Apply(sphereSizes);
BENCHMARK(BM_ReadObjects)->Apply(plainObjectCounts);
BENCHMARK(BM_ImportObjects)->Apply(plainObjectCounts);
BENCHMARK(BM_ReadInstanceTree)->Apply(treeLevels);
BENCHMARK(BM_ImportInstanceTree)->Apply(treeLevels);
BENCHMARK(BM_ImportOnePolygon)->Apply(polygonSizes);
BENCHMARK(BM_ImportObjectsWithMaterials)->Apply(objectCounts);
BENCHMARK(BM_AssimpOnePolygon)->Apply(polygonSizes);
BENCHMARK(BM_AssimpObjectsWithMaterials)->Apply(assimpObjectCounts);
BENCHMARK(BM_ImportGridWithoutNormals)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AssimpReadFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OwnReadFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportWithoutOptimiser)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportFileIntoScene)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
