// The legacy solver's control loop, driven by a test render pass: ending rules, stops and
// aborts around pictures and saves, floating-point failures, failed starts, the radius
// preprocessing's row split, .qsi saving at its due times and resuming from a saved file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/didod_core/LegacyTestSolver.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SolverTestKit.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/hv_core/NoLinkFileSystem.h"
#include "didod/core/base/Clock.h"
#include "didod/core/devlog/DevLog.h"
#include "didod_sdk/api/QsiHeader.h"
#include "hv_core/fs/Fs.h"

namespace {

using namespace legacytest;
using namespace std::chrono_literals;
using solvertest::OutputFixture;
using solvertest::RecordingObserver;

constexpr uint64_t kHash = 0x51ab1e5eedull;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The iteration counts of the "Saved QSI" lines, in order.
std::vector<uint64_t> savedIterations(LogCapture& log)
{
    std::vector<uint64_t> out;
    for (const std::string& l : log.lines()) {
        const size_t at = l.find("Saved QSI: ");
        if (at == std::string::npos) continue;
        const size_t open = l.rfind('[');
        if (open != std::string::npos) out.push_back(std::stoull(l.substr(open + 1)));
    }
    return out;
}

// A scene with outputs in a fresh folder, a w x h camera and a render pass of the given save
// levels; each render is a fresh TestTiki ending at `level`.
struct Rig {
    explicit Rig(uint32_t w = 16, uint32_t h = 12)
    {
        out.f.setResolution(w, h);
        pass().input("saveImage").set(-1l);
        pass().input("saveQsi").set(0l);
    }
    hv::didod_sdk::Node pass() { return out.f.pass; }
    std::unique_ptr<TestTiki> make(int level = 3, uint64_t seed = 0x5eed)
    {
        auto t = std::make_unique<TestTiki>(pass());
        t->fixedHostSeed = seed;
        set(*t, "endingMode", "level");
        set(*t, "renderLevel", std::to_string(level));
        t->subscribe(&observer);
        return t;
    }
    static void set(Tiki& t, const std::string& k, const std::string& v)
    {
        t.applySetting({hv::didod_sdk::Node(), hv::String(k.c_str()), hv::String(v.c_str())});
    }
    bool render(TestTiki& t, uint64_t hash = kHash)
    {
        t.start(&out.f.render, hash);
        const bool ended = t.waitFinished(60s);
        // The observers hear of the end after `finished`: the control thread's return follows.
        if (ended && t.solverThread.joinable()) t.solverThread.join();
        return ended;
    }
    // A finished render of level 3 (6 iterations) saved to the final file.
    bool renderFinishedFile()
    {
        pass().input("saveQsi").set(0l);
        auto first = make(3);
        return render(*first);
    }
    std::string finalPath() const { return out.path("img.qsi"); }
    std::string tempPath() const { return out.path("img.qsi.tmp"); }
    OutputFixture out;
    RecordingObserver observer;
};

TEST(LegacyControl, ALevelTargetEndsWithEveryPixelSampledOncePerIteration)
{
    runWithWatchdog(120, [] {
        Rig rig;
        auto t = rig.make(6); // 14 samples per pixel
        t->threads = 3;
        ASSERT_TRUE(rig.render(*t));
        EXPECT_FALSE(t->failed);
        EXPECT_EQ(t->passes, 14u);
        EXPECT_EQ(t->totalSamples, 14u * 16 * 12);
        EXPECT_EQ(t->samples.load(), 14u * 16 * 12);
        const QsiOld& q = t->image();
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(q.sampleCounts(x, y), 14u) << x << "," << y;
        // No emitter: mode 0 whatever "tikiMode" said.
        EXPECT_EQ(t->mode, Tiki::kPpt);
        EXPECT_TRUE(rig.observer.count("end") == 1);
        // The estimate of each channel's mean, within five standard deviations.
        uint64_t n = 0;
        for (int c = 0; c < 3; ++c) {
            const double m = imageMean(q, c, n);
            EXPECT_NEAR(m, kMeans[c], 5.0 * std::sqrt(kVariances[c] / double(n))) << c;
        }
        EXPECT_FALSE(t->endedByStop);
        EXPECT_FALSE(t->endedByAbort);
        EXPECT_EQ(t->pool.count, 0u); // torn down
    });
}

TEST(LegacyControl, TinyImagesAndRegionsRender)
{
    runWithWatchdog(60, [] {
        {
            Rig rig(1, 1);
            auto t = rig.make(3); // 6 samples
            ASSERT_TRUE(rig.render(*t));
            EXPECT_EQ(t->image().sampleCounts(0, 0), 6u);
            EXPECT_FALSE(t->failed);
        }
        {
            Rig rig(5, 4);
            rig.out.f.render.camera->sensor.region = {2, 1, 1, 1};
            auto t = rig.make(3);
            ASSERT_TRUE(rig.render(*t));
            const QsiOld& q = t->image();
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 5; ++x)
                    EXPECT_EQ(q.sampleCounts(x, y), x == 2 && y == 1 ? 6u : 0u) << x << "," << y;
            EXPECT_EQ(t->passes, 6u);
        }
    });
}

