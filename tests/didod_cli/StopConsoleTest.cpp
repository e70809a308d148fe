// What a stop says and leaves, in both solvers, with the stops placed at points of the render
// (stophook/StopPoint.h), never by time: a stop that a pass meets before its first sample names it
// among the passes not rendered, and one between passes starts no later pass; a stop once the time
// limit has passed says that the limit ended the render; a second signal during a save leaves no
// temporary file of it.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>

#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_cli/StopRuns.h"

using namespace didod_cli_test;

namespace {

// A Lambert plane under the uniform sky ("plane.qsa"), its beauty pass of the solver with the
// statements given, and optionally an extra beauty pass "second" that renders until it is stopped.
struct StopScene {
    TempDir dir;
    StopScene(
        const std::string& solver, const std::string& beauty, bool second, const std::string& ext = ".exr")
    {
        AnalyticScene scene;
        scene.outputDir = dir.path();
        scene.sky = true;
        scene.plane = 0.2;
        scene.size = 48;
        scene.minutes = 0;
        scene.samplesLimit = 0;
        std::string text = scene.text() + "with beauty:\n  .solver = \"" + solver
            + "\";\n  .targetNoise = 0;\n  .outputExt = \"" + ext + "\";\n"
            + (ext == ".exr" ? "" : "  .outputDepth = 8;\n") + beauty + "with s:\n  .threads = 2;\n";
        if (second)
            text += "beautyPass second:\n  .outputName = \"second\";\n  .solver = \"" + solver
                + "\";\n  .timeLimit = 0;\n  .samplesLimit = 0;\n  .targetNoise = 0;\n  .targetLevel = "
                  "100u;\n"
                  "  .outputExt = \".exr\";\n  .outputDepth = 32;\nwith s:\n  .extraPasses[*] = second;\n";
        dir.write("plane.qsa", text);
    }
    std::map<std::string, std::string> files() const { return folderFiles(dir.path()); }
};

// The beauty pass's limits that end it on its own, soon.
std::string beautyEnds(const std::string& solver)
{
    return solver == "ziziro" ? "  .samplesLimit = 0.004;\n" : "  .targetLevel = 2u;\n";
}

// The run with the stop that DIDOD_TEST_STOP_AT places (and DIDOD_TEST_SECOND_STOP_AT, when given),
// from the stop hook's nodes folder.
DidodRun stoppedRun(const StopScene& scene, const std::string& stopAt, const std::string& secondAt = "")
{
    return runDidod({"-i:" + scene.dir.file("plane.qsa")}, stopHookEnv(stopAt, secondAt));
}

bool lacksSolver(const std::string& solver, const DidodRun& run)
{
    return solver == "ziziro" && run.status == 2 && refusedForLackOfSolver(run.both);
}

} // namespace

// A stop as the beauty pass ends (after its saves) starts no later pass; one that reaches the extra
// pass before its first sample (ziziro: in its navigation or its first cycle; dudiv: at its start)
// leaves its earlier picture. Either way the console names it once as not rendered.
TEST(CliStopConsole, APassTheStopLeavesWithoutASampleIsNamedAsNotRendered)
{
    const struct {
        const char* solver;
        const char* stopAt;
        bool secondStarts;
    } cases[] = {
        {"ziziro", "TERM end beauty", false},
        {"dudiv", "TERM end beauty", false},
        {"ziziro", "TERM claim second 0 1", true},
        {"ziziro", "TERM claim second 1 5", true},
        {"dudiv", "TERM start second", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + ", " + c.stopAt);
        StopScene scene(c.solver, beautyEnds(c.solver), true);
        scene.dir.write("second.exr", "the earlier picture");
        const DidodRun run = stoppedRun(scene, c.stopAt);
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(run.status, 143) << run.both;
        EXPECT_EQ(occurrences(run.out, "Pass not rendered, as the render was stopped: 'second'."), 1u)
            << run.both;
        EXPECT_EQ(contains(run.out, "Start rendering 'second'"), c.secondStarts) << run.both;
        EXPECT_EQ(
            occurrences(run.out, "[second] Stopped on request, before its limits."), c.secondStarts ? 1u : 0u)
            << run.both;
        EXPECT_TRUE(contains(run.both, "Saved EXR: " + scene.dir.file("plane.exr"))) << run.both;
        EXPECT_EQ(fileBytes(scene.dir.file("second.exr")), "the earlier picture") << run.both;
        EXPECT_FALSE(contains(run.out, "nothing was rendered")) << run.both;
    }
}

