#pragma once
// The path tracer driven as render control drives it, on small render scenes made by the scene
// update: a camera of 32 x 32 pixels (or another size), a beauty pass, the adapter made through the
// factory hook, an observer that records what it is told, and a render job that adds known values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "didod/core/base/Atomics.h"
#include "didod/core/camera/Camera.h"
#include "didod/core/observer/DidodObserver.h"
#include "didod/core/control/SolverFactory.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/scene/EnvironmentGathering.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_core/Watchdog.h"
#include "hv_core/math/Constants.h"

namespace enginetest {

namespace sdk = hv::didod_sdk;
using hv::String;
using namespace hv::didod::ziziro::cpu;
using hv::didod::float3;

// What the test job adds per pixel and cycle: one sample of this luminance and colour (per live
// light, the light's share) and of the denoiser guides. The sample of count c of a pixel goes to subpixel (c & 1, (c >> 1) & 1)
// and to luminance buffer c & 7.
struct JobValues {
    std::atomic<float> luminance {1.0f};
    float3 colour {0.25f, 0.5f, 1.0f};
    std::atomic<int> cycles {0};
    std::atomic<int> stallMicroseconds {0}; // per cycle, so that requests meet running cycles
    std::function<void(int cycle)> onCycle; // called by worker 0 after its share of each cycle
};
inline JobValues& job()
{
    static JobValues v;
    return v;
}

// Adds the denoiser guides of one sample to its cell, as the integrator does: albedo 0.5, normal +z.
inline void addGuides(Qsi& image, uint64_t cell)
{
    if (image.albedoSum.elementCount() <= cell || image.normalSum.elementCount() <= cell) return;
    auto add = [](hv::didod::half& h, float v) {
        uint16_t const bits = hv::didod::relaxedLoad(h.bits);
        hv::didod::relaxedStore(h.bits, hv::didod::floatToHalfBits(hv::didod::halfBitsToFloat(bits) + v));
    };
    hv::didod::half3& a = image.albedoSum.data[cell];
    hv::didod::half3& n = image.normalSum.data[cell];
    add(a.x, 0.5f);
    add(a.y, 0.5f);
    add(a.z, 0.5f);
    add(n.z, 1.0f);
}

inline void testRenderJob(Solver& s, Thread& t)
{
    do {
        uint32_t const W = s.accumulation.width, H = s.accumulation.height;
        uint32_t const n = W * H;
        uint32_t const cells = 2 * W;
        float const lum = job().luminance.load();
        float3 const col = job().colour;
        for (;;) {
            uint32_t const first = __atomic_fetch_add(&s.workCursor, 64u, __ATOMIC_SEQ_CST);
            if (first >= n) break;
            uint32_t const last = std::min(first + 64u, n);
            for (uint32_t p = first; p < last; ++p) {
                uint32_t const x = p % W, y = p / W;
                uint32_t& count = s.renderImage.sampleCounts.data[p];
                uint32_t const c = hv::didod::relaxedLoad(count);
                uint64_t const cell = uint64_t(2 * y + ((c >> 1) & 1)) * cells + 2 * x + (c & 1);
                if (s.liveLightImages.empty()) {
                    hv::didod::relaxedAccumulate(s.illuminanceImages[c & 7].data[p], lum);
                    hv::didod::relaxedAccumulate(s.cellIlluminance.data[cell], lum);
                    float3& a = s.accumulation.data[p];
                    hv::didod::relaxedAccumulate(a.x, col.x);
                    hv::didod::relaxedAccumulate(a.y, col.y);
                    hv::didod::relaxedAccumulate(a.z, col.z);
                } else {
                    float const share = 1.0f / float(s.liveLightImages.size);
                    for (LiveLightImages& light : s.liveLightImages) {
                        hv::didod::relaxedAccumulate(light.luminance.data[cell], lum * share);
                        float3& a = light.color.data[p];
                        hv::didod::relaxedAccumulate(a.x, col.x * share);
                        hv::didod::relaxedAccumulate(a.y, col.y * share);
                        hv::didod::relaxedAccumulate(a.z, col.z * share);
                    }
                }
                addGuides(s.renderImage, cell);
                hv::didod::relaxedStore(count, c + 1);
            }
        }
        if (t.index == 0) {
            int const cycle = job().cycles.fetch_add(1) + 1;
            if (job().onCycle) job().onCycle(cycle);
            if (int const us = job().stallMicroseconds.load())
                std::this_thread::sleep_for(std::chrono::microseconds(us));
        }
    } while (t.waitForWork());
}

struct Event {
    std::string kind; // start, end, image, progress, stop, abort, error, status
    std::string name; // pass or picture name, or the text of an error
    float progress = 0.0f;
    long benchmark = 0;
    int targetNoise = 0;
};

struct Recorder : hv::didod::DidodObserver {
    std::mutex m;
    std::vector<Event> events;
    std::vector<sdk::Region> regions; // of the images, in order
    std::function<void(std::string const&)> onImageHook;

