#pragma once
// A small render through the path tracer's render threads: an SDK scene made in code (camera, default
// material, optional shapes) brought into a render scene, a solver with its sampler tables, spectral
// table, accumulation image and pixel source, and a pool whose job is Thread::renderLoop. The solver's
// main loop is not used: every pass sets the uniform-production phase over all pixels, restarts the
// cursor and runs one cycle of the pool.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "tests/didod_core/UpdateSceneKit.h"
#include "didod/core/camera/Camera.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace renderrig {

namespace sdk = hv::didod_sdk;
using hv::String;
using hv::didod::float3;
using hv::didod::ziziro::cpu::Solver;
using hv::didod::ziziro::cpu::Thread;

struct Rig {
    updatekit::World w;
    sdk::Node camera;
    sdk::Node material;
    std::unique_ptr<Solver> solver;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> alive;
    hv::didod::Vector<uint32_t, true> numSamples;

    // The camera (resolution width x height) and a Lambert default material of grey reflectance rho.
    Rig(uint32_t w_, uint32_t h_, double rho) : width(w_), height(h_)
    {
        camera = w.camera();
        camera[String("resolution")].set(hv::math::Vec2d {{double(width), double(height)}});
        material = w.make("lambert", "grey");
        material[String("reflectance")].set(hv::math::Rgbad {rho, rho, rho, 1.0});
        sdk::Input d = w.s.settings(true)[String("defaultMaterial")];
        d = material;
    }

