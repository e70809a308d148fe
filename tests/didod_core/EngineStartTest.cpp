// Loading scenes into the engine and starting renders: the events in order, the messages of
// every failure, the carried-over marker type and "usdzTempDir", and callbacks into the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "didod/core/control/Didod.h"
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/scene/Scene.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/RenderControlFixture.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_core/Watchdog.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;

// Records engine events as lines ("stopped <pass>", "starting", ...).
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

// An engine whose scene (built beside it, then loaded) holds a camera rig and one beauty pass.
struct Rig {
    rcfixture::TestFactories factories;
    updatekit::World world;
    sdk::Engine engine;
    EventLog log;
    Rig()
    {
        EXPECT_TRUE(world.s.parseDefs(String(rcfixture::kPassKinds)));
        world.camera();
        EXPECT_TRUE(engine.loadScene(world.s));
        addPass("beautyPass", "beauty");
        engine.subscribe(&log);
    }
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
};

TEST(EngineStart, AStartRunsTheTestSolverAndStopEndsIt)
{
    runWithWatchdog(60, [] {
        LogCapture capture;
        Rig rig;
        const bool ok = rig.engine.start();
        for (auto& l : capture.lines()) printf("LOG %s\n", l.c_str());
        ASSERT_TRUE(ok);
        EXPECT_TRUE(rig.engine.running());
        EXPECT_TRUE(rig.engine.stop(true, false));
        EXPECT_TRUE(rig.engine.stopped());
        for (auto& l : rig.log.get()) printf("EV %s\n", l.c_str());
    });
}

} // namespace
