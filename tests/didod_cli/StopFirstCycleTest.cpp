// A ziziro render stopped before every pixel of its region holds a sample (within its first cycle)
// saves nothing: the pictures already at its names, of the beauty pass and of every extra pass, stay
// byte for byte, whichever sender stopped it (SIGTERM, Ctrl-C, SIGHUP, the CPU limit's SIGXCPU, the
// SDK's stop). Stopped after its first cycle, it saves a picture with a sample in every pixel. The
// stops are placed at a claim of samples of a given cycle (stophook/StopPoint.h), never by time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_cli/StopRuns.h"
#include "tests/didod_cli/stophook/StopPoint.h"

using namespace didod_cli_test;

namespace {

constexpr int kSize = 64;

// Every kind of extra pass the path tracer writes beside its beauty pass (the false-colour pass
// shows only on screen), each a 32-bit EXR.
const char* const kPassKinds[] = {"albedoPass", "uvPass", "zPass", "normalPass", "tangentPass",
    "materialPass", "objectPass", "alphaPass", "shadowPass"};

// The region of the region renders: x, y, width, height.
struct Region {
    int x = 0, y = 0, width = kSize, height = kSize;
};

// A Lambert plane of albedo 0.2 filling the view under the uniform sky (every pixel the analytic
// value), rendered by ziziro on two threads to 16 samples per pixel (8 cycles of one sample, then
// cycles of 8), with every kind of extra pass.
struct PlaneScene {
    TempDir dir;
    AnalyticScene scene;
    Region region;
    explicit PlaneScene(const Region& r = Region(), const std::string& more = std::string()) : region(r)
    {
        scene.outputDir = dir.path();
        scene.sky = true;
        scene.plane = 0.2;
        scene.size = kSize;
        scene.minutes = 0;
        scene.samplesLimit = 0.016;
        std::string text = scene.text()
            + "with beauty:\n  .solver = \"ziziro\";\n  .targetNoise = 0;\nwith s:\n  .threads = 2;\n";
        for (const char* kind : kPassKinds)
            text += std::string(kind) + " " + kind + "Node:\n  .outputName = \"" + kind
                + "\";\n  .outputExt = \".exr\";\n  .outputDepth = 32;\nwith s:\n  .extraPasses[*] = " + kind
                + "Node;\n";
        if (r.width != kSize || r.height != kSize)
            text += "region reg:\n  .offset = vec2(" + std::to_string(r.x) + " " + std::to_string(r.y)
                + ");\n  .size = vec2(" + std::to_string(r.width) + " " + std::to_string(r.height)
                + ");\nwith cam:\n  .region = reg;\n";
        dir.write("plane.qsa", text + more);
    }
    std::string path() const { return dir.file("plane.qsa"); }
    double expected() const { return scene.plane * scene.skyLuminance() * scene.exposure.pictureFactor(); }
    std::map<std::string, std::string> files() const { return folderFiles(dir.path()); }
};

// The run of the scene with the stop that DIDOD_TEST_STOP_AT places, from the stop hook's nodes folder.
DidodRun stoppedRun(
    const PlaneScene& plane, const std::string& stopAt, const std::string& more = std::string())
{
    std::vector<std::string> args {"-i:" + plane.path()};
    if (!more.empty()) args.push_back("-pf:" + more);
    return runDidod(args, stopHookEnv(stopAt));
}

// Every pixel of the region of the saved beauty picture holds a sample: none is black, and the mean
// is the analytic value (every sample of this scene is near it).
void expectEveryPixelSampled(const PlaneScene& plane, const std::string& console)
{
    LinearPicture picture;
    std::string error;
    ASSERT_TRUE(readLinearPicture(plane.dir.file("plane.exr"), picture, error)) << error << "\n" << console;
    const Region& r = plane.region;
    ASSERT_GE(picture.width, r.x + r.width) << console;
    ASSERT_GE(picture.height, r.y + r.height) << console;
    // A region render's picture is of the region or of the whole frame with the region in place.
    const int x0 = picture.width == r.width ? 0 : r.x, y0 = picture.height == r.height ? 0 : r.y;
    int black = 0;
    for (int y = y0; y < y0 + r.height; ++y)
        for (int x = x0; x < x0 + r.width; ++x)
            black += picture.luminance[size_t(y) * picture.width + x] > 0 ? 0 : 1;
    EXPECT_EQ(black, 0) << console;
    const double mean = picture.estimate(x0, y0, r.width, r.height).mean;
    EXPECT_NEAR(mean, plane.expected(), 0.03 * plane.expected()) << console;
}

// A render lacks the path tracer in this build.
bool lacksSolver(const DidodRun& run) { return run.status == 2 && refusedForLackOfSolver(run.both); }

} // namespace

