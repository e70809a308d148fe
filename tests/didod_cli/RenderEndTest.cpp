// What ended a render, through the real executable: the last lines name the limit (time, samples,
// noise, level) or the stop, and the progress figure follows the limit that ends the render.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

using namespace didod_cli_test;

namespace {

// A 32 x 32 render of the plane under the white dome with the pass statements appended.
std::string sceneWith(const TempDir& dir, const char* solver, const std::string& pass)
{
    SceneSpec spec;
    spec.width = spec.height = 32;
    spec.minutes = 10; // far: another limit ends each render
    spec.solver = solver;
    spec.extra = "with beauty:\n" + pass;
    return dir.write(std::string(solver) + ".qsa", sceneText(spec));
}

// The status line of the pass that names the end: "[INFO][hh:mm:ss][beauty] <text>".
bool namesEnd(const std::string& console, const std::string& text)
{
    return console.find("][beauty] " + text + "\n") != std::string::npos;
}

} // namespace

TEST(RenderEnd, TheLastLinesNameTheLimitThatEndedTheRender)
{
    TempDir dir;
    const struct {
        const char* solver;
        std::string pass;
        std::string says;
    } cases[] = {
        // No noise target; at most 20 samples per pixel.
        {"ziziro", "  .targetNoise = 0;\n  .samplesLimit = 0.02;\n",
            "Ended at its samples limit (20 samples per pixel)."},
        // The loosest noise target: a flat plane under a uniform dome meets it long before its
        // samples limit of 100 thousand per pixel.
        {"ziziro", "  .targetNoise = 10;\n", "Ended at its noise target (10)."},
        // No noise target and no samples limit: only the time ends it.
        {"ziziro", "  .targetNoise = 0;\n  .timeLimit = 0.005;\n", "Ended at its time limit (0.005 min)."},
        {"dudiv", "  .timeLimit = 0;\n  .targetLevel = 2;\n",
            "Ended at its target level (4 samples per pixel)."},
        {"dudiv", "  .timeLimit = 0.005;\n  .targetLevel = 100;\n", "Ended at its time limit (0.005 min)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string scene = sceneWith(dir, c.solver, c.pass);
        DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("end.png")});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(namesEnd(run.out, c.says)) << run.both;
        EXPECT_EQ(run.out.find("Stopped on request"), std::string::npos) << run.both;
    }
}

// A render ended by its samples limit before the adaptive phase shows its progress towards that
// limit: every line after the start has a figure above 0 and below 100 % until it ends.
TEST(RenderEnd, TheProgressFollowsTheSamplesLimit)
{
    TempDir dir;
    const std::string scene = sceneWith(dir, "ziziro", "  .targetNoise = 0;\n  .samplesLimit = 0.05;\n");
    DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("end.png")});
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
    ASSERT_EQ(run.status, 0) << run.both;
    const std::regex line(R"(Ziziro \| Elapsed: \d+s( \| Progress: ([\d.]+)%)?( \| Bench: \d+)?\n)");
    int lines = 0;
    for (auto m = std::sregex_iterator(run.out.begin(), run.out.end(), line); m != std::sregex_iterator();
         ++m) {
        // The lines of the start, before any sample, have neither figure.
        if (!(*m)[1].matched && !(*m)[3].matched) continue;
        ++lines;
        ASSERT_TRUE((*m)[1].matched) << m->str() << run.both;
        const double percent = std::stod((*m)[2].str());
        EXPECT_GT(percent, 0.0) << m->str();
        EXPECT_LT(percent, 100.0) << m->str();
    }
    EXPECT_GE(lines, 1) << run.both;
    EXPECT_NE(run.out.find("| Complete\n"), std::string::npos) << run.both;
    EXPECT_TRUE(namesEnd(run.out, "Ended at its samples limit (50 samples per pixel).")) << run.both;
}

// A render stopped by a signal says so, and its last progress line is not "Complete".
TEST(RenderEnd, AStoppedRenderSaysItWasStoppedBeforeItsLimits)
{
    TempDir dir;
    const std::string scene = sceneWith(dir, "ziziro", "  .targetNoise = 0;\n");
    int sent = 0;
    DidodRun run
        = runDidod({"-i:" + scene, "-o:" + dir.file("end.png")}, {}, [&](pid_t pid, const std::string& out) {
              if (sent == 0 && out.find("| Bench: ") != std::string::npos) {
                  stopDidod(pid, SIGTERM);
                  ++sent;
              }
          });
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(namesEnd(run.out, "Stopped on request, before its limits.")) << run.both;
    EXPECT_EQ(run.out.find("| Complete\n"), std::string::npos) << run.both;
}

// A level names the samples per pixel the render holds: a render resumed from the merge of two
// renders of level 2 (4 samples each) holds 8, past its target, and a render of a region counts
// the region's pixels.
TEST(RenderEnd, ALevelNamesTheSamplesTheRenderHolds)
{
    TempDir dir;
    const std::string scene = sceneWith(dir, "dudiv", "  .timeLimit = 0;\n  .targetLevel = 2;\n");
    for (const char* host : {"a", "b"}) {
        DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file(std::string(host) + ".png")});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(namesEnd(run.out, "Ended at its target level (4 samples per pixel).")) << run.both;
    }
    const DidodRun merge = runDidod({"-m", dir.file("a.qsi"), dir.file("b.qsi"), "-o:" + dir.file("ab.qsi")});
    ASSERT_EQ(merge.status, 0) << merge.both;
    const DidodRun resumed = runDidod({"-i:" + scene, "-o:" + dir.file("ab.png")});
    ASSERT_EQ(resumed.status, 0) << resumed.both;
    EXPECT_TRUE(contains(resumed.out, "Resume QSI: " + dir.file("ab.qsi"))) << resumed.both;
    EXPECT_TRUE(namesEnd(resumed.out, "Ended at its target level (8 samples per pixel).")) << resumed.both;

    const std::string region = sceneWith(dir, "dudiv",
        "  .timeLimit = 0;\n  .targetLevel = 2;\nregion rg:\n  .offset = vec2(8 8);\n  .size = vec2(16 8);\n"
        "with cam:\n  .region = rg;\n");
    const DidodRun part = runDidod({"-i:" + region, "-o:" + dir.file("part.png")});
    ASSERT_EQ(part.status, 0) << part.both;
    EXPECT_TRUE(namesEnd(part.out, "Ended at its target level (4 samples per pixel).")) << part.both;
}