TEST(LegacyControl, AStopBeforeTheRunRendersNothing)
{
    runWithWatchdog(60, [] {
        Rig rig;
        auto t = rig.make(6);
        t->stopBeforeRun = true;
        ASSERT_TRUE(rig.render(*t));
        // An iteration that takes no sample is not counted: there is nothing to save.
        EXPECT_EQ(t->passes, 0u);
        EXPECT_EQ(t->samples.load(), 0u);
        EXPECT_EQ(t->totalSamples, 0u);
        EXPECT_FALSE(t->rendered);
        EXPECT_TRUE(t->endedByStop);
        EXPECT_EQ(rig.observer.count("end"), 1);
    });
}

TEST(LegacyControl, EndingModesOnTheTestClock)
{
    runWithWatchdog(120, [] {
        // 0: none; only a stop ends it.
        {
            Rig rig;
            auto t = rig.make(1);
            t->settings.endingMode = 0;
            TestTiki* p = t.get();
            t->onSample = [p](TikiThread&) {
                if (p->passes >= 20) p->stopRequest();
            };
            ASSERT_TRUE(rig.render(*t));
            // The stop ends the iteration it lands in, which counts with the samples it took.
            EXPECT_EQ(t->passes, 21u);
            EXPECT_TRUE(t->endedByStop);
        }
        // 2: time; the clock jumps 200 s during iteration 4, past the 100 s limit.
        // 3: whichever first; the time again, with a level far away.
        for (const uint32_t mode : {kEndTime, kEndFirst}) {
            Rig rig;
            auto t = rig.make(40);
            t->settings.endingMode = mode;
            t->settings.renderSeconds = 100.0f;
            TestTiki* p = t.get();
            std::atomic<bool> jumped {false};
            t->onSample = [p, &jumped](TikiThread&) {
                if (p->passes == 3 && !jumped.exchange(true)) advanceTestClock(200000000000ll);
            };
            ASSERT_TRUE(rig.render(*t));
            EXPECT_EQ(t->passes, 4u) << mode;
            EXPECT_FALSE(t->endedByStop);
        }
        // 3 with a near level: the level ends it.
        {
            Rig rig;
            auto t = rig.make(2); // 4 samples
            t->settings.endingMode = kEndFirst;
            t->settings.renderSeconds = 1e6f;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_EQ(t->passes, 4u);
        }
    });
}

TEST(LegacyControl, RadiusPreprocessingSplitsTheRegionRows)
{
    runWithWatchdog(60, [] {
        const struct {
            uint32_t rows, threads;
            std::vector<std::pair<uint32_t, uint32_t>> bands; // first, last; no entry: no row
        } cases[] = {
            {7, 3, {{0, 2}, {3, 4}, {5, 6}}},
            {4, 4, {{0, 1}, {2, 2}, {3, 3}}},
        };
        for (const auto& c : cases) {
            Rig rig(8, c.rows);
            auto t = rig.make(1);
            t->threads = c.threads;
            ASSERT_TRUE(rig.render(*t));
            std::sort(t->rows.begin(), t->rows.end(), [](auto& a, auto& b) { return a.thread < b.thread; });
            ASSERT_EQ(t->rows.size(), c.bands.size()) << c.rows;
            for (size_t i = 0; i < c.bands.size(); ++i) {
                EXPECT_EQ(t->rows[i].thread, i);
                EXPECT_EQ(t->rows[i].first, c.bands[i].first);
                EXPECT_EQ(t->rows[i].last, c.bands[i].second);
            }
            EXPECT_EQ(t->pixelsPerThread, 8u * c.rows / c.threads);
            EXPECT_FLOAT_EQ(t->maxGatherRadius, 1e-7f);
        }
    });
}