// Over the pictures of a finished render, stops at the first, an early and a late claim of the first
// cycle, by each sender, for the whole frame and for a region: exit code of the signal, the notice
// that nothing was rendered, and every file of the folder as it was. A stop at the second cycle's
// first claim saves the beauty picture with every pixel sampled, and the extra passes' pictures.
TEST(CliStopFirstCycle, AStopBeforeEveryPixelHoldsASampleKeepsTheEarlierPicturesByteForByte)
{
    struct Stop {
        uint32_t claim; // of the first cycle's claim calls, fewer than its claims of 16 samples
        const char* sender;
        int status;
    };
    const struct {
        Region region;
        std::vector<Stop> stops;
    } scenes[] = {
        {Region(),
            {{1, "TERM", 143}, {1, "INT", 0}, {1, "HUP", 129}, {1, "XCPU", 152}, {40, "TERM", 143},
                {120, "XCPU", 152}}},
        {Region {8, 16, 40, 24}, {{1, "TERM", 143}, {25, "HUP", 129}}},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE("region " + std::to_string(s.region.width) + " x " + std::to_string(s.region.height));
        PlaneScene plane(s.region);
        const DidodRun good = runDidod({"-i:" + plane.path()});
        if (lacksSolver(good)) GTEST_SKIP() << "no path tracer in this build";
        ASSERT_EQ(good.status, 0) << good.both;
        expectEveryPixelSampled(plane, good.both);
        const std::map<std::string, std::string> earlier = plane.files();
        ASSERT_EQ(earlier.size(), std::size(kPassKinds) + 2) << good.both;
        for (const Stop& stop : s.stops) {
            SCOPED_TRACE(std::string("SIG") + stop.sender + " at claim " + std::to_string(stop.claim));
            const DidodRun run = stoppedRun(
                plane, std::string(stop.sender) + " claim beauty 1 " + std::to_string(stop.claim));
            EXPECT_EQ(run.status, stop.status) << run.both;
            EXPECT_TRUE(
                contains(run.both, "The render was stopped before its first sample: nothing was rendered."))
                << run.both;
            EXPECT_FALSE(contains(run.both, "Saved ")) << run.both;
            EXPECT_TRUE(plane.files() == earlier) << "the folder changed\n" << run.both;
        }
        SCOPED_TRACE("stopped at the second cycle's first claim");
        const DidodRun run = stoppedRun(plane, "TERM claim beauty 2 1");
        EXPECT_EQ(run.status, 143) << run.both;
        EXPECT_FALSE(contains(run.both, "nothing was rendered")) << run.both;
        expectEveryPixelSampled(plane, run.both);
        const std::map<std::string, std::string> after = plane.files();
        EXPECT_EQ(after.size(), earlier.size()) << run.both;
        for (const char* kind : kPassKinds)
            EXPECT_NE(after.at(std::string(kind) + ".exr"), earlier.at(std::string(kind) + ".exr")) << kind;
    }
}

// dudiv saves nothing before its first whole iteration, and counts the samples of the render image
// it resumes: stopped at its start, a fresh render keeps the earlier picture, and one that resumes a
// finished render image to go further saves the picture of it, every pixel sampled.
TEST(CliStopFirstCycle, ADudivRenderStoppedAtItsStartSavesOnlyTheSamplesItResumed)
{
    PlaneScene plane(Region(), "with beauty:\n  .solver = \"dudiv\";\n  .targetLevel = 2u;\n");
    plane.dir.write("plane.exr", "the earlier picture");
    const DidodRun fresh = stoppedRun(plane, "TERM start beauty");
    EXPECT_EQ(fresh.status, 143) << fresh.both;
    EXPECT_TRUE(contains(fresh.both, "nothing was rendered")) << fresh.both;
    EXPECT_TRUE(fileBytes(plane.dir.file("plane.exr")) == "the earlier picture") << fresh.both;
    const DidodRun good = runDidod({"-i:" + plane.path()});
    ASSERT_EQ(good.status, 0) << good.both;
    std::remove(plane.dir.file("plane.exr").c_str());
    const DidodRun resumed = stoppedRun(plane, "TERM start beauty", "with beauty: .targetLevel = 6u;");
    EXPECT_EQ(resumed.status, 143) << resumed.both;
    EXPECT_FALSE(contains(resumed.both, "nothing was rendered")) << resumed.both;
    expectEveryPixelSampled(plane, resumed.both);
}

namespace {

std::atomic<bool> g_stopAsked {false};
void askForStop() { g_stopAsked = true; }

} // namespace

// Through the SDK: a stop within the first cycle leaves the engine without a render (writeImage
// writes nothing and keeps the earlier file); one after it writes a picture with every pixel sampled.
TEST(CliStopFirstCycle, AnSdkRenderStoppedInItsFirstCycleWritesNothing)
{
    for (const uint32_t cycle : {1u, 2u}) {
        SCOPED_TRACE("stopped in cycle " + std::to_string(cycle));
        // Its own saves off: only writeImage writes.
        PlaneScene plane(Region(), "with beauty:\n  .saveImage = -1;\n");
        const std::string picture = plane.dir.write("plane.exr", "the earlier picture");
        StopPoint point;
        point.pass = "beauty";
        point.cycle = cycle;
        point.claim = cycle == 1 ? 40 : 1;
        g_stopAsked = false;
        installStopPoint(point, askForStop);
        struct Restore {
            ~Restore() { removeStopPoint(); }
        } restore;
        hv::didod_sdk::Engine engine;
        engine.scene().loadDefs("");
        ASSERT_TRUE(engine.loadScene(plane.path().c_str(), nullptr));
        ASSERT_TRUE(engine.start());
        for (int i = 0; i < 120000 && !g_stopAsked && !engine.stopped(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(g_stopAsked.load());
        engine.stop(true, false);
        ASSERT_TRUE(engine.stopped());
        const bool written = engine.writeImage("beauty", picture.c_str(), 32, "linear");
        EXPECT_EQ(written, cycle == 2);
        EXPECT_EQ(engine.rendered(), cycle == 2);
        if (cycle == 1)
            EXPECT_EQ(fileBytes(picture), "the earlier picture");
        else
            expectEveryPixelSampled(plane, "written through the SDK");
    }
}
