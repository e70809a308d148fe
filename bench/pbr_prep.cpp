// Prep of a pbr node over a set of fourteen files (one per channel): the first Prep creates the
// texture nodes and the material network, a repeated Prep resolves the set again and finds them.
// The reference is PbrTextureSet::resolve of the same file alone; the repeated Prep is to stay
// within 1.5 times of it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <ctime>
#include <string>

#include <OpenImageIO/imageio.h>

#include "didod_sdk/api/Handles.h"
#include "hv_core/fs/Path.h"

namespace {

using hv::String;
using hv::didod_sdk::Node;
using hv::didod_sdk::PbrTextureSet;
using hv::didod_sdk::Scene;

const char* const kKeywords[] = {"opacity", "color", "roughness", "metallic", "specular", "gloss",
    "anisotropy", "rotation", "bump", "normalgl", "height", "emission", "scattering", "ao"};

// A folder of fourteen 4x4 PNGs "brick_<keyword>.png", removed at exit.
struct SetFolder {
    std::string dir;
    SetFolder()
    {
        char tmpl[] = "/tmp/didod-bench-pbr-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        dir = tmpl;
        const float pixels[4 * 4 * 4] = {};
        for (const char* k : kKeywords) {
            const std::string path = dir + "/brick_" + k + ".png";
            auto out = OIIO::ImageOutput::create(path);
            if (!out) continue;
            out->open(path, OIIO::ImageSpec(4, 4, 4, OIIO::TypeDesc::UINT8));
            out->write_image(OIIO::TypeDesc::FLOAT, pixels);
            out->close();
        }
    }
    ~SetFolder()
    {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    String file() const { return String((dir + "/brick_color.png").c_str()); }
};

SetFolder& folder()
{
    static SetFolder f;
    return f;
}

struct PbrScene {
    Scene scene;
    Node pbr;
    PbrScene()
    {
        scene.loadDefs(String(""));
        pbr = scene.createNode(String("pbr"), String("brick"), String());
        pbr.setPath(folder().file());
    }
};

// Each iteration: a fresh scene (not timed), then the first Prep.
void BM_PbrPrepFirst(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto* s = new PbrScene();
        state.ResumeTiming();
        benchmark::DoNotOptimize(s->pbr.nodePrep());
        state.PauseTiming();
        delete s;
        state.ResumeTiming();
    }
}

void BM_PbrPrepRepeated(benchmark::State& state)
{
    PbrScene s;
    s.pbr.nodePrep();
    for (auto _ : state) benchmark::DoNotOptimize(s.pbr.nodePrep());
}

void BM_PbrResolveAlone(benchmark::State& state)
{
    const String file = hv::Path(folder().file(), true).canonical();
    for (auto _ : state) {
        PbrTextureSet set;
        benchmark::DoNotOptimize(set.resolve(file, Node()));
    }
}

void BM_PbrResolveWithNode(benchmark::State& state)
{
    PbrScene s;
    s.pbr.nodePrep();
    const String file = hv::Path(folder().file(), true).canonical();
    for (auto _ : state) {
        PbrTextureSet set;
        benchmark::DoNotOptimize(set.resolve(file, s.pbr));
    }
}
double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// A repeated Prep and a resolve alone in alternation (which goes first alternates too), each timed
// by the thread's CPU clock, so that the load of a shared machine falls on both alike.
void BM_PbrPrepOverResolve(benchmark::State& state)
{
    PbrScene s;
    s.pbr.nodePrep();
    const String file = hv::Path(folder().file(), true).canonical();
    double seconds[2] = {0.0, 0.0};
    unsigned long round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool prep = (round + k) % 2 == 0;
            const double t0 = threadSeconds();
            if (prep) {
                benchmark::DoNotOptimize(s.pbr.nodePrep());
            } else {
                PbrTextureSet set;
                benchmark::DoNotOptimize(set.resolve(file, Node()));
            }
            seconds[prep ? 0 : 1] += threadSeconds() - t0;
        }
        ++round;
    }
    const double n = double(state.iterations());
    state.counters["prep_us"] = 1e6 * seconds[0] / n;
    state.counters["resolve_us"] = 1e6 * seconds[1] / n;
    state.counters["prep/resolve"] = seconds[0] / seconds[1];
}
BENCHMARK(BM_PbrPrepOverResolve)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_PbrResolveWithNode)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_PbrPrepFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PbrPrepRepeated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PbrResolveAlone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