TEST(LegacyControl, AnAbortAroundAPictureOrASaveWritesNothingMore)
{
    runWithWatchdog(60, [] {
        {
            Rig rig;
            rig.pass().input("saveImage").set(1l); // a picture every level
            rig.pass().input("saveQsi").set(1l);
            auto t = rig.make(6);
            TestTiki* p = t.get();
            rig.observer.onImageHook = [p] { p->abortRequested = true; };
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_TRUE(t->endedByAbort);
            EXPECT_TRUE(savedIterations(log).empty());
            EXPECT_FALSE(exists(rig.out.path("img.png")));
            EXPECT_FALSE(exists(rig.finalPath()) || exists(rig.tempPath()));
        }
        {
            Rig rig;
            rig.pass().input("saveImage").set(1l);
            rig.pass().input("saveQsi").set(1l);
            auto t = rig.make(6);
            TestTiki* p = t.get();
            struct Abort {
                TestTiki* t;
                static void hear(void* c, hv::LogType, const char* text)
                {
                    if (std::string(text).find("Saved QSI") != std::string::npos)
                        static_cast<Abort*>(c)->t->abortRequested = true;
                }
            } abort {p};
            LogCapture log;
            hv::subscribeLog(&abort, &Abort::hear);
            ASSERT_TRUE(rig.render(*t));
            hv::unsubscribeLog(&abort);
            EXPECT_EQ(savedIterations(log), (std::vector<uint64_t> {1}));
            const int images = rig.observer.count("image");
            EXPECT_EQ(images, 1); // the picture before the save, none after
            EXPECT_TRUE(t->endedByAbort);
        }
    });
}

TEST(LegacyControl, AFloatingPointFailureEndsTheRenderOnce)
{
    runWithWatchdog(60, [] {
        Rig rig;
        rig.pass().input("saveQsi").set(1l);
        auto t = rig.make(20);
        t->threads = 1;
        t->divideByZero = true;
        LogCapture log;
        ASSERT_TRUE(rig.render(*t));
        EXPECT_TRUE(t->failed);
        // Six work items count an error each; the seventh fails the thread.
        EXPECT_EQ(t->passes, 6u);
        EXPECT_EQ(rig.observer.count(std::string("error beauty ") + Tiki::kFpErrorMessage), 1);
        const std::vector<uint64_t> saved = savedIterations(log);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.back(), 6u); // saved at levels 1, 2, 4, 6; nothing of the failed iteration
        EXPECT_EQ(rig.observer.count("end"), 1);
    });
}

TEST(LegacyControl, FailedStartsEndAtOnceWithTheirError)
{
    runWithWatchdog(60, [] {
        const struct {
            bool threads; // else the render image
            const char* message;
        } cases[] = {
            {true, "Out of memory: no render thread could be started (a thread needs "},
            // The render image's buffers: the size, what it needs, keeps back and finds.
            {false, "Not enough memory to render "},
        };
        for (const auto& c : cases) {
            Rig rig;
            auto t = rig.make(6);
            t->failThreadArray = c.threads;
            t->failImage = !c.threads;
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_TRUE(t->failed);
            // Reported once, through the observers (the console prints their errors).
            EXPECT_FALSE(log.contains(c.message));
            const std::string error = std::string("error beauty ") + c.message;
            int reported = 0;
            std::vector<std::string> events;
            {
                std::lock_guard<std::mutex> lock(rig.observer.m);
                events = rig.observer.events;
            }
            for (const std::string& line : events) {
                if (line.rfind(error, 0) != 0) continue;
                ++reported;
                if (!c.threads) {
                    EXPECT_NE(line.find(": its buffers could not be allocated (it needs "), std::string::npos)
                        << line;
                }
            }
            EXPECT_EQ(reported, 1);
            EXPECT_EQ(t->samples.load(), 0u);
            // A second start of the same solver renders.
            t->failThreadArray = t->failImage = false;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_FALSE(t->failed);
            EXPECT_EQ(t->passes, 14u);
        }
        // Its render image in use by another render (the lock held here): refused before it
        // reads or writes anything.
        Rig rig;
        ASSERT_TRUE(rig.renderFinishedFile());
        const std::string before = readFile(rig.finalPath());
        hv::fs::FileLock other;
        ASSERT_EQ(other.take(hv::String((rig.finalPath() + ".lock").c_str())), 0);
        auto t = rig.make(6);
        LogCapture log;
        ASSERT_TRUE(rig.render(*t));
        EXPECT_TRUE(t->failed);
        const std::string message = "The render image " + rig.finalPath() + " is in use by another render ("
            + rig.finalPath() + ".lock is locked); this render is refused.";
        EXPECT_FALSE(log.contains(message));
        EXPECT_EQ(rig.observer.count("error beauty " + message), 1);
        EXPECT_EQ(t->samples.load(), 0u);
        EXPECT_FALSE(log.contains("Resume QSI"));
        EXPECT_FALSE(log.contains("Saved QSI"));
        EXPECT_EQ(readFile(rig.finalPath()), before);
        other.release();
        ASSERT_TRUE(rig.render(*t));
        EXPECT_FALSE(t->failed);
        EXPECT_TRUE(t->resumed);
        EXPECT_EQ(t->passes, 14u);
    });
}

