#pragma once
// A small render through the path tracer's render threads: an SDK scene made in code (camera, default
// material, optional shapes) brought into a render scene, a solver with its sampler tables, spectral
// table, accumulation image and pixel source, and a pool whose job is Thread::renderLoop. The solver's
// main loop is not used: every pass sets the uniform-production phase over all pixels, restarts the
// cursor and runs one cycle of the pool.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "UpdateSceneKit.h"
#include "didod/core/camera/Camera.h"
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

    // A shape node under its own transform at the given world position.
    sdk::Node shape(const char* kind, const char* name, float3 at)
    {
        sdk::Node n = w.make(kind, name);
        sdk::Node x = w.place(n);
        x[String("steps")][0ul][String("xform")].set(hv::math::Mat4d {
            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, double(at.x), double(at.y), double(at.z), 1}});
        return n;
    }

    // Brings the scene in, builds the solver for a uniform sky of the given intensity and starts the pool.
    bool prepare(uint32_t threads, double skyIntensity, uint32_t targetSamples)
    {
        if (!w.render.prepareRender(1, true)) return false;
        if (!w.render.camera) return false;
        w.render.spacePartition.build(w.render);
        solver = std::make_unique<Solver>(false, w.s.settings(true), sdk::Node());
        Solver& s = *solver;
        s.scene = &w.render;
        s.renderCamera = w.render.camera;
        s.spacePartition = &w.render.spacePartition;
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
        src.activeThreads = pool.numThreads();
        for (uint32_t i = 0; i < pool.numThreads(); ++i) {
            Thread& t = pool.threads[i];
            if (!t.createPathSlots() || !t.width.set(width)) return false;
            t.solver = &s;
            t.begin = t.end = 0;
        }
        return true;
    }

    // Runs passes until every pixel has its target (8 samples per pixel and pass).
    void render()
    {
        Solver& s = *solver;
        auto& pool = s.renderThreadPool;
        uint32_t const passes = (s.pixelSource.target + 7) / 8;
        for (uint32_t p = 0; p < passes; ++p) {
            s.workCursor = 0;
            if (p == 0) {
                pool.runAll([&s](Thread& t) { Thread::renderLoop(s, t); });
            } else {
                ASSERT_TRUE(pool.dispatch());
            }
            pool.wait();
        }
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
