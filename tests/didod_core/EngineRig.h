#pragma once
// An engine over a small scene (a camera rig and a beauty pass) with the test solver factories,
// and an observer that records the engine's events as lines.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "didod/core/control/Didod.h"
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/control/EngineObserver.h"
#include "tests/didod_core/RenderControlFixture.h"
#include "tests/didod_core/UpdateSceneKit.h"

namespace enginerig {

namespace sdk = hv::didod_sdk;
using hv::String;

inline sdk::impl::Engine* implOf(const sdk::Engine& e) { return static_cast<sdk::impl::Engine*>(e.impl()); }

// Engine events as lines: "loaded", "unloading", "starting", "render <pass>", "error <pass>:<text>",
// "stopping <pass>", "stopped <pass>".
struct EventLog : sdk::EngineObserver {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::move(s));
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    int count(const std::string& line)
    {
        int n = 0;
        for (const auto& l : get()) n += l == line;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }
    void onSceneLoaded(sdk::Scene) override { add("loaded"); }
    void onSceneUnloading(sdk::Scene) override { add("unloading"); }
    void onEngineStarting() override { add("starting"); }
    void onRenderStart(String p) override { add("render " + std::string(p.c_str())); }
    void onError(String p, String t) override { add("error " + std::string(p.c_str()) + ":" + t.c_str()); }
    void onStopping(String p) override { add("stopping " + std::string(p.c_str())); }
    void onStopped(String p) override { add("stopped " + std::string(p.c_str())); }
};

// The engine's scene is built beside it (a camera rig, the test pass kinds) and loaded as an object.
struct Rig {
    rcfixture::TestFactories factories;
    updatekit::World world;
    EventLog log; // before the engine: the engine (and its solver threads) goes first
    sdk::Engine engine;
    explicit Rig(const char* solver = "ziziro")
    {
        EXPECT_TRUE(world.s.parseDefs(String(rcfixture::kPassKinds)));
        world.camera();
        EXPECT_TRUE(engine.loadScene(world.s));
        addPass("beautyPass", "beauty", solver);
        engine.subscribe(&log);
    }
    sdk::impl::Engine* impl() const { return implOf(engine); }
    sdk::Node addPass(const char* kind, const char* name, const char* solver = "ziziro")
    {
        sdk::Scene s = engine.scene();
        sdk::Node settings = s.settings(true);
        sdk::Node n = s.createNode(String(kind), String(name), String());
        n.input(String("solver")).set(solver);
        if (settings.input(String("beautyPass")).asNode(false, nullptr).isNullHandle())
            settings.input(String("beautyPass")).set(n);
        else
            settings.input(String("extraPasses")).appendElement().set(n);
        return n;
    }
    testsolvers::TestSolver* solver(unsigned i) const
    {
        return static_cast<testsolvers::TestSolver*>(impl()->renderFront()->solverList().at(i));
    }
    // Starts the render and waits until its solver's run has begun (the solver has taken its
    // camera then). A start on an unchanged scene keeps the last start's solver: its count
    // starts again at 0.
    void startRender()
    {
        if (!impl()->renderFront()->solverList().empty()) solver(0)->starts.store(0);
        ASSERT_TRUE(engine.start());
        for (int i = 0; i < 4000 && solver(0)->starts.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An interactive render of the scene; the render works from a copy (the core scene).
    void startInteractive()
    {
        engine.enableInteractiveMode();
        startRender();
    }
    sdk::Scene core() const { return impl()->renderScene()->sdkScene; }
    // The recorded changes (kinds), under the engine's lock of them.
    std::vector<int> recordKinds() const
    {
        std::lock_guard<std::mutex> lock(impl()->pendingMutex);
        std::vector<int> out;
        for (const auto& r : impl()->changes) out.push_back(r.kind);
        return out;
    }
};

// Holds the scene inside an event group, so the apply step leaves the records alone.
struct HoldApply {
    sdk::Scene scene;
    explicit HoldApply(sdk::Scene s) : scene(s) { scene.pushEventGroup(); }
    ~HoldApply() { scene.popEventGroup(); }
    HoldApply(const HoldApply&) = delete;
    HoldApply& operator=(const HoldApply&) = delete;
};

} // namespace enginerig