TEST(LegacyControl, SavesAtTheirDueTimes)
{
    runWithWatchdog(120, [] {
        // Level thresholds of "saveQsi" 3 on a level-6 render (14 iterations): from level 3 (6
        // iterations) at every new level; at the end it is saved again with the finished picture's
        // state, though the pass saves no picture (the log's repeats kept to tell the two apart).
        {
            Rig rig;
            rig.pass().input("saveQsi").set(3l);
            rig.pass().input("denoiseImage").set("atEnd");
            auto t = rig.make(6);
            LogCapture log(true);
            ASSERT_TRUE(rig.render(*t));
            EXPECT_EQ(savedIterations(log), (std::vector<uint64_t> {6, 8, 11, 14, 14}));
            hv::didod_sdk::impl::QsiHeader h;
            ASSERT_TRUE(hv::didod_sdk::impl::readQsiHeader(h, hv::String(rig.finalPath().c_str()), nullptr));
            EXPECT_EQ(h.iterations, 14u);
            EXPECT_EQ(h.sceneHash, kHash);
        }
        // At the end only; without post-production ("denoiseImage" "never") no second save.
        {
            Rig rig;
            rig.pass().input("denoiseImage").set("never");
            auto t = rig.make(3);
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_EQ(savedIterations(log), (std::vector<uint64_t> {6}));
        }
        // After 1800 s of render time since the last save.
        {
            Rig rig;
            rig.pass().input("denoiseImage").set("never");
            auto t = rig.make(3);
            TestTiki* p = t.get();
            std::atomic<bool> jumped {false};
            t->onSample = [p, &jumped](TikiThread&) {
                if (p->passes == 2 && !jumped.exchange(true)) advanceTestClock(1801000000000ll);
            };
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_EQ(savedIterations(log), (std::vector<uint64_t> {3, 6}));
        }
        // Never: "saveQsi" below 0, an empty path (no scene hash) or developer mode.
        {
            Rig rig;
            rig.pass().input("saveQsi").set(-1l);
            auto t = rig.make(3);
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_TRUE(savedIterations(log).empty());
        }
        {
            Rig rig;
            auto t = rig.make(3);
            LogCapture log;
            ASSERT_TRUE(rig.render(*t, 0));
            EXPECT_TRUE(t->qsiPath.isEmpty());
            EXPECT_TRUE(savedIterations(log).empty());
            EXPECT_FALSE(log.contains("Failed to save QSI"));
        }
        {
            ::setenv("DIDOD_DEV", "1", 1);
            DevSwitches devOn;
            const bool on = devOn.devMode();
            ::unsetenv("DIDOD_DEV");
            ASSERT_TRUE(on);
            // The save itself refuses in developer mode, whatever the schedule said.
            Rig rig;
            rig.pass().input("saveQsi").set(-1l);
            auto t = rig.make(3);
            ASSERT_TRUE(rig.render(*t));
            ASSERT_STREQ(t->qsiPath.c_str(), rig.finalPath().c_str());
            ASSERT_FALSE(exists(rig.finalPath()));
            t->dev = &devOn;
            LogCapture log;
            t->saveQsi();
            EXPECT_TRUE(savedIterations(log).empty());
            EXPECT_FALSE(exists(rig.finalPath()));
            t->dev = &processDevSwitches();
            t->saveQsi(); // the same call outside developer mode writes
            EXPECT_TRUE(exists(rig.finalPath()));
        }
    });
}

