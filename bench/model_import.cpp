// Model import of a 1M-triangle OBJ (a grid with normals and uvs), side by side: Assimp's own
// read with the importer's flags, the import without the mesh optimiser, and the full import.
// The conversion (the second minus the first) is meant to cost at most 15 % of the read. The
// import runs report the seconds of each stage as counters.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "bench/BenchScene.h"
#include "didod_sdk/files/SceneFileIO.h"
#include "didod_sdk/import/model/ImporterAssimp.h"

namespace {

constexpr int kCells = 708; // 708 x 708 cells of two triangles: 1,002,528 triangles

const std::string& gridFile()
{
    static const std::string path = [] {
        const char* t = getenv("TMPDIR");
        std::string dir = std::string(t && *t ? t : "/tmp") + "/bench-model-XXXXXX";
        if (!mkdtemp(dir.data())) abort();
        const std::string p = dir + "/grid.obj";
        FILE* f = std::fopen(p.c_str(), "w");
        if (!f) abort();
        const int n = kCells + 1;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                std::fprintf(f, "v %g %g %g\n", x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 3) % 11));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) std::fprintf(f, "vt %g %g\n", double(x) / kCells, double(y) / kCells);
        std::fprintf(f, "vn 0 0 1\n");
        for (int y = 0; y < kCells; ++y)
            for (int x = 0; x < kCells; ++x) {
                const int a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
                std::fprintf(f, "f %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b, c, c);
                std::fprintf(f, "f %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, c, c, d, d);
            }
        std::fclose(f);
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
void timeImports(benchmark::State& state, Import import)
{
    const hv::String path(gridFile().c_str());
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
    timeImports(state,
        [](const hv::String& path, hv::didod_sdk::Scene& scene, hv::didod_sdk::Node& root,
            StageClock& clock) {
            hv::didod_sdk::ImporterAssimp importer(path, scene, root, &clock, true);
            importer.optimizeMeshes = nullptr;
            return importer.import();
        });
}

void BM_ImportFile(benchmark::State& state)
{
    timeImports(state,
        [](const hv::String& path, hv::didod_sdk::Scene& scene, hv::didod_sdk::Node& root,
            StageClock& clock) { return hv::didod_sdk::importFile(path, scene, root, &clock, true); });
}

BENCHMARK(BM_AssimpReadFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportWithoutOptimiser)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
