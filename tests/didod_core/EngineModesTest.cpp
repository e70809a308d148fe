// The interactive-mode and display-transform toggles during and without a render, resume, and
// the pruning of posted images of passes that left the scene.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "tests/didod_core/EngineRig.h"
#include "tests/didod_core/WaitFor.h"
#include "tests/didod_core/Watchdog.h"

namespace {

using namespace enginerig;
using namespace std::chrono_literals;

// Waits until the first solver has been launched (so a request reaches it, not the queue).
void waitForLaunch(Rig& rig)
{
    for (int i = 0; i < 2000 && rig.solver(0)->starts.load() == 0; ++i) std::this_thread::sleep_for(1ms);
}

TEST(EngineModes, TogglingInteractiveModeDuringARenderAbortsItAndLeavesARestart)
{
    for (const bool enable : {true, false}) {
        runWithWatchdog(60, [&] {
            Rig rig;
            if (!enable) rig.engine.enableInteractiveMode();
            ASSERT_TRUE(rig.engine.start());
            waitForLaunch(rig);
            testsolvers::TestSolver* solver = rig.solver(0);
            rig.log.clear();
            if (enable)
                rig.engine.enableInteractiveMode();
            else
                rig.engine.disableInteractiveMode();
            EXPECT_EQ(rig.engine.interactiveModeEnabled(), enable);
            EXPECT_FALSE(rig.engine.paused());
            EXPECT_TRUE(rig.engine.running());
            if (enable) {
                // The apply step carries the restart out in interactive mode.
                for (int i = 0; i < 4000 && solver->starts.load() < 2; ++i) std::this_thread::sleep_for(1ms);
                EXPECT_EQ(solver->starts.load(), 2);
                EXPECT_FALSE(rig.impl()->restartPending.load());
            } else {
                EXPECT_TRUE(rig.impl()->restartPending.load()) << "left for the next interactive run";
            }
            for (int i = 0; i < 2000 && !solver->sawAbort.load(); ++i) std::this_thread::sleep_for(1ms);
            EXPECT_TRUE(solver->sawAbort.load()) << "the render is aborted";
            // onStopped with an empty name only when the mode was on before the toggle.
            EXPECT_EQ(rig.log.count("stopped "), enable ? 0 : 1);
            rig.engine.stop(true, true);
        });
    }
}

TEST(EngineModes, TogglesWithoutARunningRenderOnlyChangeTheMode)
{
    struct Case {
        const char* name;
        bool start, pause;
    };
    for (const Case c : {Case {"no render", false, false}, Case {"paused render", true, true}}) {
        runWithWatchdog(60, [&] {
            Rig rig;
            if (c.start) {
                ASSERT_TRUE(rig.engine.start());
            }
            if (c.pause) rig.engine.pause(true, false);
            // The paused run's last event, its end, comes from its own thread after the pause.
            if (c.start) {
                ASSERT_TRUE(waitFor([&] { return rig.log.count("stopped beauty") >= 1; }, 60s)) << c.name;
            }
            rig.log.clear();
            rig.engine.enableDisplayTransform();
            EXPECT_TRUE(rig.engine.displayTransformEnabled()) << c.name;
            if (c.start) {
                EXPECT_TRUE(rig.solver(0)->displayTransform) << c.name << ": the solvers' flag too";
            }
            rig.engine.enableInteractiveMode();
            EXPECT_TRUE(rig.engine.interactiveModeEnabled()) << c.name;
            rig.engine.disableDisplayTransform();
            EXPECT_FALSE(rig.engine.displayTransformEnabled()) << c.name;
            EXPECT_FALSE(rig.impl()->restartPending.load()) << c.name;
            EXPECT_EQ(rig.engine.paused(), c.pause) << c.name;
            EXPECT_TRUE(rig.log.get().empty()) << c.name;
        });
    }
}

TEST(EngineModes, ResumeRequestsARestartOnlyFromAPause)
{
    runWithWatchdog(60, [] {
        Rig rig;
        EXPECT_FALSE(rig.engine.resume());
        EXPECT_FALSE(rig.impl()->restartPending.load());
        ASSERT_TRUE(rig.engine.start());
        rig.engine.pause(true, false);
        EXPECT_TRUE(rig.engine.resume());
        EXPECT_FALSE(rig.engine.paused());
        EXPECT_TRUE(rig.impl()->restartPending.load());
        EXPECT_FALSE(rig.engine.resume());
    });
}

TEST(EngineModes, PruningKeepsTheImagesOfTheScenesPasses)
{
    Rig rig;
    rig.addPass("beautyPass", "extra");
    sdk::impl::Engine* e = rig.impl();
    std::vector<hv::math::Rgba8> a(4);
    std::vector<hv::math::Rgbf> f(4);
    const sdk::Image image(2, 2, a.data(), f.data());
    std::lock_guard<std::recursive_mutex> lock(e->imageMutex);
    for (const char* pass : {"beauty", "extra", "gone", "alsoGone"}) e->onImage(String(pass), image);
    e->prunePostedImages(rig.engine.scene());
    EXPECT_EQ(e->postedImageCount.load(), 0);
    for (const char* pass : {"beauty", "extra"}) {
        EXPECT_NE(e->postedImages.find(String(pass)), nullptr) << pass;
        EXPECT_NE(e->postedSizes.find(String(pass)), nullptr) << pass;
    }
    for (const char* pass : {"gone", "alsoGone"}) {
        EXPECT_EQ(e->postedImages.find(String(pass)), nullptr) << pass;
        EXPECT_EQ(e->postedSizes.find(String(pass)), nullptr) << pass;
    }
}

} // namespace