TEST(LegacyControl, ForeignDamagedAndUnwritableFilesAreLeftAlone)
{
    runWithWatchdog(60, [] {
        // A damaged final file, and a foreign one (another scene): the render saves its own under
        // the final name and the file is kept aside as it was.
        for (const bool damaged : {true, false}) {
            SCOPED_TRACE(damaged ? "damaged" : "foreign");
            Rig rig;
            if (damaged) {
                std::ofstream(rig.finalPath(), std::ios::binary) << "QSI damaged beyond reading";
            } else {
                auto first = rig.make(3);
                ASSERT_TRUE(rig.render(*first, kHash + 1));
            }
            const std::string before = readFile(rig.finalPath());
            ASSERT_FALSE(before.empty());
            auto t = rig.make(3);
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_FALSE(t->resumed);
            EXPECT_FALSE(t->failed);
            EXPECT_EQ(t->passes, 6u);
            EXPECT_EQ(readFile(rig.finalPath() + ".bak-1"), before);
            EXPECT_TRUE(log.contains("is kept as " + rig.finalPath() + ".bak-1;"));
            EXPECT_FALSE(exists(rig.tempPath()));
            hv::didod_sdk::impl::QsiHeader h;
            ASSERT_TRUE(hv::didod_sdk::impl::readQsiHeader(h, hv::String(rig.finalPath().c_str()), nullptr));
            EXPECT_EQ(h.sceneHash, kHash);
            EXPECT_EQ(h.iterations, 6u);
        }
        // An unwritable render-image path (a folder in its place): the failure is logged, the
        // render goes on to its end and then fails (its render image was not written), and the
        // folder is left where it is.
        {
            Rig rig;
            ASSERT_EQ(::mkdir(rig.finalPath().c_str(), 0755), 0);
            auto t = rig.make(3);
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_FALSE(t->resumed);
            EXPECT_TRUE(log.contains("Failed to save QSI: " + rig.finalPath()));
            EXPECT_EQ(t->passes, 6u);
            EXPECT_TRUE(t->failed);
            struct stat st { };
            EXPECT_TRUE(::stat(rig.finalPath().c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            EXPECT_FALSE(exists(rig.finalPath() + ".bak-1"));
        }
    });
}

// A file that appears at the render image's name after the room for a save was made and before
// the save takes the name is never written over: that save fails and names it, the next keeps it aside.
TEST(LegacyControl, AFileThatAppearsWhileASaveIsMadeIsKept)
{
    runWithWatchdog(60, [] {
        Rig rig;
        rig.pass().input("saveQsi").set(3l);
        auto t = rig.make(6);
        const std::string finalPath = rig.finalPath();
        bool placed = false;
        t->afterRoomMade = [&] {
            if (placed) return;
            placed = true;
            std::ofstream(finalPath, std::ios::binary) << "appeared";
        };
        LogCapture log;
        ASSERT_TRUE(rig.render(*t));
        EXPECT_FALSE(t->failed);
        EXPECT_TRUE(log.contains("Failed to save QSI: " + finalPath + " [6 " + std::to_string(kHash)
            + "]: a file appeared at " + finalPath + " while the render saved; it is kept."));
        EXPECT_EQ(savedIterations(log), (std::vector<uint64_t> {8, 11, 14}));
        EXPECT_EQ(readFile(finalPath + ".bak-1"), "appeared");
        hv::didod_sdk::impl::QsiHeader h;
        ASSERT_TRUE(hv::didod_sdk::impl::readQsiHeader(h, hv::String(finalPath.c_str()), nullptr));
        EXPECT_EQ(h.iterations, 14u);
    });
}

// On a file system without the rename's no-replace flag and without links (FAT, exFAT, some
// network and FUSE ones), the first save, a resume and the hand-over all work and keep what held
// the name aside.
TEST(LegacyControl, RenderImagesWorkWithoutLinks)
{
    runWithWatchdog(60, [] {
        hv::testing::NoLinkFileSystem noLinks;
        Rig rig;
        const std::string finalPath = rig.finalPath(), tempPath = rig.tempPath();
        std::ofstream(finalPath, std::ios::binary) << "earlier work";
        {
            auto t = rig.make(3);
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_FALSE(t->failed);
            EXPECT_FALSE(log.contains("Failed to save QSI"));
            EXPECT_EQ(savedIterations(log), (std::vector<uint64_t> {6}));
            t->promoteTempQsi();
        }
        EXPECT_EQ(readFile(finalPath + ".bak-1"), "earlier work");
        hv::didod_sdk::impl::QsiHeader h;
        ASSERT_TRUE(hv::didod_sdk::impl::readQsiHeader(h, hv::String(finalPath.c_str()), nullptr));
        EXPECT_EQ(h.iterations, 6u);

        // Resumed from a temporary file, saved over it, then handed over to the final name, where a
        // foreign file is kept aside.
        ASSERT_EQ(std::rename(finalPath.c_str(), tempPath.c_str()), 0);
        std::ofstream(finalPath, std::ios::binary) << "other work";
        {
            auto t = rig.make(4);
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_TRUE(t->resumed);
            EXPECT_TRUE(log.contains("Resume QSI: " + tempPath + " [6 "));
            EXPECT_EQ(savedIterations(log), (std::vector<uint64_t> {8}));
            EXPECT_FALSE(log.contains("Failed to save QSI"));
            t->promoteTempQsi();
            EXPECT_FALSE(log.contains("cannot take the name"));
        }
        EXPECT_FALSE(exists(tempPath));
        EXPECT_EQ(readFile(finalPath + ".bak-2"), "other work");
        ASSERT_TRUE(hv::didod_sdk::impl::readQsiHeader(h, hv::String(finalPath.c_str()), nullptr));
        EXPECT_EQ(h.iterations, 8u);
        EXPECT_FALSE(exists(finalPath + ".lock"));
        size_t entries = 0; // the image, the two kept aside: no temporary or placeholder left
        for (const auto& e : std::filesystem::directory_iterator(rig.out.dir))
            entries += e.path().filename().string().rfind("img.qsi", 0) == 0 ? 1 : 0;
        EXPECT_EQ(entries, 3u);
    });
}

// Renders the same scene to level 6 uninterrupted, and interrupted after the first save then
// resumed; both end with the same counts and agree within their variance.
TEST(LegacyControl, AResumedRenderEqualsAnUninterruptedOne)
{
    runWithWatchdog(120, [] {
        LogCapture log; // log lines reach subscribers from here on
        Rig whole;
        whole.pass().input("saveQsi").set(3l);
        auto a = whole.make(6, 0x1111);
        ASSERT_TRUE(whole.render(*a));

        Rig rig;
        rig.pass().input("saveQsi").set(3l);
        auto b = rig.make(6, 0x2222);
        struct Abort {
            TestTiki* t;
            static void hear(void* c, hv::LogType, const char* text)
            {
                if (std::string(text).find("Saved QSI") != std::string::npos)
                    static_cast<Abort*>(c)->t->abortRequested = true;
            }
        } abort {b.get()};
        hv::subscribeLog(&abort, &Abort::hear);
        ASSERT_TRUE(rig.render(*b));
        hv::unsubscribeLog(&abort);
        ASSERT_TRUE(b->endedByAbort);
        b.reset();
        ASSERT_TRUE(exists(rig.finalPath()));

        auto c = rig.make(6, 0x3333);
        log.clear();
        ASSERT_TRUE(rig.render(*c));
        EXPECT_TRUE(c->resumed);
        EXPECT_TRUE(log.contains("Resume QSI: " + rig.finalPath() + " [6 "));
        EXPECT_EQ(c->passes, a->passes);
        EXPECT_EQ(c->totalSamples, a->totalSamples);
        EXPECT_EQ(c->samples.load(), 8u * 16 * 12); // only the missing iterations
        const QsiOld& qa = a->image();
        const QsiOld& qc = c->image();
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(qc.sampleCounts(x, y), qa.sampleCounts(x, y));
        for (int ch = 0; ch < 3; ++ch) {
            uint64_t na = 0, nc = 0;
            const double ma = imageMean(qa, ch, na), mc = imageMean(qc, ch, nc);
            ASSERT_EQ(na, nc);
            const double sd = std::sqrt(2.0 * kVariances[ch] / double(na));
            EXPECT_NEAR(ma, mc, 5.0 * sd) << ch;
            EXPECT_NEAR(mc, kMeans[ch], 5.0 * sd) << ch;
        }
        // New samples: the resumed part did not repeat the first render's numbers.
        EXPECT_NE(qa.colourSum(3, 3).x, qc.colourSum(3, 3).x);
    });
}

// A stop ends the iteration it lands in at the pixels reached (each thread finishes the run of
// pixels it holds): the render image saved counts that iteration too, so no pixel holds more samples
// than its count; each pixel's count is the samples taken in it, one more in the pixels the last
// iteration reached; it resumes from there to its level, first giving the other pixels their sample
// of the cut iteration (which adds no iteration), so every pixel ends at the level's samples, the
// count of the file. A stop in the first iteration has nothing whole to save and saves nothing.
TEST(LegacyControl, AStopEndsTheIterationItLandsIn)
{
    runWithWatchdog(120, [] {
        constexpr uint32_t w = 16, h = 12, pixels = w * h;
        for (const uint64_t at : {uint64_t(50), uint64_t(2 * pixels + 50)}) {
            SCOPED_TRACE(at);
            Rig rig(w, h);
            auto t = rig.make(30);
            std::vector<std::atomic<uint32_t>> taken(pixels);
            t->perPixel = taken.data();
            t->perPixelWidth = w;
            TestTiki* p = t.get();
            t->onSample = [p, at](TikiThread&) {
                if (p->samples.load() >= at) p->stopRequest();
            };
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_TRUE(t->endedByStop);
            const uint64_t samples = t->samples.load();
            const uint64_t whole = at / pixels;
            EXPECT_LT(samples, at + 2 * t->threads * PixelClaims::kRun)
                << "the iteration's end is at " << (whole + 1) * pixels;
            EXPECT_EQ(t->passes, whole + 1);
            if (whole == 0) {
                EXPECT_FALSE(t->rendered);
                EXPECT_TRUE(savedIterations(log).empty());
                EXPECT_FALSE(exists(rig.finalPath()) || exists(rig.tempPath()));
                continue;
            }
            EXPECT_EQ(savedIterations(log), std::vector<uint64_t> {whole + 1});
            QsiOld q;
            QsiHeader header;
            hv::String error;
            ASSERT_TRUE(q.loadWithCreate(header, rig.finalPath().c_str(), &error)) << error.buf();
            EXPECT_EQ(header.iterations, whole + 1);
            EXPECT_EQ(q.totalSamples(), samples);
            for (uint32_t i = 0; i < pixels; ++i) {
                ASSERT_EQ(q.sampleCounts[i], taken[i].load()) << i;
                ASSERT_TRUE(taken[i] == whole || taken[i] == whole + 1) << i;
            }
            t.reset(); // lets go of the render image
            auto resumed = rig.make(3);
            ASSERT_TRUE(rig.render(*resumed));
            EXPECT_TRUE(resumed->resumed);
            // Its level counts samples: the cut iteration completed, three more iterations reach it.
            EXPECT_EQ(resumed->passes, whole + 1 + 3);
            EXPECT_EQ(resumed->samples.load(), (whole + 4) * pixels - samples);
            EXPECT_EQ(resumed->image().totalSamples(), (whole + 4) * pixels);
            for (uint32_t i = 0; i < pixels; ++i) ASSERT_EQ(resumed->image().sampleCounts[i], whole + 4) << i;
        }
    });
}

// A render resumed from a file at its target already, or stopped before its first iteration,
// takes no sample and counts no iteration: the file saved again holds what it held.
TEST(LegacyControl, AResumedRenderAtItsTargetAddsNoIteration)
{
    runWithWatchdog(120, [] {
        Rig rig;
        ASSERT_TRUE(rig.renderFinishedFile());
        for (bool stop : {false, true}) {
            SCOPED_TRACE(stop ? "stopped before the run" : "to the same level");
            auto t = rig.make(3);
            t->stopBeforeRun = stop;
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_TRUE(t->resumed);
            EXPECT_EQ(t->passes, 6u);
            EXPECT_EQ(t->samples.load(), 0u);
            EXPECT_TRUE(t->rendered);
            EXPECT_EQ(savedIterations(log), std::vector<uint64_t> {6u});
            EXPECT_EQ(t->image().sampleCounts(5, 5), 6u);
        }
        hv::didod::QsiOld q;
        hv::didod::QsiHeader header;
        hv::String error;
        ASSERT_TRUE(q.loadWithCreate(header, rig.finalPath().c_str(), &error)) << error.buf();
        EXPECT_EQ(header.iterations, 6u);
    });
}

TEST(LegacyControl, ResumeDisabledAndARestartStartFromZero)
{
    runWithWatchdog(120, [] {
        Rig rig;
        ASSERT_TRUE(rig.renderFinishedFile());
        // "disabled": nothing loaded, the render counts from zero.
        {
            rig.pass().input("resume").set("disabled");
            auto t = rig.make(3);
            ASSERT_TRUE(rig.render(*t));
            EXPECT_FALSE(t->resumed);
            EXPECT_EQ(t->passes, 6u);
            EXPECT_EQ(t->image().sampleCounts(0, 0), 6u);
            rig.pass().input("resume").set("");
        }
        // A resumed render with a restart request after its first iteration: the new run starts
        // from zero with a cleared image.
        {
            auto t = rig.make(4); // 8 samples
            TestTiki* p = t.get();
            std::atomic<bool> asked {false};
            t->onSample = [p, &asked](TikiThread&) {
                if (!asked.exchange(true)) p->restartRequested = true;
            };
            LogCapture log;
            ASSERT_TRUE(rig.render(*t));
            EXPECT_TRUE(t->resumed);
            EXPECT_TRUE(log.contains("Resume QSI"));
            EXPECT_EQ(t->passes, 8u);
            for (uint32_t y = 0; y < 12; ++y)
                for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(t->image().sampleCounts(x, y), 8u);
            EXPECT_EQ(t->samples.load(), (1u + 8u) * 16 * 12);
        }
    });
}

// A file whose header counts more iterations than its samples can have taken (here 2^32 - 1 instead
// of 6) is refused by the load with a message, as a damaged one is, and the render starts afresh.
TEST(LegacyControl, AHeaderWhoseIterationsCannotBelongToTheImageIsRefused)
{
    runWithWatchdog(120, [] {
        Rig rig;
        ASSERT_TRUE(rig.renderFinishedFile());
        std::string bytes = readFile(rig.finalPath());
        // The header's scene hash is followed by its iteration count (little-endian u64s).
        std::string pattern(16, '\0');
        const uint64_t fields[2] = {kHash, 6};
        std::memcpy(pattern.data(), fields, 16);
        const size_t at = bytes.find(pattern);
        ASSERT_NE(at, std::string::npos);
        const uint64_t bad = 0xFFFFFFFFull;
        std::memcpy(bytes.data() + at + 8, &bad, 8);
        std::ofstream(rig.finalPath(), std::ios::binary | std::ios::trunc) << bytes;

        auto t = rig.make(3);
        LogCapture log;
        ASSERT_TRUE(rig.render(*t));
        EXPECT_FALSE(t->resumed);
        EXPECT_TRUE(log.contains(
            "QSI: " + rig.finalPath() + " cannot be resumed from: its header counts 4294967295 iterations"));
        EXPECT_FALSE(log.contains("Resume QSI"));
        EXPECT_EQ(t->passes, 6u);
        EXPECT_EQ(t->samples.load(), 6u * 16 * 12); // every sample rendered anew
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(t->image().sampleCounts(x, y), 6u);
    });
}

// Between iterations the threads' photons become the photon map and the buffers empty; a new start
// begins with fresh guiding state and radius records.
TEST(LegacyControl, PhotonsAreCollectedBetweenIterations)
{
    runWithWatchdog(120, [] {
        Rig rig;
        auto t = rig.make(2); // 4 iterations
        t->onSample = [](TikiThread& th) {
            Photon p {};
            p.position = {float(th.photons.size), 0.0f, 0.0f};
            p.geometricNormal = {0.0f, 0.0f, 1.0f};
            th.photons.push_back(p);
        };
        ASSERT_TRUE(rig.render(*t));
        EXPECT_FALSE(t->failed);
        // The map holds the last iteration's photons: one per sample of every pixel.
        EXPECT_EQ(t->photonMap.photonCount(), 16u * 12u);
        EXPECT_TRUE(t->photonMap.hasGrid());
        // No light paths in this mode: the gathers add no photon term.
        EXPECT_EQ(t->photonPaths, 0u);
        EXPECT_EQ(t->gatherContext().photonPaths, 0u);
        EXPECT_EQ(t->pixelRecords.width, 16u);
        EXPECT_EQ(t->pixelRecords.height, 12u);
        EXPECT_EQ(t->guiding.tilesX, 3u);
        EXPECT_TRUE(t->guiding.hasTiles());
        for (const LightTile& tile : t->guiding.tiles) EXPECT_EQ(tile.activeDirect, 0u); // no emitter
    });
}

} // namespace
