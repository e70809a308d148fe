// The legacy solver's light transport on the peer box (bench/peer/PeerBox, 320 x 240, its emitter a
// mesh quad), beside the ziziro engine on the same scene.
//
// BM_BoxTimeToError, per mode and for the engine: the own reference at 16x the largest budget
// (all cores, a seed of its own), four budgets on all cores, and the smallest on one thread. Per
// picture the relative RMSE of its linear XYZ estimates against the reference, away from the
// emitter (the pixels within 3 of one at 5 % of the brightest left out, as the peer comparison
// does). The samples per pixel to 1 % come from log-log interpolation between the budgets that
// bracket it (bench/ErrorTime.h, the peer measurement's rule); where no budget reaches it they are
// projected from e^2 = a (1/n + 1/n_ref), the noise of the picture and of the reference (label
// "projected"). Times to 1 % are those samples at each thread count's samples per second (by the
// solvers' render timers), and the processor time of all threads to 1 % (at the rate of the
// longest render), which a loaded machine changes less. Counters:
//   spp to 1%, s to 1% all / 1 thread, cpu s to 1%, samples/s all / 1 thread, x ziziro all /
//   1 thread / cpu (the engine's run comes first), rmse at the largest budget, load (1-minute
//   average at the end).
// BM_BptScaling: "bpt" samples per second on 1 and on all threads and its parallel efficiency
// (goal 0.9), beside bare Embree rays through the same box on the same threads (bench/peer/
// BareRays): a bare efficiency under 0.8 means a loaded machine, and the label says so. Both also
// in processor time ("cpu efficiency": processor seconds per sample on 1 thread over those on all).
// Both renders take the same samples (one level and seed: the same passes, guide updates, pictures
// and radius pass), timed over the same span in wall and processor time (the solver's start to its
// end); they alternate for two rounds, and each thread count's best round counts, so that a burst
// of the shared machine's load falls on one round. "All" threads are the cores the process may run
// on (its taskset). Not run by the tests: a run takes some minutes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/AllowedCores.h"
#include "bench/ErrorTime.h"
#include "bench/ThreadClock.h"
#include "bench/peer/BareRays.h"
#include "bench/peer/PeerBox.h"
#include "tests/didod_core/LegacyPeerKit.h"
#include "tests/didod_core/LegacyTransportKit.h"

namespace {

using namespace transportkit;

constexpr uint32_t kW = 320, kH = 240;
constexpr double kTarget = 0.01;
const char* const kModes[] = {"ppt", "ptdl", "ptmis", "lt", "bpt"};
// The budgets' levels (4, 6, 8 and 11 samples per pixel) and the reference's (180, over 16x 11).
const int kBudgetLevels[] = {2, 3, 4, 5};
constexpr int kReferenceLevel = 23;

const int kAllThreads = bench::allowedCores();

double loadAverage()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

const peer::BoxScene& box()
{
    static const peer::BoxScene b = peer::boxScene(int(kW), int(kH), peer::Emitter::Shape::Mesh);
    return b;
}

void buildBox(updatekit::World& w)
{
    std::string error;
    if (!peer::addDidodBox(box(), w.s, "box", error)) std::fprintf(stderr, "the box: %s\n", error.c_str());
}

// A render: per-pixel linear XYZ estimates (x, y, z per pixel), the time of the solver's render
// timer, the processor time of all threads (the engine's with its scene's preparation), the wall
// time over the same span as that processor time (the legacy solver's start to its end) and its
// samples.
struct Picture {
    std::vector<double> xyz;
    double seconds = 0.0, cpuSeconds = 0.0, spanSeconds = 0.0;
    double samples = 0.0;
    bool ok = false;
    double rate() const { return seconds > 0.0 ? samples / seconds : 0.0; }
    double cpuRate() const { return cpuSeconds > 0.0 ? samples / cpuSeconds : 0.0; }
};

Picture renderLegacy(const char* mode, long threads, int level, uint64_t seed)
{
    Picture p;
    LegacyScene s(kW, kH, threads);
    buildBox(s.world);
    s.make(mode, level, seed);
    s.uniformSky(0.0f);
    const double cpu0 = bench::processSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    if (!s.render(0x1e9ac7, std::chrono::seconds(3600)) || s.solver->failed) return p;
    p.spanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    p.seconds = s.solver->renderTimer.seconds();
    p.cpuSeconds = bench::processSeconds() - cpu0;
    p.samples = double(static_cast<Tiki&>(*s.solver).totalSamples);
    p.xyz.resize(size_t(kW) * kH * 3);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const float3 v = s.xyz(x, y);
            double* out = &p.xyz[3 * (size_t(y) * kW + x)];
            out[0] = v.x, out[1] = v.y, out[2] = v.z;
        }
    p.ok = true;
    return p;
}