// A stop that comes once the time limit has passed (the stop hook holds the render there until it
// has): the render saves as at its limit and says that the limit ended it.
TEST(CliStopConsole, AStopAfterTheTimeLimitHasPassedSaysTheLimitEndedTheRender)
{
    const struct {
        const char* solver;
        const char* stopAt; // ziziro: in its second cycle; dudiv: before its second iteration
    } cases[] = {
        {"ziziro", "TERM claim beauty 2 1 late"},
        {"dudiv", "TERM progress beauty late"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.solver);
        StopScene scene(c.solver, "  .timeLimit = 0.02;\n  .targetLevel = 100u;\n", false);
        const DidodRun run = stoppedRun(scene, c.stopAt);
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(run.status, 143) << run.both;
        EXPECT_EQ(occurrences(run.out, "[beauty] Ended at its time limit (0.02 min)."), 1u) << run.both;
        EXPECT_FALSE(contains(run.out, "Stopped on request")) << run.both;
        EXPECT_TRUE(contains(run.both, "Saved EXR: " + scene.dir.file("plane.exr"))) << run.both;
    }
}

// A second Ctrl-C (more than a second after the first) while a picture of each kind or the render
// image is being saved ends the program with 130 and leaves neither the save's temporary nor a lock
// file; the earlier file stays as it was.
TEST(CliStopConsole, ASecondSignalDuringASaveLeavesNoTemporary)
{
    const struct {
        const char* solver;
        const char* ext;
        const char* stopAt;
        const char* savedAt; // part of the name of the save's temporary
        const char* earlier; // the file the save would have replaced
    } cases[] = {
        {"ziziro", ".png", "INT claim beauty 2 1", "plane.png.didod-save-", "plane.png"},
        {"ziziro", ".exr", "INT claim beauty 2 1", "plane.exr.didod-save-", "plane.exr"},
        {"ziziro", ".tga", "INT claim beauty 2 1", "plane.tga.didod-save-", "plane.tga"},
        {"dudiv", ".exr", "INT progress beauty", "plane.qsi", "plane.exr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + " " + c.savedAt);
        StopScene scene(c.solver, "  .targetLevel = 100u;\n", false, c.ext);
        scene.dir.write(c.earlier, "the earlier picture");
        const DidodRun run = stoppedRun(scene, c.stopAt, c.savedAt);
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(run.status, 130) << run.both;
        for (const auto& [name, bytes] : scene.files()) {
            EXPECT_FALSE(contains(name, ".didod-save-")) << name << "\n" << run.both;
            EXPECT_FALSE(contains(name, ".lock")) << name << "\n" << run.both;
        }
        EXPECT_TRUE(fileBytes(scene.dir.file(c.earlier)) == "the earlier picture") << run.both;
    }
}

// A ziziro cycle that runs on past the time limit (the stop hook holds one of its claims until the
// limit has passed) ends there, as a stop ends it, not at its own end: the render ends at its limit
// and saves its picture, every pixel with the samples of the cycles before.
TEST(CliTimeLimit, AZiziroCycleThatRunsPastTheTimeLimitEndsThere)
{
    StopScene scene("ziziro", "  .timeLimit = 0.02;\n", false);
    const DidodRun run = runDidod({"-i:" + scene.dir.file("plane.qsa")}, stopHookEnv("TERM hold beauty 2 1"));
    if (lacksSolver("ziziro", run)) GTEST_SKIP() << "no path tracer in this build";
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_FALSE(contains(run.both, "stop hook: the cycle ran on past the time limit")) << run.both;
    EXPECT_EQ(occurrences(run.out, "[beauty] Ended at its time limit (0.02 min)."), 1u) << run.both;
    EXPECT_TRUE(contains(run.both, "Saved EXR: " + scene.dir.file("plane.exr"))) << run.both;
}