    void add(Event e)
    {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(std::move(e));
    }
    std::vector<Event> snapshot()
    {
        std::lock_guard<std::mutex> lock(m);
        return events;
    }
    std::vector<std::string> images()
    {
        std::vector<std::string> out;
        for (Event const& e : snapshot())
            if (e.kind == "image") out.push_back(e.name);
        return out;
    }
    std::vector<float> progressValues()
    {
        std::vector<float> out;
        for (Event const& e : snapshot())
            if (e.kind == "progress") out.push_back(e.progress);
        return out;
    }
    int count(char const* kind)
    {
        int n = 0;
        for (Event const& e : snapshot()) n += e.kind == kind;
        return n;
    }
    void onStart(String p) override { add({"start", p.c_str()}); }
    void onError(String, String t) override { add({"error", t.c_str()}); }
    void onProgress(String, sdk::Progress p) override
    {
        add({"progress", "", float(p.progress()), long(p.benchmark()), int(p.targetNoise())});
    }
    void onImage(String name, sdk::Image image) override
    {
        sdk::Region const r = image.region();
        add({"image", name.c_str(), 0.0f, long(r.width) * 1000 + long(r.x), int(image.width())});
        {
            std::lock_guard<std::mutex> lock(m);
            regions.push_back(r);
        }
        if (onImageHook) onImageHook(name.c_str());
    }
    void onStopRequest(String p) override { add({"stop", p.c_str()}); }
    void onAbortRequest(String p) override { add({"abort", p.c_str()}); }
    void onEnd(String p) override { add({"end", p.c_str()}); }
};

// Every environment slot of the render scene a white colour dome of the given intensity.
inline void setUniformSky(hv::didod::Scene& scene, float intensity)
{
    for (unsigned r = 0; r < hv::didod::EnvironmentSet::kSlots; ++r) {
        auto& dome = scene.environment.slots[r].colorEnv;
        dome.color = {1.0f, 1.0f, 1.0f};
        dome.intensity = intensity;
        scene.environment.current[r] = &dome;
    }
}

// The point of the plane z = planeZ that pixel (x, y) of the camera sees through the lens centre.
inline hv::didod::double3 planePointOf(hv::didod::Camera const& cam, uint32_t x, uint32_t y, double planeZ)
{
    hv::didod::double3 const p = cam.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
    float3 const eye = cam.position();
    hv::didod::double3 const d {eye.x - p.x, eye.y - p.y, eye.z - p.z};
    double const t = (planeZ - eye.z) / d.z;
    return {eye.x + t * d.x, eye.y + t * d.y, eye.z + t * d.z};
}

// The least and the largest normalised luminance (sum of y-bar_k x radiance_k) of a spectral radiance
// over the solver's first `sets` wavelength sets: every sample of a pixel sees one of them.
using WavelengthSetRadiance = std::function<void(
    float radiance[8], hv::didod::SpectralConversion::VectorizedData::Sample const* set)>;
inline void luminanceRange(
    Solver const& s, uint32_t sets, WavelengthSetRadiance const& radiance, double& lo, double& hi)
{
    lo = 1e300;
    hi = -1e300;
    for (uint32_t j = 0; j < sets; ++j) {
        float r[8] = {};
        radiance(r, &s.spectralSamples.data[j]);
        double y = 0.0;
        for (int k = 0; k < 8; ++k) y += double(s.spectralSamples.data[j].colorMatchingY[k]) * r[k];
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
}

// The same for a colour dome.
inline void domeLuminanceRange(
    Solver const& s, hv::didod::ColorDome const& dome, uint32_t sets, double& lo, double& hi)
{
    luminanceRange(
        s, sets,
        [&](float* r, auto const* set) {
            dome.radiance(r, set, 0, {0.0, 0.0, 1.0}, {});
        },
        lo, hi);
}

// The picture value (mean Y x the exposure) of pixel (x, y); 0 without samples.
inline double pictureY(Solver& s, uint32_t x, uint32_t y)
{
    uint32_t const k = s.renderImage.sampleCounts(x, y);
    return k ? double(s.accumulation(x, y).y) / k * double(s.cameraExposure()) : 0.0;
}

// L pi / (4 N^2) x ISO / 100 / shutter per unit of the sky's normalised luminance, from the camera.
inline double skyFactor(Solver& s)
{
    hv::didod::Camera const& camera = *s.renderCamera;
    double const n = camera.fStop();
    double const exposure = double(camera.iso()) / 100.0 / (1.0 / double(camera.exposureTime()));
    return 683.0 * hv::math::kPi / (4.0 * n * n) * exposure;
}

// A render scene with a camera and a beauty pass "beauty" rendered by the path tracer.
struct Engine {
    updatekit::World world;
    sdk::Node camera;
    sdk::Node beauty;
    sdk::Node settings;
    std::unique_ptr<hv::didod::SolverOld> solverOld;
    Recorder recorder;

    explicit Engine(double width = 32, double height = 32)
    {
        job().cycles = 0;
        job().onCycle = nullptr;
        job().stallMicroseconds = 0;
        job().luminance = 1.0f;
        camera = world.camera();
        camera[String("resolution")].set(hv::math::Vec2d {{width, height}});
        settings = world.s.settings(true);
        beauty = world.make("beautyPass", "beauty");
        settings[String("beautyPass")].set(beauty);
        settings[String("threads")].set(2l);
        beauty[String("saveImage")].set(-1l);
        beauty[String("samplesLimit")].set(0.024); // 24 samples per pixel
    }
    ~Engine()
    {
        if (solverOld && started) {
            solverOld->abortRequest();
            solverOld->waitFinished(std::chrono::seconds(30));
        }
        solverOld.reset();
    }
    sdk::Node extraPass(char const* kind, char const* name)
    {
        sdk::Node n = world.make(kind, name);
        settings[String("extraPasses")].appendElement().set(n);
        return n;
    }
    // Updates the render scene and makes the adapter through the factory hook, with the test job.
    ZiziroCpuDummy& create(bool interactive = false)
    {
        EXPECT_TRUE(world.update());
        solverOld.reset(hv::didod::createZiziroSolver(interactive, settings, beauty));
        EXPECT_TRUE(solverOld && solverOld->isZiziro());
        auto& a = static_cast<ZiziroCpuDummy&>(*solverOld);
        a.solver->renderJob = testRenderJob;
        a.subscribe(&recorder);
        return a;
    }
    // Brings the scene in under a uniform white sky of the given intensity and renders it with the
    // integrator's render job through the adapter's main loop, to its end.
    void renderUnderSky(double intensity)
    {
        ASSERT_TRUE(world.render.prepareRender(1, true));
        world.render.spacePartition.build(world.render);
        setUniformSky(world.render, float(intensity));
        solverOld.reset(hv::didod::createZiziroSolver(false, settings, beauty));
        ZiziroCpuDummy& a = adapter();
        a.subscribe(&recorder);
        ASSERT_EQ(a.solver->renderJob, &Thread::renderLoop);
        a.solver->claimHook = claimHook;
        start();
        ASSERT_TRUE(waitToTheEnd());
        EXPECT_FALSE(a.failed);
    }
    // The render threads' claim hook of renderUnderSky's solver.
    void (*claimHook)(Solver&, Thread&) = nullptr;
    ZiziroCpuDummy& adapter() { return static_cast<ZiziroCpuDummy&>(*solverOld); }
    Solver& solver() { return *adapter().solver; }
    void start()
    {
        started = true;
        adapter().start(&world.render, 1);
    }
    bool started = false;
    // Until the render has finished and its control thread has ended (observers hear of the end
    // before `finished` is set).
    bool wait(int seconds = 60)
    {
        if (!adapter().waitFinished(std::chrono::seconds(seconds))) return false;
        if (adapter().solverThread.joinable()) adapter().solverThread.join();
        return true;
    }
    // For bodies under the watchdog, which tells a hang from a slow or checked build: no wall-clock
    // limit, since a render's length depends on the machine.
    bool waitToTheEnd() { return wait(24 * 3600); }
};

} // namespace enginetest