Picture renderZiziro(long threads, unsigned spp)
{
    Picture p;
    std::vector<double> sum[3];
    std::vector<uint32_t> count;
    const double cpu0 = bench::processSeconds();
    if (!peerkit::renderZiziroOnce(sum, count, buildBox, kW, kH, spp, threads, &p.seconds)) return p;
    p.cpuSeconds = bench::processSeconds() - cpu0;
    p.xyz.resize(size_t(kW) * kH * 3);
    for (size_t i = 0; i < count.size(); ++i) {
        p.samples += count[i];
        for (int c = 0; c < 3; ++c) p.xyz[3 * i + size_t(c)] = count[i] ? sum[c][i] / count[i] : 0.0;
    }
    p.ok = true;
    return p;
}

// The reference's channels away from the emitter, and a picture's at the same places.
std::vector<double> awayFromEmitter(const std::vector<double>& xyz, const std::vector<char>& near)
{
    std::vector<double> out;
    for (size_t i = 0; i < near.size(); ++i)
        if (!near[i]) out.insert(out.end(), xyz.begin() + long(3 * i), xyz.begin() + long(3 * i + 3));
    return out;
}

struct Figures {
    double sppToTarget = 0.0, allSeconds = 0.0, oneSeconds = 0.0, cpuSeconds = 0.0;
    bool measured = false;
};
Figures g_ziziro;

// One mode (or the engine, mode null) from its reference to its time to 1 %.
void timeToError(benchmark::State& state, const char* mode)
{
    const auto render = [&](long threads, int level, uint64_t seed) {
        return mode ? renderLegacy(mode, threads, level, seed) : renderZiziro(threads, levelThreshold(level));
    };
    const double pixels = double(kW) * kH;
    for (auto _ : state) {
        const Picture reference = render(kAllThreads, kReferenceLevel, 0x7e5e1);
        if (!reference.ok) return state.SkipWithError("the reference did not finish");
        std::vector<double> luminance(size_t(kW) * kH);
        for (size_t i = 0; i < luminance.size(); ++i) luminance[i] = reference.xyz[3 * i + 1];
        const std::vector<char> near = bench::nearBrightest(luminance, kW, kH);
        const std::vector<double> ref = awayFromEmitter(reference.xyz, near);
        std::vector<bench::ErrorPoint> bySpp;
        double fit = 0.0, largest = 0.0, allRate = 0.0, cpuRate = 0.0;
        const double nRef = double(levelThreshold(kReferenceLevel));
        for (size_t k = 0; k < std::size(kBudgetLevels); ++k) {
            const Picture p = render(kAllThreads, kBudgetLevels[k], 0x5eed + 7919u * k);
            if (!p.ok) return state.SkipWithError("a budget did not finish");
            const double n = p.samples / pixels;
            const double e = bench::relativeRmse(ref, awayFromEmitter(p.xyz, near));
            bySpp.push_back({n, e});
            fit += e * e / (1.0 / n + 1.0 / nRef);
            largest = e;
            allRate = std::max(allRate, p.rate());
            cpuRate = std::max(cpuRate, p.cpuRate());
        }
        // The reference is the longest render: its rate is the steadiest.
        allRate = std::max(allRate, reference.rate());
        cpuRate = std::max(cpuRate, reference.cpuRate());
        const Picture one = render(1, kBudgetLevels[0], 0x0e1);
        if (!one.ok) return state.SkipWithError("the one-thread render did not finish");
        const bench::TimeToError reached = bench::timeToError(bySpp, kTarget);
        const bool interpolated = reached.how == bench::TimeToError::Interpolated;
        Figures f;
        f.sppToTarget
            = interpolated ? reached.seconds : fit / double(std::size(kBudgetLevels)) / (kTarget * kTarget);
        f.allSeconds = f.sppToTarget * pixels / allRate;
        f.oneSeconds = f.sppToTarget * pixels / one.rate();
        f.cpuSeconds = f.sppToTarget * pixels / cpuRate;
        f.measured = true;
        state.SetIterationTime(reference.seconds);
        state.counters["spp to 1%"] = f.sppToTarget;
        state.counters["s to 1% all"] = f.allSeconds;
        state.counters["s to 1% 1 thread"] = f.oneSeconds;
        state.counters["cpu s to 1%"] = f.cpuSeconds;
        state.counters["samples/s all"] = allRate;
        state.counters["samples/s 1 thread"] = one.rate();
        state.counters["rmse at largest"] = largest;
        if (mode && g_ziziro.measured) {
            state.counters["x ziziro all"] = f.allSeconds / g_ziziro.allSeconds;
            state.counters["x ziziro 1 thread"] = f.oneSeconds / g_ziziro.oneSeconds;
            state.counters["x ziziro cpu"] = f.cpuSeconds / g_ziziro.cpuSeconds;
        }
        if (!mode) g_ziziro = f;
        state.counters["load"] = loadAverage();
        state.SetLabel(std::string(mode ? mode : "ziziro") + (interpolated ? " interpolated" : " projected")
            + ", " + std::to_string(kAllThreads) + " threads");
    }
}