    // A shape node under its own transform at the given world position (with its own material, or the
    // default one).
    sdk::Node shape(const char* kind, const char* name, float3 at, sdk::Node ownMaterial = sdk::Node())
    {
        sdk::Node n = w.make(kind, name);
        sdk::Node x = w.place(n);
        if (!ownMaterial.isNullHandle()) {
            sdk::Input m = x[String("material")];
            m = ownMaterial;
        }
        x[String("steps")][0ul][String("xform")].set(hv::math::Mat4d {
            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, double(at.x), double(at.y), double(at.z), 1}});
        return n;
    }

    // Clip planes given as (point, normal, camera-only) rows, set on the render scene before prepare's
    // build.
    struct Clip {
        float3 point, normal;
        bool cameraOnly;
    };
    std::vector<Clip> clips;
    // Whether prepare builds the render scene's instance records (emitter records, live-light groups)
    // as a render start does.
    bool buildInstances = false;
    // Called on the render scene after it is brought in and before its space partition is built.
    std::function<void(hv::didod::Scene&)> beforeBuild;

    // The x component of the view through film position (fx, fy): from its sensor point (behind the
    // lens) through the lens centre.
    double viewX(float fx, float fy) const
    {
        hv::didod::double3 const p = solver->renderCamera->pixelToWorld({fx, fy});
        return double(solver->renderCamera->position().x) - p.x;
    }

    // The scale the solver's main loop derives from the camera, computed here from the camera's values:
    // 683 x aperture area / (region fraction x film area), which turns the recorded values into
    // sensor-plane illuminance.
    static float exposureScaleOf(hv::didod::Camera const& c)
    {
        float const area = float(double(c.sensor.regionFraction) * c.filmArea());
        hv::didod::Diaphragm const* d = c.diaphragm();
        return d && area > 0.0f ? float(683.0 * d->apertureArea / area) : 0.0f;
    }

    // Brings the scene in, builds the solver for a uniform sky of the given intensity and starts the pool.
    bool prepare(uint32_t threads, double skyIntensity, uint32_t targetSamples)
    {
        if (!w.render.prepareRender(1, true)) return false;
        if (!w.render.camera) return false;
        if (buildInstances && !w.render.buildSceneInstances(hv::didod::UpdateFlags(), nullptr)) return false;
        if (beforeBuild) beforeBuild(w.render);
        if (!clips.empty()) {
            if (!w.render.clipPlanes.allocate(clips.size())) return false;
            for (size_t i = 0; i < clips.size(); ++i) {
                hv::didod::ClipPlaneRecord& r = w.render.clipPlanes[i];
                r.flags = clips[i].cameraOnly ? 1 : 0;
                float3 const q = clips[i].point, n = clips[i].normal;
                r.point[0] = q.x, r.point[1] = q.y, r.point[2] = q.z;
                r.normal[0] = n.x, r.normal[1] = n.y, r.normal[2] = n.z;
            }
            w.render.spacePartition.clipPlanes = &w.render.clipPlanes;
        }
        w.render.spacePartition.build(w.render);
        solver = std::make_unique<Solver>(false, w.s.settings(true), sdk::Node());
        Solver& s = *solver;
        s.scene = &w.render;
        s.renderCamera = w.render.camera;
        s.spacePartition = &w.render.spacePartition;
        std::fill(std::begin(s.exposureScale), std::end(s.exposureScale), exposureScaleOf(*s.renderCamera));
        for (unsigned r = 0; r < hv::didod::EnvironmentSet::kSlots; ++r) {
            auto& dome = w.render.environment.slots[r].colorEnv;
            dome.color = {1.0f, 1.0f, 1.0f};
            dome.intensity = skyIntensity;
            w.render.environment.current[r] = &dome;
        }
        hv::didod::SpectralConversion const conversion(2);
        hv::didod::SpectralConversion::VectorizedData table;
        hv::didod::SpectralConversion::VectorizedData::build(table, conversion.colorMatching, 0);
        s.spectralSamples = std::move(table.samples);
        if (!s.haltonTables.prepare(width, height)) return false;
        s.accumulation.allocate({width, height});
        if (!s.accumulation.data) return false;
        for (uint64_t i = 0; i < uint64_t(width) * height; ++i) s.accumulation.data[i] = {0.0f, 0.0f, 0.0f};
        for (float& u : s.unitWeights) u = 1.0f;
        float3 const axis = s.renderCamera->target() - s.renderCamera->position();
        s.viewDirection = axis * (1.0f / hv::didod::length(axis));
        for (uint8_t& b : s.engineSettings.bounces) b = 250;
        s.samplingGuide.init({width, height}, {0, 0}, {width, height}, 0, true, true, true);
        alive.resize(size_t(width) * height);
        for (uint32_t i = 0; i < alive.size(); ++i) alive[i] = i;
        numSamples.allocate(alive.size());
        for (uint64_t i = 0; i < numSamples.size; ++i) numSamples.data[i] = 0;
        auto& src = s.pixelSource;
        src.phase = 3;
        src.cursor = &s.workCursor;
        src.width = width;
        src.height = height;
        src.alive = alive.data();
        src.aliveCount = uint32_t(alive.size());
        src.numSamples = numSamples.data;
        src.numSamplesStride = width;
        src.numSamplesLength = numSamples.size;
        src.target = targetSamples;
        auto& pool = s.renderThreadPool;
        pool.start(threads, false);
        // The pool pins worker i to processor i. The tests run many processes at once, and each
        // rig's few workers would share the same first processors with every other one (under the
        // checkers and a loaded machine, many times slower); here they may run on any allowed one.
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            for (uint32_t i = 0; i < pool.numThreads(); ++i)
                pthread_setaffinity_np(pool.threads[i].thread.native_handle(), sizeof allowed, &allowed);
        src.activeThreads = pool.numThreads();
        for (uint32_t i = 0; i < pool.numThreads(); ++i) {
            Thread& t = pool.threads[i];
            if (!t.createPathSlots() || !t.width.set(width)) return false;
            t.solver = &s;
            t.begin = t.end = 0;
        }
        return true;
    }

    // Back to no samples: the accumulation image and the sample counts cleared.
    void clear()
    {
        for (uint64_t i = 0; i < solver->accumulation.elementCount(); ++i)
            solver->accumulation.data[i] = {0.0f, 0.0f, 0.0f};
        for (uint64_t i = 0; i < numSamples.size; ++i) numSamples.data[i] = 0;
    }

    // One pass (8 samples per pixel): the first installs the render loop as the pool's job, the
    // others start the pool again; returns when the pass is done.
    void pass()
    {
        Solver& s = *solver;
        auto& pool = s.renderThreadPool;
        s.workCursor = 0;
        if (!started) {
            pool.runAll([&s](Thread& t) { Thread::renderLoop(s, t); });
            started = true;
        } else {
            ASSERT_TRUE(pool.dispatch());
        }
        pool.wait();
    }
    bool started = false;

    // Runs passes until every pixel has its target.
    void render()
    {
        uint32_t const passes = (solver->pixelSource.target + 7) / 8;
        for (uint32_t p = 0; p < passes; ++p) pass();
    }

    // The mean Y of pixel (x, y) over its samples.
    double meanY(uint32_t x, uint32_t y) const
    {
        uint32_t const i = y * width + x;
        return numSamples.data[i] ? double(solver->accumulation.data[i].y) / numSamples.data[i] : 0.0;
    }

    ~Rig()
    {
        if (solver) solver->renderThreadPool.shutdown();
    }
};

} // namespace renderrig
