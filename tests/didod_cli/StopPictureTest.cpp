// The picture a stopped render saves: over a good picture of its name, a render stopped at any point
// of its progress either saves the picture of the render image it saves with it, of the right mean,
// or leaves the earlier picture as it was; so does every frame of a turntable and a render of the SDK
// stopped at once. Stops are placed by the progress the program prints, never by time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod/core/qsi/QsiOld.h"
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

constexpr char kProgress[] = "| Bench: ";

// A Lambert plane of albedo 0.2 filling the view under the uniform sky (every pixel is the analytic
// value), rendered for the minutes given. Dark enough that a cell holding all of a pixel's first
// sample stays below white, where the picture clips it.
AnalyticScene skyPlane(const TempDir& dir, double minutes, int size = 256)
{
    AnalyticScene scene;
    scene.outputDir = dir.path();
    scene.sky = true;
    scene.plane = 0.2;
    scene.size = size;
    scene.minutes = minutes;
    scene.samplesLimit = 0;
    return scene;
}

// The scene's text rendered by the solver, with the beauty pass's further statements.
std::string sceneText(const AnalyticScene& scene, const std::string& solver, const std::string& more = "")
{
    return scene.text() + "with beauty:\n  .solver = \"" + solver + "\";\n  .targetNoise = 0;\n" + more;
}

double expectedValue(const AnalyticScene& scene)
{
    return scene.plane * scene.skyLuminance() * scene.exposure.pictureFactor();
}

// The mean luminance of the 32-bit picture at path; false with the reason when it cannot be read.
::testing::AssertionResult pictureMean(const std::string& path, double& mean)
{
    LinearPicture picture;
    std::string error;
    if (!readLinearPicture(path, picture, error)) return ::testing::AssertionFailure() << error;
    mean = picture.estimate(0, 0, picture.width, picture.height).mean;
    return ::testing::AssertionSuccess();
}

// The mean over the pixels of the render image's luminance estimates (Y sum over count), and the
// iterations it counts; 0 when it cannot be read.
double renderImageMean(const std::string& path, uint64_t* iterations = nullptr)
{
    hv::didod::QsiOld q;
    hv::didod::QsiHeader header;
    hv::String error;
    if (!q.loadWithCreate(header, path.c_str(), &error)) {
        ADD_FAILURE() << error.buf();
        return 0.0;
    }
    if (iterations) *iterations = header.iterations;
    double sum = 0.0;
    for (uint32_t y = 0; y < q.sampleCounts.height; ++y)
        for (uint32_t x = 0; x < q.sampleCounts.width; ++x) {
            const uint32_t n = q.sampleCounts(x, y);
            if (n) sum += double(q.colourSum(x, y).y) / n;
        }
    return sum / (double(q.sampleCounts.width) * q.sampleCounts.height);
}

// What a finished render saved: its picture's bytes and mean, and for dudiv the ratio of the picture's
// mean to its render image's.
struct GoodPicture {
    std::string bytes;
    double mean = 0, ratio = 0;
    std::string renderImage; // the render image's bytes
};

// After a stopped run: either the run saved a picture, whose mean is the analytic one within 2 % and
// (dudiv) that of its own render image's picture, or the earlier picture is there as it was. A dudiv
// picture of fewer than 4 samples a pixel is darker by a few per cent, as a finished one of so few is:
// each cell holds its pixel's sample or none, and the picture's highlight filter is not linear in
// them; it is held to 10 %.
void expectSavedOrKept(const TempDir& dir, const std::string& name, const std::string& solver,
    const GoodPicture& good, double expected, const DidodRun& run)
{
    const std::string picture = dir.file(name + ".exr");
    if (!contains(run.both, "Saved EXR: " + picture)) {
        EXPECT_EQ(fileBytes(picture), good.bytes) << "nothing saved: the earlier picture is kept\n"
                                                  << run.both;
        return;
    }
    double mean = 0;
    ASSERT_TRUE(pictureMean(picture, mean)) << run.both;
    if (solver != "dudiv") {
        EXPECT_NEAR(mean, expected, 0.02 * expected) << run.both;
        return;
    }
    ASSERT_TRUE(contains(run.both, "Saved QSI: " + dir.file(name + ".qsi"))) << run.both;
    uint64_t iterations = 0;
    const double image = renderImageMean(dir.file(name + ".qsi"), &iterations);
    ASSERT_GT(image, 0.0) << run.both;
    const double tolerance = iterations >= 4 ? 0.02 : 0.1;
    EXPECT_NEAR(mean, expected, tolerance * expected) << iterations << " iterations\n" << run.both;
    EXPECT_NEAR(mean / image, good.ratio, tolerance * good.ratio)
        << "the picture of its own render image, " << iterations << " iterations\n"
        << run.both;
}

