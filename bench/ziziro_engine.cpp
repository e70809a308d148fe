// Path-tracer engine benchmarks.
//
// Merge: at 1920 x 1080, the illuminance merge (eight subpixel luminance images, the sample counts,
// the merged image) on a region pool beside a parallel read of the same bytes into the same
// destination (a sum of the eight images, no normalisation); the merge during a cycle, which also
// snapshots the colour sums. Gate: the merge within 2x of the read.
//
// Box: one fixed scene, a box open towards the camera (2 m wide, high and deep; white floor,
// ceiling and back wall, red left and green right wall), two white blocks and a 0.5 m square
// emitter under the ceiling, all diffuse, no sky. Rendered
//   - by the engine as a command-line render drives it: the adapter's control thread with its
//     navigation, progress pictures and final picture (no files), the integrator's render job;
//   - by the integrator alone (the integrator benchmark's way: the render threads' stage loop over
//     every pixel, passes of 8 samples, no control thread, no pictures), same scene and threads.
// Counters:
//   samples/s          engine camera samples (the counted production samples and one navigation
//                      sample per pixel) per second of the engine's render timer;
//   raw samples/s      the integrator alone, same samples per pixel;
//   engine / raw       goal at least 0.95;
//   rays/s, raw rays/s every ray query per second (a check of the sample ratio), shadow rays/s those
//                      of the light samples;
//   control ms/cycle   the control thread's time between a cycle's completion and the next release;
//   cycle ms           release to completion;
//   efficiency         engine samples/s at n threads / (n x at 1 thread); goal at least 0.9 on all
//                      physical cores.
// "All" threads are the cores the process may run on (its taskset), else the machine's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "didod/core/observer/DidodObserver.h"
#include "didod/core/control/SolverFactory.h"
#include "didod/core/qsi/PixelRuns.h"
#include "didod/core/scene/EnvironmentGathering.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"
#include "bench/AllowedCores.h"
#include "bench/PeakMemory.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_core/ZiziroRenderRig.h"

using namespace hv::didod;
using namespace hv::didod::ziziro::cpu;
using ZSolver = hv::didod::ziziro::cpu::Solver;
namespace sdk = hv::didod_sdk;
using hv::String;

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

struct MergeFixture {
    std::unique_ptr<ZSolver> s {new ZSolver(false, hv::didod_sdk::Node(), hv::didod_sdk::Node())};
    RegionPool pool;
    MergeFixture()
    {
        pool.start(0, false);
        for (ImageFloat& image : s->illuminanceImages) {
            image.allocate({kW, kH});
            image.fill(0.5f);
        }
        s->cellIlluminance.allocate({2 * kW, 2 * kH});
        s->cellIlluminance.fill(4.0f);
        s->mergedIlluminance.allocate({2 * kW, 2 * kH});
        s->renderImage.sampleCounts.allocate({kW, kH});
        s->renderImage.sampleCounts.fill(16);
        s->accumulation.allocate({kW, kH});
        s->accumulation.fill({1.0f, 1.0f, 1.0f});
        s->mergedColor.allocate({kW, kH});
    }
};

