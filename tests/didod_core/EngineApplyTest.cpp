// The apply step of an interactive render through the engine (restarts after scene edits, picture
// refreshes after image-only edits, copies of inactive cameras, changed files, event groups, a
// failed update), re-rendering one pass, and a stress run of edits against the apply timer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "didod/core/scene/Scene.h"
#include "tests/didod_core/EngineRig.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/WaitFor.h"
#include "tests/didod_core/Watchdog.h"

namespace {

using namespace enginerig;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Flags = std::set<int>;

// The flags of every render start, through the scene-build seam; a start can be made to fail.
struct StartFlags {
    static inline std::mutex mutex;
    static inline std::vector<Flags> seen;
    static inline std::atomic<int> failures {0};
    StartFlags()
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
        failures = 0;
        hv::didod::detail::t_buildSceneInstances
            = [](hv::didod::Scene& s, hv::didod::UpdateFlags f, bool* changed) {
                  uint8_t b[16];
                  std::memcpy(b, &f, sizeof(b));
                  Flags set;
                  for (int i = 0; i < 16; ++i)
                      if (b[i]) set.insert(i);
                  {
                      std::lock_guard<std::mutex> lock(mutex);
                      seen.push_back(set);
                  }
                  if (failures.load() > 0) {
                      failures.fetch_sub(1);
                      return false;
                  }
                  return s.buildSceneInstances(f, changed);
              };
    }
    ~StartFlags() { hv::didod::detail::t_buildSceneInstances = nullptr; }
    static std::vector<Flags> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

// The wait for what the engine's threads do: under the thread checker on a loaded machine an
// interactive start takes over ten seconds to settle.
constexpr auto kSettle = 60s;

// The apply step has taken every record and finished.
bool settled(sdk::impl::Engine* e)
{
    std::lock_guard<std::mutex> lock(e->pendingMutex);
    return e->changes.empty() && !e->applying.load() && e->pendingEdits.load() == 0
        && !e->restartPending.load();
}

// A rig whose scene holds a material and an inactive camera, rendering interactively.
struct ApplyRig {
    Rig rig;
    sdk::Scene s;
    sdk::Node mat, cam2;
    ApplyRig()
    {
        s = rig.engine.scene();
        mat = s.createNode(String("lambert"), String("mat"), String());
        mat[String("reflectance")].set(hv::math::Rgbad {0.2, 0.2, 0.2, 1.0});
        s.settings(true)[String("defaultMaterial")].set(mat);
        cam2 = s.createNode(String("camera"), String("cam2"), String());
        rig.world.place(cam2);
    }
    // Starts an interactive render; the engine implementation.
    sdk::impl::Engine* start()
    {
        rig.startInteractive();
        return rig.impl();
    }
    int starts() const { return rig.solver(0)->starts.load(); }
    hv::math::Rgbad coreColour() const
    {
        return rig.core().findNode(String("mat"))[String("reflectance")].asRgba(false, nullptr);
    }
};

TEST(EngineApply, AMaterialEditRestartsTheRenderWithTheNewColour)
{
    runWithWatchdog(120, [] {
        ApplyRig a;
        a.rig.startInteractive();
        const int before = a.starts();
        const int renderEvents = a.rig.log.count("render beauty");
        a.mat[String("reflectance")].set(hv::math::Rgbad {0.8, 0.1, 0.1, 1.0});
        ASSERT_TRUE(waitFor([&] { return a.starts() == before + 1 && settled(a.rig.impl()); }, kSettle));
        EXPECT_EQ(a.coreColour().r, 0.8);
        EXPECT_EQ(a.coreColour().g, 0.1);
        EXPECT_EQ(a.rig.log.count("render beauty"), renderEvents + 1);
        EXPECT_TRUE(a.rig.engine.running());
        a.rig.engine.stop(true, false);
    });
}

TEST(EngineApply, ImageOnlyEditsAndInactiveCamerasDoNotRestart)
{
    runWithWatchdog(120, [] {
        ApplyRig a;
        a.rig.startInteractive();
        const int before = a.starts();
        sdk::Node sensor = a.s.findNode(String("sensor"));
        sensor[String("iso")].set(800.0);
        a.cam2[String("ev")].set(2.0);
        // The refresh is carried out (the counter is taken); nothing restarts.
        ASSERT_TRUE(waitFor(
            [&] { return a.rig.impl()->refreshRequests.load() == 0 && !a.rig.impl()->refreshing; }, kSettle));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(a.starts(), before);
        EXPECT_EQ(a.rig.core().findNode(String("sensor"))[String("iso")].asReal(false, nullptr), 800.0);
        EXPECT_EQ(a.rig.core().findNode(String("cam2"))[String("ev")].asReal(false, nullptr), 2.0);
        a.rig.engine.stop(true, false);
    });
}

TEST(EngineApply, EditsDroppedByAStartDoNotHoldBackLaterRefreshes)
{
    runWithWatchdog(120, [] {
        ApplyRig a;
        sdk::impl::Engine* e = a.start();
        {
            // The group keeps the edit recorded until the start drops it with the other records.
            HoldApply hold(a.s);
            a.mat[String("reflectance")].set(hv::math::Rgbad {0.3, 0.3, 0.3, 1.0});
            EXPECT_EQ(a.rig.recordKinds().size(), 1u);
            ASSERT_TRUE(a.rig.engine.start());
            EXPECT_TRUE(a.rig.recordKinds().empty());
        }
        ASSERT_TRUE(waitFor([&] { return settled(e); }, kSettle));
        a.s.findNode(String("sensor"))[String("iso")].set(800.0);
        ASSERT_TRUE(waitFor([&] { return e->refreshRequests.load() == 0 && !e->refreshing; }, kSettle))
            << "a dropped edit still counted as pending";
        a.rig.engine.stop(true, false);
    });
}

// A start that comes while an apply step holds the records it took (the step waits for the engine,
// which the start holds) drops the pending edits but not the step's: the step subtracts those when
// it ends, so the count comes back to 0 and later refreshes go on.
TEST(EngineApply, AStartWhileAnApplyHoldsItsRecordsLeavesNoEditCounted)
{
    runWithWatchdog(120, [] {
        ApplyRig a;
        sdk::impl::Engine* e = a.start();
        ASSERT_TRUE(waitFor([&] { return settled(e); }, kSettle));
        {
            std::lock_guard<std::recursive_mutex> hold(e->engineMutex);
            a.mat[String("reflectance")].set(hv::math::Rgbad {0.3, 0.3, 0.3, 1.0});
            ASSERT_TRUE(waitFor(
                [&] {
                    std::lock_guard<std::mutex> lock(e->pendingMutex);
                    return e->applying.load() && e->changes.empty();
                },
                kSettle))
                << "the apply step took the edit";
            ASSERT_TRUE(a.rig.engine.start());
        }
        ASSERT_TRUE(waitFor([&] { return settled(e); }, kSettle))
            << "pending edits " << e->pendingEdits.load();
        EXPECT_EQ(e->pendingEdits.load(), 0);
        a.s.findNode(String("sensor"))[String("iso")].set(800.0);
        EXPECT_TRUE(waitFor([&] { return e->refreshRequests.load() == 0 && !e->refreshing; }, kSettle));
        a.rig.engine.stop(true, false);
    });
}

TEST(EngineApply, EditsBeforeTheFirstStartAreNotForwarded)
{
    runWithWatchdog(120, [] {
        ApplyRig a;
        a.rig.engine.enableInteractiveMode();
        const hv::math::Rgbad bound = a.coreColour();
        a.mat[String("reflectance")].set(hv::math::Rgbad {0.9, 0.9, 0.9, 1.0});
        a.s.findNode(String("sensor"))[String("iso")].set(1600.0);
        EXPECT_EQ(a.coreColour().r, bound.r);
        EXPECT_TRUE(a.rig.recordKinds().empty());
        EXPECT_EQ(a.rig.impl()->refreshRequests.load(), 0);
        // The start binds the scene as it then stands.
        a.rig.startInteractive();
        EXPECT_EQ(a.coreColour().r, 0.9);
        a.rig.engine.stop(true, false);
    });
}

TEST(EngineApply, NothingToDoTakesNoLockAndARestartRequestAloneRestarts)
{
    runWithWatchdog(120, [] {
        ApplyRig a;
        sdk::impl::Engine* e = a.start();
        const int before = a.starts();
        {
            // The engine lock is held here: a run with nothing to do must still return.
            std::lock_guard<std::recursive_mutex> lock(e->engineMutex);
            auto run = std::async(std::launch::async, [e] { e->applyChanges(); });
            EXPECT_EQ(run.wait_for(5s), std::future_status::ready);
        }
        EXPECT_EQ(a.starts(), before);
        // A pause and a resume leave a restart request that the apply step carries out.
        StartFlags seam;
        ASSERT_TRUE(a.rig.engine.pause(true, false));
        ASSERT_TRUE(a.rig.engine.resume());
        ASSERT_TRUE(waitFor([&] { return a.starts() == before + 1 && settled(e); }, kSettle));
        ASSERT_FALSE(StartFlags::get().empty());
        // A full rebuild: the update raises every flag (and may settle one of its own).
        EXPECT_GE(StartFlags::get().back().size(), 15u);
        a.rig.engine.stop(true, false);
    });
}

TEST(EngineApply, AFailedUpdateMakesTheNextRunFullAndEventGroupsHoldTheRecords)
{
    runWithWatchdog(120, [] {
        ApplyRig a;
        sdk::impl::Engine* e = a.start();
        StartFlags seam;
        {
            HoldApply hold(a.s);
            a.mat[String("reflectance")].set(hv::math::Rgbad {0.3, 0.3, 0.3, 1.0});
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(a.rig.recordKinds().size(), 1u) << "waiting for the group's end";
            EXPECT_TRUE(StartFlags::get().empty());
            StartFlags::failures = 1;
        }
        ASSERT_TRUE(waitFor([&] { return settled(e) && StartFlags::get().size() == 1; }, kSettle));
        EXPECT_TRUE(e->applyState.load()) << "the failed start is remembered";
        EXPECT_LT(StartFlags::get().back().size(), 8u) << "a small edit";
        a.mat[String("reflectance")].set(hv::math::Rgbad {0.4, 0.4, 0.4, 1.0});
        ASSERT_TRUE(waitFor([&] { return settled(e) && StartFlags::get().size() == 2; }, kSettle));
        EXPECT_GE(StartFlags::get().back().size(), 15u) << "after a failure the run is full";
        EXPECT_FALSE(e->applyState.load());
        a.rig.engine.stop(true, false);
    });
}

TEST(EngineApply, AModifiedReferenceFileRaisesInstancesAndReferences)
{
    runWithWatchdog(280, [] { // about 100 s under ThreadSanitizer
        const fs::path dir = fs::temp_directory_path() / ("didod-apply-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string file = (dir / "part.qsa").string();
        {
            sdk::Scene part;
            ASSERT_TRUE(part.loadDefs(String("")));
            part.createNode(String("xform"), String("inner"), String());
            ASSERT_TRUE(part.write(String(file.c_str()), nullptr));
        }
        {
            ApplyRig a;
            sdk::Node ref = a.s.createNode(String("reference"), String("ref"), String());
            ASSERT_TRUE(ref.setPath(String(file.c_str())));
            a.rig.world.place(ref);
            a.rig.engine.enableFileWatcher();
            a.rig.startInteractive();
            sdk::impl::Engine* e = a.rig.impl();
            StartFlags seam;
            LogCapture log;
            const timespec times[2] = {{2000, 0}, {2000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            e->pollWatchedFiles(false);
            ASSERT_TRUE(waitFor(
                [&] { return e->fileChangeCount.load() == 0 && !StartFlags::get().empty(); }, kSettle));
            const Flags f = StartFlags::get().front();
            EXPECT_TRUE(f.count(6) && f.count(11)) << f.size();
            EXPECT_TRUE(log.contains("File changed: " + file));
            a.rig.engine.stop(true, false);
        }
        fs::remove_all(dir);
    });
}

TEST(EngineApply, AChangedInputPathIsWatchedAfterTheRestart)
{
    runWithWatchdog(120, [] {
        ApplyRig a;
        sdk::Node tex = a.s.createNode(String("inputPath"), String("tex"), String());
        ASSERT_TRUE(tex.setPath(String("/nowhere/a.png")));
        a.rig.engine.enableFileWatcher();
        sdk::impl::Engine* e = a.start();
        const int before = a.starts();
        tex[String("file")].setString(String("b"));
        ASSERT_TRUE(waitFor([&] { return a.starts() == before + 1 && settled(e); }, kSettle));
        bool watched = false;
        {
            // Released before the stop, which takes the engine's lock (that lock comes first).
            std::lock_guard<std::recursive_mutex> lock(e->fileMutex);
            for (unsigned long i = 0; i < e->watchedFiles.size; ++i)
                watched = watched
                    || std::string(e->watchedFiles.data[i].input().c_str()).find("b.png")
                        != std::string::npos;
        }
        EXPECT_TRUE(watched);
        a.rig.engine.stop(true, false);
    });
}

TEST(EngineApply, AStopThatComesFirstIsNotUndoneByTheApplyStep)
{
    runWithWatchdog(120, [] {
        ApplyRig a;
        sdk::impl::Engine* e = a.start();
        const int before = a.starts();
        {
            // The apply step takes the record, then waits for the engine lock held here.
            std::lock_guard<std::recursive_mutex> lock(e->engineMutex);
            a.mat[String("reflectance")].set(hv::math::Rgbad {0.7, 0.7, 0.7, 1.0});
            ASSERT_TRUE(waitFor([&] { return e->applying.load(); }, kSettle));
            a.rig.engine.stop(true, false);
        }
        ASSERT_TRUE(waitFor([&] { return !e->applying.load(); }, kSettle));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(a.starts(), before) << "the stopped render stays stopped";
        EXPECT_FALSE(a.rig.engine.running());
        EXPECT_EQ(a.rig.recordKinds().size(), 1u) << "the record waits";
        // The next start binds the scene as it stands.
        a.rig.startInteractive();
        EXPECT_EQ(a.coreColour().r, 0.7);
        EXPECT_TRUE(a.rig.recordKinds().empty());
        a.rig.engine.stop(true, false);
    });
}

// ---- Re-rendering one pass ------------------------------------------------------------------

TEST(EngineReRender, EachFailureHasItsMessageAndAPassRendersAgainWithItsInputs)
{
    runWithWatchdog(120, [] {
        LogCapture log;
        Rig rig;
        EXPECT_FALSE(rig.engine.reRender(String("beauty")));
        EXPECT_TRUE(log.contains("Cannot re-render: engine is not enabled."));
        sdk::Scene s = rig.engine.scene();
        s.createNode(String("beautyPass"), String("unused"), String()); // in both scenes, no solver
        rig.startInteractive();
        s.createNode(String("beautyPass"), String("late"), String()); // the core has no copy
        EXPECT_FALSE(rig.engine.reRender(String("missing")));
        EXPECT_TRUE(log.contains("Cannot re-render: pass 'missing' not found."));
        EXPECT_FALSE(rig.engine.reRender(String("late")));
        EXPECT_TRUE(log.contains("Cannot re-render: (internal) pass 'late' not found."));
        EXPECT_FALSE(rig.engine.reRender(String("unused")));
        EXPECT_TRUE(log.contains("Failed to re-render pass 'unused'."));
        EXPECT_TRUE(rig.engine.reRender(String("beauty")));
        ASSERT_TRUE(waitFor([&] { return rig.solver(0)->starts.load() > 0; }, kSettle));
        rig.engine.stop(true, false);
    });
    runWithWatchdog(120, [] {
        Rig rig;
        ASSERT_TRUE(rig.engine.start());
        sdk::Scene s = rig.engine.scene();
        sdk::Node beauty = s.findNode(String("beauty"));
        // A scene edit outside interactive mode is not carried over; the re-render copies it.
        auto coreBounces = [&] {
            return rig.core().findNode(String("beauty"))[String("bouncesDiffuse")].asInt(false, nullptr);
        };
        beauty[String("bouncesDiffuse")].set(7l);
        EXPECT_NE(coreBounces(), 7);
        EXPECT_TRUE(rig.engine.reRender(String("beauty")));
        ASSERT_TRUE(waitFor([&] { return rig.solver(0)->starts.load() > 0; }, kSettle));
        EXPECT_EQ(coreBounces(), 7);
        rig.engine.stop(true, false);
    });
}

// ---- Stress ------------------------------------------------------------------------------

TEST(EngineApply, ManyRandomEditsAllReachTheCoreScene)
{
    runWithWatchdog(280, [] {
        ApplyRig a;
        sdk::impl::Engine* e = a.start();
        sdk::Node sensor = a.s.findNode(String("sensor"));
        std::mt19937 rng(59);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < 10000; ++i) {
            const double v = u(rng);
            switch (rng() % 4) {
            case 0:
                a.mat[String("reflectance")].set(hv::math::Rgbad {v, v, v, 1.0});
                break; // scene edit
            case 1:
                a.cam2[String("ev")].set(v * 10.0);
                break; // mirror only
            case 2:
                sensor[String("iso")].set(100.0 + v * 100.0);
                break; // refresh
            default:
                a.s.findNode(String("cam"))[String("zoom")].set(1.0 + v);
                break; // scene edit
            }
        }
        ASSERT_TRUE(waitFor([&] { return settled(e) && e->refreshRequests.load() == 0; }, kSettle));
        const sdk::Scene core = a.rig.core();
        auto same = [&](const char* node, const char* input) {
            return a.s.findNode(String(node))[String(input)].valueToString()
                == core.findNode(String(node))[String(input)].valueToString();
        };
        EXPECT_TRUE(same("mat", "reflectance"));
        EXPECT_TRUE(same("cam2", "ev"));
        EXPECT_TRUE(same("sensor", "iso"));
        EXPECT_TRUE(same("cam", "zoom"));
        EXPECT_TRUE(a.rig.engine.running());
        a.rig.engine.stop(true, false);
    });
}

} // namespace
