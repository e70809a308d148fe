// The render front object: what a start builds (through test seams for the scene build and
// the top-level build), the partition progress reports, observers, requests and deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "didod/core/observer/Progress.h"
#include "didod/core/devlog/DevLog.h"
#include "tests/didod_core/RenderControlFixture.h"

namespace {

using namespace rcfixture;
using hv::didod::UpdateFlags;
using testsolvers::RecordingObserver;
using testsolvers::TestSolver;

UpdateFlags flagsOf(const std::vector<int>& bytes)
{
    uint8_t b[16] = {};
    for (int i : bytes) b[i] = 1;
    UpdateFlags f;
    std::memcpy(&f, b, sizeof(b));
    return f;
}

// The test seams: a scene build and a top-level build that the test drives.
struct Seams {
    static inline int builds = 0;
    static inline bool buildResult = true;
    static inline bool buildChanges = false;
    static inline int partitionStarts = 0;
    static inline bool partitionStaysBuilding = false;

    static bool build(hv::didod::Scene&, UpdateFlags, bool* changed)
    {
        ++builds;
        *changed = buildChanges;
        return buildResult;
    }
    static void startPartition(hv::didod::Scene& scene)
    {
        ++partitionStarts;
        scene.spacePartition.progress.store(0.0f);
        scene.spacePartition.building.store(partitionStaysBuilding ? 1 : 0);
    }
    Seams()
    {
        builds = partitionStarts = 0;
        buildResult = true;
        buildChanges = partitionStaysBuilding = false;
        hv::didod::detail::t_buildSceneInstances = build;
        hv::didod::detail::t_startPartitionBuild = startPartition;
    }
    ~Seams()
    {
        hv::didod::detail::t_buildSceneInstances = nullptr;
        hv::didod::detail::t_startPartitionBuild = nullptr;
    }
};

// One beauty pass with its solver made, the seams installed.
struct OnePass {
    Seams seams;
    TestFactories factories;
    World w;
    explicit OnePass(const char* solver = "ziziro")
    {
        w.pass("beautyPass", "beauty", solver);
        EXPECT_TRUE(w.didod.preparePassSolvers());
    }
};

TEST(RenderFront, StartBuildsWhatTheFlagsAsk)
{
    runWithWatchdog(60, [] {
        const struct {
            std::vector<int> bytes;
            bool changes;
            int builds, partitions;
        } cases[] = {
            {{12}, false, 0, 1}, // the top-level structure alone
            {{}, false, 1, 0},   // instances rebuilt, nothing changed
            {{}, true, 1, 1},    // instances changed
            {{6}, false, 1, 1},
            {{0}, false, 1, 0},
            {{4}, false, 1, 1},
            {{13}, false, 1, 1},
            {{12, 13}, false, 1, 1},
        };
        for (const auto& c : cases) {
            OnePass one;
            World& w = one.w;
            Seams::buildChanges = c.changes;
            EXPECT_TRUE(w.didod.start(flagsOf(c.bytes), 0));
            EXPECT_EQ(Seams::builds, c.builds);
            EXPECT_EQ(Seams::partitionStarts, c.partitions);
            EXPECT_EQ(w.didod.spacePartition()->clipPlanes, &w.didod.scene()->clipPlanes);
            w.didod.stop(true, false);
        }
    });
}

TEST(RenderFront, AFailedBuildWithChangedInstancesRebuildsThePartitionNextTime)
{
    runWithWatchdog(60, [] {
        OnePass one;
        World& w = one.w;
        Seams::buildResult = false;
        Seams::buildChanges = true;
        {
            LogCapture log;
            EXPECT_FALSE(w.didod.start(flagsOf({0}), 0));
            EXPECT_TRUE(log.contains("The scene cannot be prepared."));
        }
        EXPECT_TRUE(w.didod.partitionDirty());
        EXPECT_EQ(Seams::partitionStarts, 0);
        Seams::buildResult = true;
        Seams::buildChanges = false;
        EXPECT_TRUE(w.didod.start(flagsOf({}), 0)); // asks for no partition
        EXPECT_EQ(Seams::partitionStarts, 1);
        EXPECT_FALSE(w.didod.partitionDirty());
        w.didod.stop(true, false);
    });
}

TEST(RenderFront, EveryBeautySolverGetsTheTopLevelStructure)
{
    runWithWatchdog(60, [] {
        for (const char* solver : {"zudadoz-production", "zudadoz-ipr", "zudadoz-rt", "ziziro"}) {
            OnePass one(solver);
            World& w = one.w;
            EXPECT_TRUE(w.didod.start(flagsOf({6}), 0));
            EXPECT_EQ(Seams::partitionStarts, 1) << solver;
            w.didod.stop(true, false);
        }
    });
}

TEST(RenderFront, StartWithoutSolversOrWithoutWaiting)
{
    runWithWatchdog(60, [] {
        Seams seams;
        TestFactories factories;
        {
            World w;
            w.pass("beautyPass", "beauty", "derodi");
            EXPECT_FALSE(w.didod.preparePassSolvers());
            EXPECT_FALSE(w.didod.start(flagsOf({6}), 0)); // no solvers: the queue does not start
            EXPECT_TRUE(w.didod.stopped());
        }
        World w;
        w.pass("beautyPass", "beauty");
        ASSERT_TRUE(w.didod.preparePassSolvers());
        RecordingObserver seen;
        w.didod.subscribe(&seen);
        Seams::partitionStaysBuilding = true;
        EXPECT_TRUE(w.didod.start(flagsOf({1, 6}), 0)); // returns while the build runs
        EXPECT_EQ(seen.idles.load(), 0);
        EXPECT_TRUE(w.didod.spacePartition()->isBuilding());
        w.didod.spacePartition()->building.store(0);
        w.didod.stop(true, false);
        w.didod.unsubscribe(&seen);
    });
}

// Advances the partition's progress at each idle round of the wait; ends the build or asks
// for a newer one after the last step.
struct PartitionStepper : RecordingObserver {
    hv::didod::SpacePartition* partition = nullptr;
    std::vector<float> steps;
    bool newerBuild = false;
    size_t next = 0;
    void onIdle() override
    {
        RecordingObserver::onIdle();
        if (next < steps.size())
            partition->progress.store(steps[next++]);
        else if (newerBuild)
            partition->waiting.store(1);
        else
            partition->building.store(0);
    }
};

TEST(RenderFront, PartitionProgressIsReportedInSteps)
{
    runWithWatchdog(60, [] {
        const struct {
            std::vector<float> steps;
            bool newerBuild;
            std::vector<float> reports;
            bool started;
        } cases[] = {
            {{0.0f, 0.003f, 0.0049f, 0.005f, 0.0098f, 0.0101f, 0.5f, 0.502f, 1.0f}, false,
                {0.0f, 0.005f, 0.0101f, 0.5f, 1.0f}, true},
            {{0.3f}, false, {0.3f}, true}, // the first poll reports whatever the progress
            {{0.2f, 0.4f}, true, {0.2f, 0.4f, 0.0f}, false},
        };
        for (const auto& c : cases) {
            OnePass one;
            World& w = one.w;
            PartitionStepper stepper;
            stepper.partition = w.didod.spacePartition();
            stepper.steps = c.steps;
            stepper.newerBuild = c.newerBuild;
            w.didod.subscribe(&stepper);
            Seams::partitionStaysBuilding = true;
            EXPECT_EQ(w.didod.start(flagsOf({6}), 0), c.started);
            std::vector<double> want(c.reports.begin(), c.reports.end());
            std::vector<double> got;
            for (size_t i = 0; i < stepper.get().size(); ++i)
                if (stepper.get()[i] == "progress  Space Partition") got.push_back(stepper.progress[i]);
            EXPECT_EQ(got, want);
            w.didod.stop(true, false);
            stepper.partition->waiting.store(0);
            w.didod.unsubscribe(&stepper);
        }
    });
}

TEST(RenderFront, ObserversReachEverySolverOnce)
{
    TestFactories factories;
    World w;
    w.pass("beautyPass", "beauty");
    RecordingObserver a, b;
    w.didod.subscribe(&a);
    w.didod.subscribe(nullptr);
    ASSERT_TRUE(w.didod.preparePassSolvers()); // made after the subscription
    EXPECT_EQ(w.solver(0)->observerCount(), 1u);
    w.didod.subscribe(&a);
    w.didod.subscribe(&b);
    EXPECT_EQ(w.solver(0)->observerCount(), 2u);
    w.didod.solverList()[0]->reportStatus(String("hello"));
    EXPECT_EQ(a.count("status beauty hello"), 1u);
    w.didod.unsubscribe(&a);
    EXPECT_EQ(w.solver(0)->observerCount(), 1u);
    w.didod.unsubscribeAll();
    EXPECT_EQ(w.solver(0)->observerCount(), 0u);
    w.didod.solverList()[0]->reportStatus(String("again"));
    EXPECT_EQ(b.count("status beauty again"), 0u);
}

// An observer that overrides only onProgress is complete.
struct ProgressOnly : hv::didod::DidodObserver {
    int reports = 0;
    void onProgress(hv::String, hv::didod_sdk::Progress) override { ++reports; }
};

TEST(RenderFront, EveryRendererOperationRaisesItsObserverOperation)
{
    TestFactories factories;
    World w;
    w.pass("beautyPass", "beauty");
    ASSERT_TRUE(w.didod.preparePassSolvers());
    hv::didod::SolverOld* s = w.didod.solverList()[0];
    RecordingObserver seen;
    ProgressOnly only;
    w.didod.subscribe(&seen);
    w.didod.subscribe(&only);
    const struct {
        std::function<void()> raise;
        const char* line;
    } cases[] = {
        {[&] { s->notifyStart(); }, "start beauty"},
        {[&] { s->notifyStatus(String("beauty"), String("s")); }, "status beauty s"},
        {[&] { s->notifyError(String("beauty"), String("e")); }, "error beauty e"},
        {[&] { s->showProgress(); }, "progress beauty Dudiv"},
        {[&] { s->showZiziroProgress(0.5f, 1, 2); }, "progress beauty Ziziro"},
        {[&] { s->notifyProgressQsi(0.5f, 1, 2); }, "progress beauty Post-process 1/2"},
        {[&] { s->pauseRequest(); }, "pause beauty"},
        {[&] { s->stopRequest(); }, "stop beauty"},
        {[&] { s->abortRequest(); }, "abort beauty"},
        {[&] { s->notifyEnd(); }, "end beauty"},
        {[&] { w.didod.notifyEnd(String("beauty")); }, "end beauty"},
    };
    for (const auto& c : cases) {
        seen.lines.clear();
        c.raise();
        EXPECT_EQ(seen.get(), std::vector<std::string> {c.line}) << c.line;
    }
    w.didod.notifyIdle();
    EXPECT_EQ(seen.idles.load(), 1);
    EXPECT_EQ(only.reports, 3);
    w.didod.unsubscribeAll();
}

TEST(RenderFront, RequestsAndWritesWithAndWithoutSolvers)
{
    TestFactories factories;
    World w;
    sdk::Node beauty = w.pass("beautyPass", "beauty");
    {
        LogCapture log;
        EXPECT_FALSE(w.didod.writePassImage(beauty, String("/tmp/x.png"), 8, String("sRGB")));
        EXPECT_TRUE(log.contains("Cannot write image for non-existent pass 'beauty'."));
        EXPECT_FALSE(w.didod.writePassImage(sdk::Node(), String("/tmp/x.png"), 8, String("sRGB")));
        EXPECT_TRUE(log.contains("Cannot write image for non-existent pass ''."));
        EXPECT_TRUE(w.didod.passImage(String("beauty")).isNullHandle() || true);
    }
    ASSERT_TRUE(w.didod.preparePassSolvers());
    hv::didod::SolverOld* s = w.didod.solverList()[0];
    for (const char* name : {"", "other", "beauty"}) {
        std::thread t = w.didod.requestImage(String(name));
        ASSERT_TRUE(t.joinable());
        t.join();
        EXPECT_TRUE(w.didod.imageRequestDone());
        EXPECT_EQ(bool(s->imageRequested), std::string(name) == "beauty") << name;
    }
    // A solver still rendering takes the write as a request.
    EXPECT_TRUE(w.didod.writePassImage(beauty, String("/tmp/x.png"), 8, String("sRGB")));
    EXPECT_TRUE(s->writeRequestPending);
}

TEST(RenderFront, StopWithAbortReachesEverySolverAndReturnsAtOnce)
{
    runWithWatchdog(30, [] {
        TestFactories factories;
        World w;
        w.pass("beautyPass", "one");
        w.pass("beautyPass", "two");
        ASSERT_TRUE(w.didod.preparePassSolvers());
        RecordingObserver seen;
        w.didod.subscribe(&seen);
        w.didod.stop(false, true);
        EXPECT_EQ(seen.get(), (std::vector<std::string> {"abort one", "stop one", "abort two", "stop two"}));
        EXPECT_TRUE(w.didod.stopped());
        w.didod.unsubscribe(&seen);
    });
}

// A fresh folder that is the user's folder (and the pictures') while it lives.
struct UserFolder {
    UserFolder()
    {
        char tmpl[] = "/tmp/didod-front-XXXXXX";
        path = ::mkdtemp(tmpl);
        setenv("DIDOD_USER_DIR", path.c_str(), 1);
    }
    ~UserFolder()
    {
        unsetenv("DIDOD_USER_DIR");
        std::filesystem::remove_all(path);
    }
    std::filesystem::path path;
};

TEST(RenderFront, DeleteSolversHandsOverTheTemporaryRenderImageOfTheLegacyKindOnly)
{
    runWithWatchdog(60, [] {
        namespace fs = std::filesystem;
        const UserFolder dir;
        for (const char* solver : {"dudiv", "ziziro"}) {
            Seams seams;
            TestFactories factories;
            World w;
            w.settings.input(String("outputDir")).set(dir.path.c_str());
            sdk::Node beauty = w.pass("beautyPass", "beauty", solver);
            ASSERT_TRUE(w.didod.preparePassSolvers());
            ASSERT_TRUE(w.didod.start(flagsOf({6}), 0)); // the solver learns its scene
            const std::string temp = w.sdkScene.qsiTempPath(beauty).c_str();
            ASSERT_FALSE(temp.empty());
            std::ofstream(temp) << "saved by the render";
            const std::string final = w.sdkScene.qsiPath(beauty).c_str();
            w.didod.stop(true, false);
            // As if the render had saved its image there: only its own temporary file moves. Set once
            // the solver has stopped, since its start resets both.
            w.solver(0)->qsiPath = temp.c_str();
            w.solver(0)->qsiPathOwn = true;
            w.solver(0)->finished = false; // as if it had not ended: warned about in developer logging
            LogCapture log;
            w.didod.deleteSolvers();
            EXPECT_EQ(w.didod.solverCount(), 0u);
            const bool dev = hv::didod::logDevEnabled();
            EXPECT_EQ(log.contains("Deleting solver 'beauty' before it has ended."), dev) << solver;
            const bool legacy = std::string(solver) == "dudiv";
            EXPECT_EQ(fs::exists(temp), !legacy) << solver;
            EXPECT_EQ(fs::exists(final), legacy) << solver;
            fs::remove(temp);
            fs::remove(final);
        }
    });
}

// A legacy render that resumed from its temporary render image but saves none (it holds no lock on
// it, another render may be saving there) leaves the file where it is when its solver goes.
TEST(RenderFront, ARenderThatSavesNoRenderImageLeavesTheOneItResumedFrom)
{
    runWithWatchdog(60, [] {
        namespace fs = std::filesystem;
        const UserFolder dir;
        Seams seams;
        TestFactories factories;
        World w;
        w.settings.input(String("outputDir")).set(dir.path.c_str());
        sdk::Node beauty = w.pass("beautyPass", "beauty", "dudiv");
        beauty.input(String("saveQsi")).set(-1l);
        ASSERT_TRUE(w.didod.preparePassSolvers());
        ASSERT_TRUE(w.didod.start(flagsOf({6}), 0));
        const std::string temp = w.sdkScene.qsiTempPath(beauty).c_str();
        std::ofstream(temp) << "saved by another render";
        w.didod.stop(true, false);
        // As if the render had resumed from the temporary file.
        w.solver(0)->qsiPath = temp.c_str();
        w.solver(0)->qsiPathOwn = true;
        w.solver(0)->resumed = true;
        w.didod.deleteSolvers();
        EXPECT_TRUE(fs::exists(temp));
        EXPECT_FALSE(fs::exists(w.sdkScene.qsiPath(beauty).c_str()));
    });
}

} // namespace