// Renders the scene to its end and keeps what it saved; false when it did not save a good picture.
::testing::AssertionResult renderGood(const TempDir& dir, const std::string& name, const std::string& solver,
    const std::vector<std::string>& extra, double expected, GoodPicture& good)
{
    std::vector<std::string> args {"-i:" + dir.file(name + ".qsa")};
    args.insert(args.end(), extra.begin(), extra.end());
    const DidodRun run = runDidod(args);
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.both;
    const auto made = pictureMean(dir.file(name + ".exr"), good.mean);
    if (!made) return made;
    if (std::abs(good.mean - expected) > 0.02 * expected)
        return ::testing::AssertionFailure() << "mean " << good.mean << " for " << expected;
    good.bytes = fileBytes(dir.file(name + ".exr"));
    if (solver == "dudiv") good.ratio = good.mean / renderImageMean(dir.file(name + ".qsi"));
    return ::testing::AssertionSuccess();
}

// The run with SIGTERM sent once `lines` progress lines are out (0: as the engine starts, before any
// iteration), after the text `after` has appeared.
DidodRun stoppedRun(const std::vector<std::string>& args, size_t lines, int signal = SIGTERM,
    const std::string& after = std::string())
{
    bool sent = false;
    return runDidod(args, {}, [&](pid_t pid, const std::string& said) {
        if (sent) return;
        const size_t from = after.empty() ? 0 : said.find(after);
        if (from == std::string::npos) return;
        const std::string since = said.substr(from);
        if (lines == 0 ? contains(since, "Engine starting") : occurrences(since, kProgress) >= lines) {
            stopDidod(pid, signal);
            sent = true;
        }
    });
}

} // namespace

// Stops from before the first iteration to a few iterations in, both solvers, each over a good
// picture of the render's name with no render image to resume: each run ends as a stop does and
// saves a right picture or none. dudiv's first iteration at 1024 x 1024 outlasts a progress report.
TEST(StopPicture, AStoppedRenderSavesThePictureOfItsRenderImageOrKeepsTheEarlierOne)
{
    for (const auto& [solver, size] : {std::pair<std::string, int> {"dudiv", 1024}, {"ziziro", 256}}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        // dudiv's good picture is of level 4 (8 iterations).
        const AnalyticScene finished = skyPlane(dir, solver == "dudiv" ? 0.0 : 0.02, size);
        const double expected = expectedValue(finished);
        dir.write("plane.qsa", sceneText(finished, solver, "  .targetLevel = 4u;\n"));
        GoodPicture good;
        ASSERT_TRUE(renderGood(dir, "plane", solver, {}, expected, good));
        // Stopped runs have a limit far away.
        dir.write("plane.qsa", sceneText(skyPlane(dir, 1.0, size), solver));
        for (const size_t lines : {0, 1, 2, 5}) {
            SCOPED_TRACE("stopped after " + std::to_string(lines) + " progress lines");
            std::remove(dir.file("plane.qsi").c_str());
            std::remove(dir.file("plane.qsi.tmp").c_str());
            dir.write("plane.exr", good.bytes);
            const DidodRun run = stoppedRun({"-i:" + dir.file("plane.qsa")}, lines);
            EXPECT_EQ(run.status, 128 + SIGTERM) << run.both;
            expectSavedOrKept(dir, "plane", solver, good, expected, run);
        }
    }
}

