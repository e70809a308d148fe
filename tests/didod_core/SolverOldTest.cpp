// The solver base: the level scale, observer fan-out, requests, notifications, progress
// records, the start sequence, thread counts and host seeds, and the developer render counter.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SolverTestKit.h"
#include "tests/didod_core/Watchdog.h"
#include "didod/core/base/Clock.h"
#include "didod/core/solvers/RenderCounter.h"
#include "didod/core/devlog/DevLog.h"

namespace {

using namespace hv::didod;
using namespace solvertest;
using hv::String;

// The level scale evaluated independently, from its definition.
double refSamples(double level)
{
    return (std::exp(0.11090129024636576 * level) - 1.0517644668592305) * 15.262480865371288;
}

TEST(SolverLevels, ThresholdsRoundUpAndLevelsTruncate)
{
    const struct {
        int level;
        uint32_t samples;
    } up[] = {{1, 1}, {2, 4}, {10, 31}, {99, 895026}};
    for (auto c : up) EXPECT_EQ(levelThreshold(c.level), c.samples) << c.level;
    const struct {
        double samples;
        int level;
    } down[] = {{1, 0}, {3, 1}, {10, 4}, {1000, 37}};
    for (auto c : down) EXPECT_EQ(int(std::trunc(samplesToLevel(c.samples))), c.level) << c.samples;
    for (double l = 0.5; l <= 100.0; l += 0.5) {
        EXPECT_NEAR(samplesToLevel(levelToSamples(l)), l, 1e-12);
        EXPECT_NEAR(levelToSamples(l), refSamples(l), 1e-9 * refSamples(l));
    }
    EXPECT_NEAR(levelToSamples(100), 1e6, 1e-6);
}

TEST(SolverObservers, RequestsNotifyOnceAndNeverAfterTheEnd)
{
    RenderFixture f;
    RecordingSolver s(f.pass);
    RecordingObserver o;
    s.subscribe(&o);
    s.subscribe(&o); // a second subscription is ignored
    s.subscribe(nullptr);
    EXPECT_EQ(s.observerCount(), 1u);
    for (int i = 0; i < 2; ++i) {
        s.pauseRequest();
        s.stopRequest();
        s.abortRequest();
    }
    EXPECT_EQ(o.count("pause"), 1);
    EXPECT_EQ(o.count("stop"), 1);
    EXPECT_EQ(o.count("abort"), 1);
    EXPECT_TRUE(s.stopRequested && s.abortRequested && s.pauseRequested);

    RecordingSolver t(f.pass);
    t.subscribe(&o);
    t.notifyEnd();
    EXPECT_TRUE(t.finished);
    EXPECT_EQ(o.count("end"), 1);
    t.stopRequest();
    t.abortRequest();
    t.pauseRequest();
    EXPECT_EQ(o.count("stop"), 1);
    EXPECT_FALSE(t.stopRequested);

    RecordingObserver absent;
    t.unsubscribe(&absent);
    EXPECT_EQ(t.observerCount(), 1u);
    t.reportStatus("ready");
    t.reportError("broken");
    EXPECT_EQ(o.count("status beauty ready"), 1);
    EXPECT_EQ(o.count("error beauty broken"), 1);
}

TEST(SolverObservers, InteractiveEndCallsNobody)
{
    RenderFixture f;
    RecordingSolver s(f.pass);
    RecordingObserver o;
    s.subscribe(&o);
    s.applySetting({sdk::Node(), "interactive", "true"});
    ASSERT_TRUE(s.interactive);
    s.notifyEnd();
    EXPECT_TRUE(s.finished);
    EXPECT_TRUE(o.events.empty());
}

// A waiter wakes on every end: an interactive end (no observer call) and a failed preparation.
TEST(SolverObservers, WaitersWakeOnEveryEnd)
{
    runWithWatchdog(30, [] {
        for (const bool fail : {false, true}) {
            RecordingSolver s {sdk::Node()};
            s.interactive = true;
            EXPECT_FALSE(s.waitFinished(std::chrono::microseconds(100)));
            bool sawFailed = false;
            std::thread waiter([&] {
                while (!s.waitFinished(std::chrono::seconds(10))) { }
                sawFailed = s.failed;
            });
            fail ? s.notifyFailed() : s.notifyEnd();
            waiter.join();
            EXPECT_TRUE(s.finished);
            EXPECT_EQ(sawFailed, fail);
        }
    });
}

TEST(SolverObservers, UnsubscribeKeepsTheOthersInOrder)
{
    RecordingSolver s {sdk::Node()};
    RecordingObserver a, b, c;
    std::string order;
    struct Named : DidodObserver {
        std::string* log;
        char id;
        void onStart(String) override { *log += id; }
    } na, nb, nc;
    na.log = nb.log = nc.log = &order;
    na.id = 'a', nb.id = 'b', nc.id = 'c';
    s.subscribe(&na);
    s.subscribe(&nb);
    s.subscribe(&nc);
    s.subscribe(&nb);
    s.unsubscribe(&nb);
    s.notifyStart();
    EXPECT_EQ(order, "ac");
    s.clearObservers();
    s.notifyStart();
    EXPECT_EQ(order, "ac");
}

TEST(SolverProgress, PostProcessTitles)
{
    RecordingSolver s {sdk::Node()};
    RecordingObserver o;
    s.subscribe(&o);
    s.notifyProgressQsi(0.25f, 2, 3);
    s.notifyProgressQsi(0.5f, 0, 1);
    s.notifyProgressQsi(0.75f, 7, 0);
    ASSERT_EQ(o.progress.size(), 3u);
    EXPECT_STREQ(o.progress[0].info().c_str(), "Post-process 2/3");
    EXPECT_EQ(o.progress[0].type(), 0u);
    EXPECT_DOUBLE_EQ(o.progress[0].progress(), 0.25);
    EXPECT_STREQ(o.progress[1].info().c_str(), "Post-process");
    EXPECT_STREQ(o.progress[2].info().c_str(), "Post-process");
}

TEST(SolverProgress, NothingHappensWithoutObservers)
{
    RecordingSolver s {sdk::Node()};
    s.showProgress();
    s.showZiziroProgress(0.5f, 3, 7);
    s.notifyProgressQsi(0.5f, 1, 2);
    SUCCEED();
}

TEST(SolverProgress, ZiziroReportIsTimeBased)
{
    RecordingSolver s {sdk::Node()};
    RecordingObserver o;
    s.subscribe(&o);
    s.renderTimer.start(nowNanoseconds() - 2500000000ll);
    s.showZiziroProgress(0.5f, 12, 7);
    ASSERT_EQ(o.progress.size(), 1u);
    const sdk::Progress& p = o.progress[0];
    EXPECT_EQ(p.type(), 2u);
    EXPECT_STREQ(p.info().c_str(), "Ziziro");
    EXPECT_EQ(p.elapsed(), 2u);
    EXPECT_EQ(p.benchmark(), 12u);
    EXPECT_EQ(p.targetNoise(), 7);
    EXPECT_EQ(p.level(), 0u);
}

// The level-based report against the figures derived here from its inputs.
TEST(SolverProgress, LevelReportByLevelTimeAndAbort)
{
    RenderFixture f(100, 50);
    RecordingSolver s(f.pass);
    s.init(&f.render);
    RecordingObserver o;
    s.subscribe(&o);
    const int64_t now = nowNanoseconds();
    s.renderTimer.start(now - 10000000000ll); // 10 s
    s.renderTimer.stop(now);
    s.passesAtStart = 4;
    s.passes = 14;
    s.resumedSeconds = 30;
    s.applySetting({sdk::Node(), "renderLevel", "20"});
    const double target = std::ceil(refSamples(20));

    s.showProgress();
    ASSERT_EQ(o.progress.size(), 1u);
    sdk::Progress p = o.progress.back();
    EXPECT_EQ(p.type(), 1u);
    EXPECT_STREQ(p.info().c_str(), "Dudiv");
    const double levelF = samplesToLevel(14);
    EXPECT_EQ(p.level(), uint64_t(levelF + 0.0001));
    EXPECT_DOUBLE_EQ(p.progress(), 14.0 / target);
    EXPECT_EQ(p.remainingEnd(), uint64_t(std::llround((target - 4) * 10.0 / 10.0 - 10.0)));
    const double next = refSamples(std::trunc(levelF) + 1);
    EXPECT_EQ(p.remainingLevel(), uint64_t(std::llround(std::max((next - 4) * 10.0 / 10.0 - 10.0, 0.0))));
    EXPECT_EQ(p.benchmark(), uint64_t(std::llround(5000 * 0.001 * 10 / 10.0)));
    EXPECT_EQ(p.elapsed(), 40u);

    s.applySetting({sdk::Node(), "endingMode", "time"});
    s.applySetting({sdk::Node(), "renderSeconds", "25"});
    s.showProgress();
    p = o.progress.back();
    EXPECT_EQ(p.remainingEnd(), 15u);
    EXPECT_NEAR(p.progress(), 10.0 / 25.0, 1e-6);

    s.applySetting({sdk::Node(), "endingMode", "whicheverComesFirst"}); // the time limit counts
    s.showProgress();
    EXPECT_EQ(o.progress.back().remainingEnd(), 15u);

    s.abortRequest();
    s.showProgress();
    EXPECT_EQ(o.progress.back().remainingEnd(), 4294967295u);

    // No level target and the level ending: the end is unknown and progress near 0.
    RecordingSolver t(f.pass);
    t.init(&f.render);
    t.subscribe(&o);
    t.passes = 3;
    t.showProgress();
    EXPECT_EQ(o.progress.back().remainingEnd(), 4294967295u);
    EXPECT_LT(o.progress.back().progress(), 1e-8);
    t.passesAtStart = 3; // nothing done in this run: the next level's time is unknown
    t.showProgress();
    EXPECT_EQ(o.progress.back().remainingLevel(), 4294967295u);
}

TEST(SolverStart, CallsTheSubclassInOrderAndClearsTheFlags)
{
    RenderFixture f;
    RecordingSolver s(f.pass);
    RecordingObserver o;
    s.subscribe(&o);
    s.stopRequest();
    s.notifyEnd();
    ASSERT_TRUE(s.finished);
    s.start(&f.render, 0);
    const long n = f.sdkScene.numThreads(false);
    EXPECT_EQ(s.calls,
        (std::vector<std::string> {"prepareSampling", "createThreads " + std::to_string(n), "launch"}));
    EXPECT_EQ(o.count("start beauty"), 1);
    EXPECT_FALSE(s.finished);
    EXPECT_FALSE(s.stopRequested);
    EXPECT_FALSE(s.abortRequested);
    EXPECT_EQ(s.camera, f.render.camera);
    EXPECT_FLOAT_EQ(s.invWidth, 1.0f / 64);
    EXPECT_TRUE(s.startTimer.running());
    EXPECT_TRUE(s.imageSaveTimer.running() && s.qsiSaveTimer.running());
    EXPECT_FALSE(s.renderTimer.running());
    EXPECT_EQ(s.nextImageSaveSamples, 0u); // "saveImage" 0: at the end only
}

TEST(SolverStart, InteractiveThreadsAndHostSeeds)
{
    const struct {
        unsigned w, h;
        bool one;
    } cases[] = {{63, 64, true}, {64, 64, false}};
    for (auto c : cases) {
        RenderFixture f(c.w, c.h);
        RecordingSolver s(f.pass);
        s.applySetting({sdk::Node(), "interactive", "true"});
        s.start(&f.render, 0);
        EXPECT_EQ(s.threadCount, c.one ? 1u : uint32_t(f.sdkScene.numThreads(true))) << c.w;
        EXPECT_EQ(s.hostSeed, 0u);
    }
    RenderFixture f;
    RecordingSolver a(f.pass), b(f.pass);
    a.start(&f.render, 0);
    advanceTestClock(1000);
    b.start(&f.render, 0);
    EXPECT_NE(a.hostSeed, 0u);
    EXPECT_NE(a.hostSeed, b.hostSeed);
}

// Developer switches read after the environment was set for the test.
struct DevEnvironment {
    explicit DevEnvironment(bool on, const char* option = nullptr)
    {
        on ? ::setenv("DIDOD_DEV", "1", 1) : ::unsetenv("DIDOD_DEV");
        if (option) ::setenv(option, "1", 1);
        char dir[] = "/tmp/didod-solver-XXXXXX";
        if (::mkdtemp(dir)) user = dir;
        if (const char* old = std::getenv("DIDOD_USER_DIR")) saved = old, hadSaved = true;
        ::setenv("DIDOD_USER_DIR", user.c_str(), 1);
        switches.devMode();
        switches.optionA();
        switches.optionO();
        ::unsetenv("DIDOD_DEV");
        ::unsetenv("DIDOD_A");
        ::unsetenv("DIDOD_O");
    }
    ~DevEnvironment()
    {
        hadSaved ? ::setenv("DIDOD_USER_DIR", saved.c_str(), 1) : ::unsetenv("DIDOD_USER_DIR");
        std::system(("rm -rf '" + user + "'").c_str());
    }
    std::string counterPath() const { return user + "/output/idRender.txt"; }
    void writeCounter(const std::string& text) const
    {
        ::mkdir((user + "/output").c_str(), 0755);
        std::ofstream(counterPath()) << text;
    }
    std::string readCounter() const
    {
        std::ifstream in(counterPath());
        std::string s;
        std::getline(in, s);
        return s;
    }
    DevSwitches switches;
    std::string user, saved;
    bool hadSaved = false;
};

TEST(SolverStart, DeveloperModeForcesTheHostSeedToZero)
{
    DevEnvironment env(true);
    RenderFixture f;
    RecordingSolver s(f.pass);
    s.dev = &env.switches;
    LogCapture log;
    s.start(&f.render, 0);
    EXPECT_EQ(s.hostSeed, 0u);
    EXPECT_TRUE(log.contains("Forcing SolverOld iHost to 0."));
}

TEST(RenderCounter, AdvancesTwicePerDeveloperStart)
{
    const struct {
        const char* stored;
        uint32_t id;
        const char* after;
    } cases[] = {{"41", 43, "43"}, {"999999", 1000000, "1000000"}, {"garbage", 1, "1"},
        {"1000000", 1000000, "1000000"}};
    for (auto c : cases) {
        DevEnvironment env(true);
        env.writeCounter(c.stored);
        RenderFixture f;
        RecordingSolver s(f.pass);
        s.dev = &env.switches;
        s.start(&f.render, 0);
        EXPECT_EQ(s.settings.renderId, c.id) << c.stored;
        EXPECT_EQ(env.readCounter(), c.after) << c.stored;
    }
}

TEST(RenderCounter, SingleStepsAndWhatIsNeverTouched)
{
    {
        DevEnvironment env(true);
        env.writeCounter("garbage");
        EXPECT_EQ(nextRenderId(env.switches), 0u);
        EXPECT_EQ(env.readCounter(), "0");
        EXPECT_EQ(nextRenderId(env.switches), 1u);
    }
    {
        DevEnvironment env(true);
        EXPECT_EQ(nextRenderId(env.switches), 0u);
        EXPECT_NE(::access(env.counterPath().c_str(), F_OK), 0); // never created
    }
    {
        DevEnvironment env(false);
        env.writeCounter("41");
        EXPECT_EQ(nextRenderId(env.switches), 0u);
        EXPECT_EQ(env.readCounter(), "41");
        RenderFixture f;
        RecordingSolver s(f.pass);
        s.dev = &env.switches;
        s.start(&f.render, 0);
        EXPECT_EQ(s.settings.renderId, 0u);
        EXPECT_EQ(env.readCounter(), "41");
    }
    {
        // An interactive developer render does not count.
        DevEnvironment env(true);
        env.writeCounter("41");
        RenderFixture f;
        RecordingSolver s(f.pass);
        s.dev = &env.switches;
        s.applySetting({sdk::Node(), "interactive", "true"});
        s.start(&f.render, 0);
        EXPECT_EQ(s.settings.renderId, 0u);
        EXPECT_EQ(env.readCounter(), "41");
    }
}

// Calls into the same solver from inside notifications proceed (no self-deadlock).
// One thread reports progress to an observer that asks for a picture while another hands pictures
// over: with the list's mutex taken before imageMutex on the first thread and after it on the second,
// the two would wait on each other.
TEST(SolverObservers, PictureRequestsFromProgressBesideHandOversOnAnotherThreadNeverDeadlock)
{
    runWithWatchdog(60, [] {
        RenderFixture f;
        RecordingSolver s(f.pass);
        s.init(&f.render);
        s.sizeQsiOld(true);
        RecordingObserver o;
        o.onProgressHook = [&] { s.requestImage(); };
        s.subscribe(&o);
        std::atomic<bool> done {false};
        std::thread pictures([&] {
            while (!done.load()) s.notifyImage();
        });
        for (int i = 0; i < 20000; ++i) s.notifyProgressQsi(0.5f, 1, 2);
        done = true;
        pictures.join();
        EXPECT_EQ(o.count("progress"), 20000);
    });
}

TEST(SolverObservers, ReentrantCallsFromNotificationsProceed)
{
    runWithWatchdog(20, [] {
        RenderFixture f;
        RecordingSolver s(f.pass);
        s.init(&f.render);
        s.sizeQsiOld(true);
        RecordingObserver o, late;
        s.subscribe(&o);
        int inImage = 0, inProgress = 0;
        o.onImageHook = [&] {
            if (inImage++) return;
            s.subscribe(&late);
            s.requestImage();
            s.queueWriteImage(f.pass, "/tmp/from-image.png", 8, "sRGB");
            s.unsubscribe(&o);
        };
        o.onProgressHook = [&] {
            if (inProgress++) return;
            s.subscribe(&late);
            s.requestImage();
            s.queueWriteImage(f.pass, "/tmp/from-progress.png", 8, "sRGB");
            s.notifyProgressQsi(0.5f, 1, 2);
            s.unsubscribe(&late);
        };
        s.updateImage(false, false);
        EXPECT_EQ(late.count("image"), 0); // subscribed during the notification: from the next one
        EXPECT_TRUE(s.imageRequested);
        // Recorded on the notifying thread during the hand-over: served right after it.
        EXPECT_EQ(s.image->writes, 1);
        EXPECT_EQ(s.image->writtenPaths.back(), "/tmp/from-image.png");
        s.updateImage(false, false);
        EXPECT_EQ(late.count("image"), 1);
        EXPECT_EQ(o.count("image"), 1);
        EXPECT_EQ(s.image->writes, 1);

        s.subscribe(&o);
        s.showProgress();
        EXPECT_EQ(o.count("progress"), 2);
        EXPECT_EQ(late.count("progress"), 2); // the outer report and the nested one
        s.notifyProgressQsi(0.5f, 1, 2);      // unsubscribed inside the last notification
        EXPECT_EQ(late.count("progress"), 2);
        s.notifyImage();
        EXPECT_EQ(s.image->writtenPaths.back(), "/tmp/from-progress.png");
    });
}

TEST(Progress, RecordsKeepTheirFields)
{
    const sdk::Progress plain;
    EXPECT_EQ(plain.type(), 0u);
    EXPECT_TRUE(plain.info().isEmpty());
    EXPECT_EQ(plain.targetNoise(), -1);
    const sdk::Progress level("Dudiv", 0.5, 3ul, 4ul, 5ul, 6ul, 7ul);
    EXPECT_EQ(level.type(), 1u);
    EXPECT_EQ(level.level(), 3u);
    EXPECT_EQ(level.elapsed(), 4u);
    EXPECT_EQ(level.remainingLevel(), 5u);
    EXPECT_EQ(level.remainingEnd(), 6u);
    EXPECT_EQ(level.benchmark(), 7u);
    EXPECT_EQ(level.targetNoise(), -1);
    const sdk::Progress copy = level; // shares the record
    EXPECT_EQ(copy.impl(), level.impl());
}

TEST(TestClock, MovesStopwatchesWithoutSleeping)
{
    Stopwatch w;
    w.start();
    advanceTestClock(1800ll * 1000000000ll);
    advanceTestClock(-5); // ignored
    EXPECT_GE(w.elapsedNanoseconds(), 1800ll * 1000000000ll);
    EXPECT_LT(w.seconds(), 1900.0f);
}

} // namespace