void BM_BoxTimeToError(benchmark::State& state)
{
    timeToError(state, state.range(0) < 0 ? nullptr : kModes[state.range(0)]);
}
BENCHMARK(BM_BoxTimeToError)->DenseRange(-1, 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The best of a thread count's rounds: the highest rate in wall and in processor time over the
// span of each render.
struct BestRound {
    double rate = 0.0, cpuRate = 0.0, seconds = 0.0;
    void add(const Picture& p)
    {
        if (p.spanSeconds > 0.0) rate = std::max(rate, p.samples / p.spanSeconds);
        cpuRate = std::max(cpuRate, p.cpuRate());
        seconds += p.spanSeconds;
    }
};

// "bpt" on 1 and on all threads beside bare rays on the same threads.
void BM_BptScaling(benchmark::State& state)
{
    constexpr int kLevel = 8, kRounds = 2;
    for (auto _ : state) {
        const double load0 = loadAverage();
        BestRound one, all;
        for (int round = 0; round < kRounds; ++round) {
            const Picture p1 = renderLegacy("bpt", 1, kLevel, 0x5eed);
            const Picture pAll = renderLegacy("bpt", kAllThreads, kLevel, 0x5eed);
            if (!p1.ok || !pAll.ok) return state.SkipWithError("a render did not finish");
            one.add(p1);
            all.add(pAll);
        }
        const peer::BareRays bare(box());
        if (!bare.ready()) return state.SkipWithError("no Embree device");
        const int paths = int(std::max<int64_t>(1, 2500000 / (int64_t(kW) * kH)));
        uint64_t rays1 = 0, raysAll = 0;
        const double cpu0 = bench::processSeconds();
        const double bare1 = bare.trace(1, paths, rays1);
        const double cpu1 = bench::processSeconds();
        const double bareAll = bare.trace(kAllThreads, paths, raysAll);
        const double cpuAll = bench::processSeconds() - cpu1;
        const double efficiency = all.rate / (kAllThreads * one.rate);
        const double bareEfficiency = bareAll > 0.0 ? bare1 / (kAllThreads * bareAll) : 0.0;
        // Processor time per sample on 1 thread over that on all: the threads' own overhead
        // (waits that spin, contention, hand-out), which the machine's load changes less than it
        // changes the wall time.
        state.counters["cpu efficiency"] = all.cpuRate / one.cpuRate;
        state.counters["bare cpu efficiency"] = cpuAll > 0.0 ? (cpu1 - cpu0) / cpuAll : 0.0;
        state.SetIterationTime(one.seconds + all.seconds);
        state.counters["samples/s 1 thread"] = one.rate;
        state.counters["samples/s all"] = all.rate;
        state.counters["efficiency"] = efficiency;
        state.counters["bare rays/s 1 thread"] = bare1 > 0.0 ? double(rays1) / bare1 : 0.0;
        state.counters["bare efficiency"] = bareEfficiency;
        state.counters["load before"] = load0;
        state.counters["load after"] = loadAverage();
        state.SetLabel(std::to_string(kAllThreads) + " threads"
            + (bareEfficiency < 0.8 ? ", loaded machine (bare rays under 0.8)" : ""));
    }
}
BENCHMARK(BM_BptScaling)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