// A dudiv turntable of three frames stopped by each signal a user or a farm sends, into its second
// or third frame: the frame's picture is a right one or the earlier run's, and the frames before
// it are as the earlier run left them.
TEST(StopPicture, AStoppedTurntableFrameSavesItsPictureOrKeepsTheEarlierOne)
{
    TempDir dir;
    // Each frame ends at its level, far from the stops below; a frame at its end renders again at
    // once from its render image.
    const AnalyticScene scene = skyPlane(dir, 0.0);
    const double expected = expectedValue(scene);
    dir.write("spin.qsa", sceneText(scene, "dudiv", "  .targetLevel = 18u;\n"));
    const std::vector<std::string> turntable {"-rtt", "-tta:3", "-tts:1"};
    GoodPicture good[3];
    {
        std::vector<std::string> args {"-i:" + dir.file("spin.qsa")};
        args.insert(args.end(), turntable.begin(), turntable.end());
        const DidodRun run = runDidod(args);
        ASSERT_EQ(run.status, 0) << run.both;
        for (int f = 0; f < 3; ++f) {
            const std::string name = "spin_000" + std::to_string(f);
            ASSERT_TRUE(pictureMean(dir.file(name + ".exr"), good[f].mean)) << run.both;
            EXPECT_NEAR(good[f].mean, expected, 0.02 * expected) << name;
            good[f].bytes = fileBytes(dir.file(name + ".exr"));
            good[f].ratio = good[f].mean / renderImageMean(dir.file(name + ".qsi"));
            good[f].renderImage = fileBytes(dir.file(name + ".qsi"));
        }
    }
    const struct {
        int signal, frame;
        size_t lines;
    } stops[] = {{SIGTERM, 1, 1}, {SIGINT, 2, 2}, {SIGHUP, 1, 0}};
    for (const auto& s : stops) {
        SCOPED_TRACE("signal " + std::to_string(s.signal) + " into frame " + std::to_string(s.frame)
            + " after " + std::to_string(s.lines) + " progress lines");
        for (int f = 0; f < 3; ++f) {
            const std::string name = "spin_000" + std::to_string(f);
            // The frames before the stopped one are at their ends: they resume and are done at once;
            // the stopped one and those after it start afresh.
            std::remove(dir.file(name + ".qsi").c_str());
            std::remove(dir.file(name + ".qsi.tmp").c_str());
            if (f < s.frame) dir.write(name + ".qsi", good[f].renderImage);
            dir.write(name + ".exr", good[f].bytes);
        }
        std::vector<std::string> args {"-i:" + dir.file("spin.qsa")};
        args.insert(args.end(), turntable.begin(), turntable.end());
        const std::string frame = "Rendering turntable frame spin_000" + std::to_string(s.frame) + ".";
        const DidodRun run = stoppedRun(args, s.lines, s.signal, s.lines == 0 ? frame : frame + "\n");
        // A stop by Ctrl-C ends the program as a finished render does.
        EXPECT_TRUE(run.status == 128 + s.signal || (s.signal == SIGINT && run.status == 0)) << run.both;
        EXPECT_TRUE(contains(run.both, frame)) << run.both;
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            expectSavedOrKept(dir, "spin_000" + std::to_string(f), "dudiv", good[f], expected, run);
        }
    }
}

// An SDK render stopped as soon as it starts, both solvers, its own saves off: either it rendered (a
// whole iteration came before the stop) and writeImage writes a right picture, or it says it rendered
// nothing and writeImage leaves the earlier picture as it was.
TEST(StopPicture, AnSdkRenderStoppedAtOnceWritesARightPictureOrNone)
{
    for (const std::string solver : {"dudiv", "ziziro"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        const AnalyticScene scene = skyPlane(dir, 1.0);
        const std::string path
            = dir.write("sdk.qsa", sceneText(scene, solver, "  .saveImage = -1;\n  .saveQsi = -1;\n"));
        const std::string picture = dir.write("earlier.exr", "the earlier picture");
        hv::didod_sdk::Engine engine;
        engine.scene().loadDefs("");
        ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
        ASSERT_TRUE(engine.start());
        // A stop asked for while the solvers are made reaches none of them: it is asked again.
        for (int i = 0; i < 12000 && !engine.stopped(); ++i) {
            engine.stop(false, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(engine.stopped());
        const bool written = engine.writeImage("beauty", picture.c_str(), 32, "linear");
        EXPECT_EQ(written, engine.rendered());
        if (!written) {
            EXPECT_EQ(fileBytes(picture), "the earlier picture");
            continue;
        }
        double mean = 0;
        ASSERT_TRUE(pictureMean(picture, mean));
        EXPECT_NEAR(mean, expectedValue(scene), 0.02 * expectedValue(scene));
    }
}