void BM_MergeIlluminances(benchmark::State& state)
{
    MergeFixture f;
    bool const snapshot = state.range(0) != 0;
    for (auto _ : state) {
        f.s->mergeIlluminances(f.pool, snapshot);
        benchmark::DoNotOptimize(f.s->mergedIlluminance.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4 * kW * kH);
}
BENCHMARK(BM_MergeIlluminances)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParallelReadSameBytes(benchmark::State& state)
{
    MergeFixture f;
    uint2 const cells {2 * kW, 2 * kH};
    for (auto _ : state) {
        f.pool.run({0, 0}, cells, false, [&](ThreadRegion& w) {
            forEachSpanInRuns(w, kPixelRun, [&](uint32_t x0, uint32_t y, uint32_t count) {
                uint32_t const* const n = f.s->renderImage.sampleCounts.data + uint64_t(y >> 1) * kW;
                for (uint32_t x = x0; x < x0 + count; ++x) {
                    uint64_t const cell = uint64_t(y) * cells.x + x;
                    f.s->mergedIlluminance.data[cell] = float(n[x >> 1]) + f.s->cellIlluminance.data[cell];
                }
            });
        });
        benchmark::DoNotOptimize(f.s->mergedIlluminance.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4 * kW * kH);
}
BENCHMARK(BM_ParallelReadSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the box ------------------------------------------------------------------------------------

sdk::Node diffuse(updatekit::World& w, char const* name, double r, double g, double b)
{
    sdk::Node m = w.make("lambert", name);
    m[String("reflectance")].set(hv::math::Rgbad {r, g, b, 1.0});
    return m;
}

void setMaterial(sdk::Node const& xform, sdk::Node const& material)
{
    sdk::Input m = xform[String("material")];
    m = material;
}

// One quad a, b, c, d (its normal (b - a) x (c - a)) under its own transform.
void quad(updatekit::World& w, char const* name, std::vector<float> const& corners, sdk::Node const& material)
{
    sdk::Node m = w.make("mesh", name);
    updatekit::setBuffer(m[String("polygons")], hv::DataType::Vec4u, std::vector<uint32_t> {0, 1, 2, 3});
    updatekit::setBuffer(m[String("steps")][0ul].createInput(String("points"), sdk::AttrType::Buffer),
        hv::DataType::Pos3f, corners);
    setMaterial(w.place(m), material);
}

// The unit cube scaled to sx x sy x sz, turned by the angle (radians) about the vertical, with its
// first corner at (x, y, z).
void block(
    updatekit::World& w, char const* name, float3 size, float angle, float3 at, sdk::Node const& material)
{
    sdk::Node const x = w.place(w.mesh(name));
    double const c = std::cos(angle), s = std::sin(angle);
    x[String("steps")][0ul][String("xform")].set(hv::math::Mat4d {
        {size.x * c, 0, -size.x * s, 0, 0, size.y, 0, 0, size.z * s, 0, size.z * c, 0, at.x, at.y, at.z, 1}});
    setMaterial(x, material);
}

// The box in front of the camera (at the origin, looking along +z, y up): x in [-1, 1], y in
// [-1, 1], z in [2.5, 4.5], open at z = 2.5.
void buildBox(updatekit::World& w)
{
    sdk::Node const white = diffuse(w, "white", 0.73, 0.73, 0.73);
    sdk::Node const red = diffuse(w, "red", 0.63, 0.065, 0.05);
    sdk::Node const green = diffuse(w, "green", 0.14, 0.45, 0.09);
    float const x0 = -1, x1 = 1, y0 = -1, y1 = 1, z0 = 2.5f, z1 = 4.5f;
    // Normals into the box.
    quad(w, "floor", {x0, y0, z0, x0, y0, z1, x1, y0, z1, x1, y0, z0}, white);
    quad(w, "ceiling", {x0, y1, z0, x1, y1, z0, x1, y1, z1, x0, y1, z1}, white);
    quad(w, "back", {x0, y0, z1, x0, y1, z1, x1, y1, z1, x1, y0, z1}, white);
    quad(w, "left", {x0, y0, z0, x0, y1, z0, x0, y1, z1, x0, y0, z1}, red);
    quad(w, "right", {x1, y0, z0, x1, y0, z1, x1, y1, z1, x1, y1, z0}, green);
    block(w, "tall", {0.6f, 1.2f, 0.6f}, 0.3f, {-0.7f, y0, 3.6f}, white);
    block(w, "short", {0.6f, 0.6f, 0.6f}, -0.3f, {0.15f, y0, 2.9f}, white);
    sdk::Node const light = w.make("emitter", "light");
    light[String("unit")].set(String("nit"));
    light[String("energy")].set(3000.0);
    float const h = 0.25f, yl = y1 - 0.001f, zc = 3.5f;
    quad(w, "lamp", {-h, yl, zc - h, h, yl, zc - h, h, yl, zc + h, -h, yl, zc + h}, light); // facing down
}

// No sky: the box is lit by its emitter alone.
void darkSky(Scene& render)
{
    for (unsigned r = 0; r < EnvironmentSet::kSlots; ++r) {
        auto& dome = render.environment.slots[r].colorEnv;
        dome.color = {0.0f, 0.0f, 0.0f};
        dome.intensity = 0.0f;
        render.environment.current[r] = &dome;
    }
}

struct Figures {
    double samples = 0.0;
    double seconds = 0.0;
    uint64_t rays = 0, shadowRays = 0;
    double meanY = 0.0; // per sample, a check that the box is lit
    ZSolver::CycleTiming cycles;
    uint64_t preparedBytes = 0; // the per-pixel buffers of the render's preparation
    bool ok = false;
};

// Every query of the render threads, and the shadow rays among them.
void countRays(ZSolver& s, Figures& f)
{
    auto& pool = s.renderThreadPool;
    for (uint32_t i = 0; i < pool.numThreads(); ++i) {
        f.rays += pool.threads[i].rayQueries;
        f.shadowRays += pool.threads[i].shadowQueries;
    }
}

// Receives the engine's pictures as a command-line render's observer does (nothing is kept).
struct Sink : DidodObserver {
    void onImage(String, sdk::Image image) override { benchmark::DoNotOptimize(image.width()); }
};

// The engine on n threads at spp samples per pixel, width x height; with gpu, on the GPU path over
// the context the solver's test entry opens (lavapipe: group 0, device 0, family 0).
Figures engineRender(uint32_t threads, uint32_t spp, uint32_t width, uint32_t height, bool gpu = false,
    char const* denoiseImage = nullptr)
{
    Figures f;
    updatekit::World w;
    sdk::Node camera = w.camera();
    camera[String("resolution")].set(hv::math::Vec2d {{double(width), double(height)}});
    buildBox(w);
    sdk::Node const settings = w.s.settings(true);
    sdk::Node const beauty = w.make("beautyPass", "beauty");
    settings[String("beautyPass")].set(beauty);
    settings[String("threads")].set(long(threads));
    beauty[String("saveImage")].set(-1l);
    beauty[String("targetNoise")].set(0l);
    beauty[String("samplesLimit")].set(double(spp) / 1000.0);
    settings[String("useGpu")].set(gpu);
    if (denoiseImage) beauty[String("denoiseImage")].setString(String(denoiseImage));
    // As a render start does: the render scene, its instance records (the emitter records that light
    // samples choose from) and its space partition.
    if (!w.render.prepareRender(1, true) || !w.render.buildSceneInstances(UpdateFlags(), nullptr)) return f;
    w.render.spacePartition.build(w.render);
    darkSky(w.render);
    std::unique_ptr<SolverOld> solver(createZiziroSolver(false, settings, beauty));
    if (!solver || !solver->isZiziro()) return f;
    auto& adapter = static_cast<ZiziroCpuDummy&>(*solver);
    if (gpu && !adapter.solver->openVulkanForTest(0, 0, 0)) return f;
    Sink sink;
    adapter.subscribe(&sink);
    adapter.start(&w.render, 1);
    if (!adapter.waitFinished(std::chrono::hours(1)) || adapter.failed) return f;
    ZSolver& s = *adapter.solver;
    if (gpu && !s.gpuAccumulation) return f;
    s.pullGpuImages(); // the GPU's sums, for the check that the box is lit
    Vector2d<uint32_t, true> const& counts = s.renderImage.sampleCounts;
    double samples = double(width) * height; // the navigation's one sample per pixel
    double y = 0.0;
    for (uint64_t i = 0; i < counts.elementCount(); ++i) {
        samples += counts.data[i];
        y += s.accumulation.data[i].y;
    }
    f.samples = samples;
    f.meanY = y / samples;
    f.seconds = adapter.renderTimer.seconds();
    countRays(s, f);
    f.cycles = s.cycleTiming;
    f.preparedBytes = s.preparedBytes;
    f.ok = true;
    adapter.unsubscribe(&sink);
    return f;
}

// The integrator alone on n threads at spp samples per pixel (a multiple of 8), width x height.
Figures rawRender(uint32_t threads, uint32_t spp, uint32_t width, uint32_t height)
{
    Figures f;
    renderrig::Rig rig(width, height, 0.73);
    buildBox(rig.w);
    sdk::Node const settings = rig.w.s.settings(true);
    sdk::Node const beauty = rig.w.make("beautyPass", "beauty");
    rig.buildInstances = true;
    if (!rig.prepare(threads, 0.0, spp)) return f;
    darkSky(rig.w.render);
    ZSolver& s = *rig.solver;
    s.engineSettings.read(beauty, settings); // the engine's bounce limits
    uint64_t const emitters = rig.w.render.lights.sampled.size;
    s.lightPickWeight = emitters == 0 ? 0.0f : float(1.0 / double(emitters));
    s.sampleLights = emitters != 0;
    auto const start = std::chrono::steady_clock::now();
    rig.render();
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.samples = double(width) * height * spp;
    countRays(s, f);
    f.ok = true;
    return f;
}

double g_engineAtOne = 0.0; // engine samples per second on one thread

void report(benchmark::State& state, Figures const& e, uint32_t threads)
{
    double const rate = e.samples / e.seconds;
    state.counters["samples/s"] = rate;
    state.counters["rays/s"] = double(e.rays) / e.seconds;
    state.counters["shadow rays/s"] = double(e.shadowRays) / e.seconds;
    state.counters["mean Y"] = e.meanY;
    if (e.cycles.cycles != 0) {
        state.counters["cycles"] = e.cycles.cycles;
        state.counters["control ms/cycle"] = 1e-6 * double(e.cycles.controlNanoseconds) / e.cycles.cycles;
        state.counters["cycle ms"] = 1e-6 * double(e.cycles.cycleNanoseconds) / e.cycles.cycles;
    }
    if (threads == 1) g_engineAtOne = rate;
    if (g_engineAtOne > 0.0) state.counters["efficiency"] = rate / (threads * g_engineAtOne);
}

// Engine against the integrator alone, 1920 x 1080, 32 samples per pixel.
void BM_BoxEngineAgainstIntegrator(benchmark::State& state)
{
    uint32_t const threads = uint32_t(state.range(0));
    Figures e, r;
    for (auto _ : state) {
        e = engineRender(threads, 32, kW, kH);
        r = rawRender(threads, 32, kW, kH);
        if (!e.ok || !r.ok) {
            state.SkipWithError("the box could not be rendered");
            return;
        }
        if (!(e.meanY > 0.0)) {
            state.SkipWithError("the box is not lit");
            return;
        }
        state.SetIterationTime(e.seconds);
    }
    report(state, e, 0);
    double const raw = r.samples / r.seconds;
    state.counters["raw samples/s"] = raw;
    state.counters["raw rays/s"] = double(r.rays) / r.seconds;
    state.counters["engine / raw"] = (e.samples / e.seconds) / raw;
}

// Parallel efficiency of the engine, 960 x 540 (the single thread's run stays short), 8 samples per
// pixel.
void BM_BoxEngineThreads(benchmark::State& state)
{
    uint32_t const threads = uint32_t(state.range(0));
    Figures e;
    for (auto _ : state) {
        e = engineRender(threads, 8, kW / 2, kH / 2);
        if (!e.ok) {
            state.SkipWithError("the box could not be rendered");
            return;
        }
        state.SetIterationTime(e.seconds);
    }
    report(state, e, threads);
}

// The engine's GPU path beside its processor path, 960 x 540, 8 samples per pixel, on lavapipe
// (run with VK_DRIVER_FILES naming its driver). Lavapipe is a processor device sharing the cores
// with the render threads: the figure is the protocol's overhead, not a GPU's speed.
void BM_BoxEngineGpuPath(benchmark::State& state)
{
    uint32_t const threads = uint32_t(state.range(0));
    Figures g, c;
    for (auto _ : state) {
        c = engineRender(threads, 8, kW / 2, kH / 2, false);
        g = engineRender(threads, 8, kW / 2, kH / 2, true);
        if (!c.ok || !g.ok) {
            state.SkipWithError("the box could not be rendered (no lavapipe for the GPU path?)");
            return;
        }
        state.SetIterationTime(g.seconds);
    }
    report(state, g, 0);
    state.counters["cpu samples/s"] = c.samples / c.seconds;
    state.counters["gpu / cpu"] = (g.samples / g.seconds) / (c.samples / c.seconds);
    state.counters["cpu mean Y"] = c.meanY;
}

// The memory of a 3840 x 2160 render (one sample per pixel, 4 threads) with the default beauty pass
// (0) and with one denoised at its end (1, which keeps the denoiser's guides): the process's peak
// resident size over the render, less its size before, per pixel ("peak B/px"), and the bytes of the
// per-pixel buffers the preparation counts ("buffers B/px"). Goal: at most 200 bytes a pixel. See
// the table in docs/architecture.md.
void BM_RenderMemory4K(benchmark::State& state)
{
    constexpr uint32_t w = 3840, h = 2160;
    bool const denoised = state.range(0) != 0;
    state.SetLabel(denoised ? "denoised at the end" : "default pass");
    Figures e;
    double before = 0.0, peak = 0.0;
    for (auto _ : state) {
        before = bench::residentMegabytes();
        bench::resetPeak();
        e = engineRender(4, 1, w, h, false, denoised ? "atEnd" : nullptr);
        peak = bench::peakMegabytes();
        if (!e.ok) {
            state.SkipWithError("the box could not be rendered");
            return;
        }
        state.SetIterationTime(e.seconds);
    }
    double const pixels = double(w) * h;
    state.counters["peak MB"] = peak - before;
    state.counters["peak B/px"] = (peak - before) * 1048576.0 / pixels;
    state.counters["buffers B/px"] = double(e.preparedBytes) / pixels;
}

int const kAllThreads = bench::allowedCores();

BENCHMARK(BM_BoxEngineAgainstIntegrator)
    ->Arg(kAllThreads)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_BoxEngineGpuPath)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RenderMemory4K)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BoxEngineThreads)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int n : {1, 2, 4, 8})
            if (n < kAllThreads) b->Arg(n);
        b->Arg(kAllThreads);
    })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
