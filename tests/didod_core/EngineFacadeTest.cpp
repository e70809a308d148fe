// The engine facade without a render: lifecycle, observer list, state queries, stop and resume.
#include <gtest/gtest.h>

#include <atomic>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "tests/didod_core/EngineRig.h"
#include "tests/didod_core/Watchdog.h"

namespace {

namespace sdk = hv::didod_sdk;

struct CountingObserver : sdk::EngineObserver {
    std::atomic<int> stopped {0}, any {0};
    void onStopped(hv::String) override { ++stopped; }
    void onSceneLoaded(sdk::Scene) override { ++any; }
    void onSceneUnloading(sdk::Scene) override { ++any; }
    void onEngineStarting() override { ++any; }
    void onIdle() override { ++any; }
};

// A scene observer that others subscribed to the engine's scene.
struct Bystander : sdk::SceneObserver { };

TEST(EngineFacade, ThousandEnginesAreCreatedAndDestroyed)
{
    runWithWatchdog(120, [] {
        CountingObserver observer;
        Bystander bystander;
        for (int i = 0; i < 1000; ++i) {
            sdk::Scene scene;
            {
                sdk::Engine engine;
                ASSERT_TRUE(engine.subscribe(&observer));
                ASSERT_TRUE(engine.stopped());
                scene = engine.scene();
                ASSERT_TRUE(scene.subscribe(&bystander));
            }
            // Every observer of the scene was removed, the bystander too.
            ASSERT_FALSE(scene.unsubscribe(&bystander));
        }
        // Teardown notifies nobody.
        EXPECT_EQ(observer.stopped.load(), 0);
        EXPECT_EQ(observer.any.load(), 0);
    });
}

TEST(EngineFacade, InteractiveStopsWithoutARenderStillReportTheStop)
{
    sdk::Engine engine;
    CountingObserver observer;
    engine.subscribe(&observer);
    engine.enableInteractiveMode();
    EXPECT_TRUE(engine.stop(true, false));
    EXPECT_TRUE(engine.abort(true));
    EXPECT_TRUE(engine.pause(true, false));
    EXPECT_EQ(observer.stopped.load(), 3);
}

TEST(EngineFacade, PauseAndStopDuringARender)
{
    runWithWatchdog(60, [] {
        enginerig::Rig rig;
        ASSERT_TRUE(rig.engine.start());
        EXPECT_TRUE(rig.engine.running());
        EXPECT_FALSE(rig.engine.paused());
        rig.engine.pause(true, false);
        EXPECT_TRUE(rig.engine.running());
        EXPECT_TRUE(rig.engine.paused());
        EXPECT_TRUE(rig.engine.stopped());
        ASSERT_TRUE(rig.engine.start());
        rig.solver(0)->endsOnStop = false; // keeps rendering after the stop request
        rig.engine.stop(false, false);
        EXPECT_FALSE(rig.engine.running());
        EXPECT_FALSE(rig.engine.paused());
        for (int i = 0; i < 5000 && !rig.engine.stopping(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(rig.engine.stopping());
        EXPECT_FALSE(rig.engine.stopped());
        rig.engine.abort(true); // ends the solver
        EXPECT_TRUE(rig.engine.stopped());
        EXPECT_FALSE(rig.engine.failed());
    });
}

TEST(EngineFacade, SubscribingToAnotherSceneLeavesTheEnginesScene)
{
    sdk::Engine engine;
    const sdk::Scene own = engine.scene();
    sdk::Scene other;
    EXPECT_TRUE(engine.subscribeTo(other));
    EXPECT_FALSE(engine.subscribeTo(other));
    EXPECT_EQ(engine.scene(), own);
    EXPECT_TRUE(engine.unsubscribeFrom(other));
    EXPECT_FALSE(engine.unsubscribeFrom(other));
    EXPECT_EQ(engine.scene(), own);
}

TEST(EngineFacade, RequestsWithoutARenderAnswerAtOnce)
{
    runWithWatchdog(30, [] {
        sdk::Engine engine;
        CountingObserver observer;
        engine.subscribe(&observer);
        EXPECT_TRUE(engine.stop(true, false));
        EXPECT_TRUE(engine.abort(true));
        EXPECT_TRUE(engine.pause(true, false));
        EXPECT_TRUE(engine.stopped());
        EXPECT_FALSE(engine.running());
        EXPECT_TRUE(engine.paused());
        EXPECT_EQ(observer.stopped.load(), 0); // not interactive
        EXPECT_TRUE(engine.resume());
        EXPECT_FALSE(engine.resume());
        EXPECT_FALSE(engine.paused());
        EXPECT_FALSE(engine.failed());
    });
}

} // namespace
