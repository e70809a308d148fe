// The legacy solver's adaptation between iterations: photon grid builds, gather queries on the grid
// beside a brute-force scan and the KD-tree map, emission-guide rebuilds, the roulette update, and
// the radius preprocessing before the first iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "didod/core/image/ImageFloat.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/solvers/legacy/PhotonGridMap.h"
#include "didod/core/solvers/legacy/PhotonKdMap.h"
#include "didod/core/solvers/legacy/RadiusPreprocess.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/solvers/legacy/TikiGuiding.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_core/LegacyPathKit.h"

using namespace hv::didod;

namespace {

struct Uniform {
    uint64_t state = 0x853c49e6748fea9bull, inc = 0xda3e39cb94b95bdbull;
    float operator()() { return float(hv::PcgRng::step(state, inc)) * 2.3283063e-10f; }
};

// n photons on the floor and two walls of a 10 m room, as a caustic pass deposits them.
Vector<Photon, true> roomPhotons(uint64_t n)
{
    Vector<Photon, true> out;
    out.allocate(n);
    Uniform u;
    for (uint64_t i = 0; i < n; ++i) {
        const float a = 10.0f * u(), b = 10.0f * u();
        float3 p {a, b, 0.0f}, normal {0, 0, 1};
        if (i % 3 == 1) {
            p = {0.0f, a, b};
            normal = {1, 0, 0};
        } else if (i % 3 == 2) {
            p = {a, 0.0f, b};
            normal = {0, 1, 0};
        }
        out[i] = Photon {{1, 1, 1}, normal, normal, normal, p};
    }
    return out;
}

void fillMap(PhotonGridMap& map, const Vector<Photon, true>& photons, float r)
{
    map.reserve(photons.size);
    map.copyPhotons(photons, 0);
    map.build(false, false, r);
}

void gridBuild(benchmark::State& state)
{
    const auto n = uint64_t(state.range(0));
    const Vector<Photon, true> photons = roomPhotons(n);
    PhotonGridMap map;
    for (auto _ : state) {
        fillMap(map, photons, 0.01f);
        benchmark::DoNotOptimize(map.keys.size);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(gridBuild)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// Gathers at points of the floor with about 50 photons in a disk (1e6 photons, r = 0.07).
constexpr uint64_t kGatherPhotons = 1000000;
constexpr float kGatherRadius = 0.07f;

template <class Query>
void gather(benchmark::State& state, Query&& query)
{
    Uniform u;
    u.state = 7;
    uint64_t found = 0;
    for (auto _ : state) {
        const double3 q {0.5 + 9.0 * u(), 0.5 + 9.0 * u(), 0.0};
        found += query(q);
    }
    state.counters["photons/query"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void gatherGrid(benchmark::State& state)
{
    PhotonGridMap map;
    fillMap(map, roomPhotons(kGatherPhotons), kGatherRadius);
    PhotonHits hits;
    gather(state, [&](const double3& q) {
        uint32_t count = 0;
        map.findOnDisk(q, {0, 0, 1}, kGatherRadius, 0.01f, hits, count);
        return count;
    });
}
BENCHMARK(gatherGrid);

void gatherKd(benchmark::State& state)
{
    PhotonGridMap grid;
    fillMap(grid, roomPhotons(kGatherPhotons), kGatherRadius);
    PhotonKdMap map;
    map.positions = &grid.positions;
    map.build(false);
    Vector<uint32_t, true> out;
    gather(state, [&](const double3& q) {
        map.withinDisk(out, q, {0, 0, 1}, kGatherRadius, 0.01f);
        return uint32_t(out.size);
    });
}
BENCHMARK(gatherKd);

void gatherBruteForce(benchmark::State& state)
{
    const Vector<Photon, true> photons = roomPhotons(kGatherPhotons);
    gather(state, [&](const double3& q) {
        uint32_t count = 0;
        for (const Photon& p : photons)
            if (photonDistance2(q, p.position) < kGatherRadius * kGatherRadius
                && photonInSlab(q, {0, 0, 1}, p.position, 0.01f))
                ++count;
        return count;
    });
}
BENCHMARK(gatherBruteForce)->Unit(benchmark::kMillisecond);

// One guide rebuilt from 16 thread grids with paths everywhere (the deepest level).
void guideRebuild(benchmark::State& state)
{
    Vector<EmitterRecord> emitters(1);
    emitters[0].guideFlags = EmitterRecord::kGuided;
    TikiGuiding g;
    g.setup({1920, 1080}, emitters, true, false, false, false);
    constexpr uint32_t kThreads = 16;
    g.setThreadCount(kThreads);
    std::vector<ThreadGuide> threads(kThreads);
    Uniform u;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads[t].init(g);
        for (GuideCell& c : threads[t].cells[0]) c = {4.0f * u(), 2.0f};
        g.threadGuides[t] = &threads[t];
    }
    for (auto _ : state) {
        g.rebuildEmitterGuides(1);
        benchmark::DoNotOptimize(g.emitterGuides[0].ready);
    }
}
BENCHMARK(guideRebuild)->Unit(benchmark::kMillisecond);

// The roulette update at 1920 x 1080 at each block size.
void rouletteUpdate(benchmark::State& state)
{
    Vector<EmitterRecord> none;
    TikiGuiding g;
    g.setup({1920, 1080}, none, false, false, false, true);
    Uniform u;
    for (DepthStat& s : g.depthStats) s = {1.0f + 20.0f * u(), 10, 0};
    const auto iteration = uint32_t(state.range(0));
    for (auto _ : state) {
        g.updateRoulette(iteration);
        benchmark::DoNotOptimize(g.depthStats[0].roulette);
    }
}
BENCHMARK(rouletteUpdate)->Arg(64)->Arg(256)->Arg(1008)->Arg(1024)->Unit(benchmark::kMillisecond);

// The tile-mask update at 1920 x 1080 with 64 emitters.
void maskUpdate(benchmark::State& state)
{
    Vector<EmitterRecord> emitters(64);
    TikiGuiding g;
    g.setup({1920, 1080}, emitters, false, true, true, false);
    uint64_t rng = 1;
    for (auto _ : state) g.updateLightMasks(rng, 3, 1);
}
BENCHMARK(maskUpdate)->Unit(benchmark::kMillisecond);

// The radius preprocessing of a 1920 x 1080 image on every processor: the camera inside a rough
// sphere, so every pixel traces its first hit and one bounce.
void radiusPreprocessing(benchmark::State& state)
{
    legacykit::World w;
    auto* m = w.material(new legacykit::LobeMaterial());
    m->lobe.direction = {0.0, 0.0, 1.0};
    m->lobe.pdf = m->lobe.pdfReverse = 1.0;
    std::fill(m->lobe.weight, m->lobe.weight + 8, 1.0f);
    std::fill(m->lobe.weightReverse, m->lobe.weightReverse + 8, 1.0f);
    m->lobe.smoothness = 0.2f;
    m->roughness = 0.8f; // the lobe's measure runs the other way
    w.sphere({0, 0, 0}, 3.0f, m);
    w.build();
    legacykit::TestCamera camera;
    SpectralConversion::VectorizedData::Sample wl {};
    ImageFloat radii;
    radii.allocate({1920, 1080});
    RadiusPreprocess p;
    p.paths = w.paths();
    p.paths.wavelengths = &wl;
    p.camera = &camera;
    p.radii = &radii;
    p.region = {0, 0, 1920, 1080};
    p.resolution = {1920, 1080};
    const uint32_t n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<TikiThread>> threads;
    for (uint32_t i = 0; i < n; ++i) {
        threads.push_back(std::make_unique<TikiThread>());
        threads.back()->allocateBuffers();
    }
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t first = 1080 * i / n, last = 1080 * (i + 1) / n - 1;
            workers.emplace_back([&, i, first, last] { preprocessRadiiRows(p, *threads[i], first, last); });
        }
        for (std::thread& t : workers) t.join();
    }
    for (auto& t : threads) {
        t->cameraPath.release();
        t->lightPath.release();
    }
    state.counters["threads"] = double(n);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1920 * 1080);
}
BENCHMARK(radiusPreprocessing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
