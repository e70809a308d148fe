// The engine facade without a render: lifecycle, observer list, state queries, stop and resume.
#include <gtest/gtest.h>

#include <atomic>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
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

TEST(EngineFacade, ThousandEnginesAreCreatedAndDestroyed)
{
    runWithWatchdog(120, [] {
        CountingObserver observer;
        for (int i = 0; i < 1000; ++i) {
            sdk::Engine engine;
            ASSERT_TRUE(engine.subscribe(&observer));
            ASSERT_TRUE(engine.stopped());
        }
        // Teardown notifies nobody.
        EXPECT_EQ(observer.stopped.load(), 0);
        EXPECT_EQ(observer.any.load(), 0);
    });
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

TEST(EngineFacade, VersionTexts)
{
    EXPECT_STREQ(sdk::Engine::version().toString(false).c_str(), "26.4.0");
    EXPECT_STREQ(sdk::Engine::version().toString(true).c_str(), "26.4.0.0");
    EXPECT_EQ(sdk::Engine::buildDate(), sdk::Engine::buildDate());
}

} // namespace
