// One stop ends the whole render of a scene with extra passes: the pass being rendered saves as a
// stop saves, no later pass starts, one line names the passes left out, the exit code is the
// signal's and no lock file is left; in both solvers, a single render and both kinds of turntable.
// Without a stop, each extra pass ends at its own limits.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/CheckedBuild.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

// Statements for a pass of the solver that renders until it is stopped (no limit, no target), or
// that ends on its own at a time limit of a second.
std::string passLimits(const std::string& pass, const std::string& solver, bool untilStopped)
{
    return "with " + pass + ":\n  .solver = \"" + solver
        + "\";\n  .timeLimit = " + (untilStopped ? "0" : "0.017")
        + ";\n  .targetLevel = 100u;\n  .targetNoise = 0;\n  .samplesLimit = 0;\n";
}

// The file names of the folder.
std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The console shows a progress line with a speed figure of the pass: samples have been taken.
bool passProgressed(const std::string& out, const std::string& pass)
{
    const size_t start = out.find("Start rendering '" + pass + "'");
    if (start == std::string::npos) return false;
    for (size_t at = out.find(" | Bench: ", start); at != std::string::npos;
         at = out.find(" | Bench: ", at + 1)) {
        const char digit = at + 10 < out.size() ? out[at + 10] : '0';
        if (digit >= '1' && digit <= '9') return true;
    }
    return false;
}

// A 32 x 32 plane under the sky ("scene.qsa" in the folder, pictures named by the scene) with the
// beauty pass and the extra passes named, each picture under its pass's name.
struct PassesRender {
    TempDir dir;
    std::string scene;
    PassesRender(const std::string& solver, bool beautyUntilStopped, const std::vector<std::string>& extras)
    {
        SceneSpec spec;
        spec.solver = solver;
        spec.outputDir = dir.path();
        spec.width = spec.height = 32;
        spec.extra = passLimits("beauty", solver, beautyUntilStopped);
        for (const std::string& pass : extras) {
            spec.extra += "beautyPass " + pass + ":\n  .outputName = \"" + pass + "\";\n";
            spec.extra += passLimits(pass, solver, true);
            spec.extra += "with s:\n  .extraPasses[*] = " + pass + ";\n";
        }
        scene = dir.write("scene.qsa", sceneText(spec));
    }
    // The render image of the name reads back with samples.
    void expectRenderImage(const std::string& name, const std::string& console) const
    {
        hv::didod::QsiOld q;
        hv::didod::QsiHeader header;
        hv::String error;
        EXPECT_TRUE(q.loadWithCreate(header, dir.file(name).c_str(), &error)) << error.buf() << "\n"
                                                                              << console;
        EXPECT_GT(q.header.iterations, 0u) << name;
    }
};

// The run's engine refused to start: this build carries no path-tracing solver.
bool lacksSolver(const std::string& solver, const DidodRun& run)
{
    return solver == "ziziro" && run.status == 2 && refusedForLackOfSolver(run.both);
}

// A stop, however long the passes after it would render, ends the program well before this; a
// program still running then is killed, with this status.
constexpr int kTimeoutSeconds = 30 * checkedbuild::kSlowdown;
constexpr int kKilledAtTimeout = 128 + SIGKILL;

} // namespace

// A signal while the beauty pass renders: its picture (and dudiv's render image) are saved under its
// name, none of the extra passes starts or writes a file, and one line names them all.
TEST(CliStopPasses, AStopInTheBeautyPassEndsTheRenderBeforeAnyExtraPass)
{
    const std::vector<std::string> extras = {"second", "third", "fourth", "fifth", "sixth", "seventh",
        "eighth", "ninth", "tenth", "eleventh", "twelfth", "thirteenth"};
    std::string named;
    for (const std::string& pass : extras) named += (named.empty() ? "'" : ", '") + pass + "'";
    const std::string line = "Passes not rendered, as the render was stopped: " + named + ".";
    struct Case {
        const char* solver;
        int signal;
        int status;
    } cases[] = {
        {"dudiv", SIGTERM, 143},
        {"ziziro", SIGTERM, 143},
        {"dudiv", SIGHUP, 129},
        {"ziziro", SIGINT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + " " + strsignal(c.signal));
        PassesRender r(c.solver, true, extras);
        int sent = 0;
        const DidodRun run = runDidod(
            {"-i:" + r.scene}, {},
            [&](pid_t pid, const std::string& out) {
                if (sent == 0 && passProgressed(out, "beauty")) {
                    stopDidod(pid, c.signal);
                    ++sent;
                }
            },
            kTimeoutSeconds);
        if (lacksSolver(c.solver, run)) continue;
        ASSERT_NE(run.status, kKilledAtTimeout) << "the program did not end after the stop\n" << run.both;
        EXPECT_EQ(sent, 1) << run.both;
        EXPECT_EQ(run.status, c.status) << run.both;
        EXPECT_EQ(occurrences(run.out, line), 1u) << run.both;
        EXPECT_FALSE(contains(run.out, "Start rendering 'second'")) << run.both;
        EXPECT_TRUE(contains(run.out, "Done.")) << run.both;
        std::set<std::string> expected = {"scene.qsa", "scene.png"};
        if (std::string(c.solver) == "dudiv") expected.insert("scene.qsi");
        EXPECT_EQ(filesIn(r.dir.path()), expected) << run.both;
        if (std::string(c.solver) == "dudiv") r.expectRenderImage("scene.qsi", run.both);
    }
}

// A signal while an extra pass renders, the beauty pass having ended on its own: that pass saves
// under its own name as a stop saves, the passes after it are named and write nothing.
TEST(CliStopPasses, AStopInAnExtraPassSavesItAndEndsTheRender)
{
    for (const char* solver : {"dudiv", "ziziro"}) {
        SCOPED_TRACE(solver);
        PassesRender r(solver, false, {"second", "third"});
        int sent = 0;
        const DidodRun run = runDidod(
            {"-i:" + r.scene}, {},
            [&](pid_t pid, const std::string& out) {
                if (sent == 0 && passProgressed(out, "second")) {
                    stopDidod(pid, SIGTERM);
                    ++sent;
                }
            },
            kTimeoutSeconds);
        if (lacksSolver(solver, run)) continue;
        ASSERT_NE(run.status, kKilledAtTimeout) << "the program did not end after the stop\n" << run.both;
        EXPECT_EQ(sent, 1) << run.both;
        EXPECT_EQ(run.status, 143) << run.both;
        EXPECT_EQ(occurrences(run.out, "Pass not rendered, as the render was stopped: 'third'."), 1u)
            << run.both;
        EXPECT_FALSE(contains(run.out, "Start rendering 'third'")) << run.both;
        std::set<std::string> expected = {"scene.qsa", "scene.png", "second.png"};
        if (std::string(solver) == "dudiv") expected.insert({"scene.qsi", "second.qsi"});
        EXPECT_EQ(filesIn(r.dir.path()), expected) << run.both;
        if (std::string(solver) == "dudiv") r.expectRenderImage("second.qsi", run.both);
    }
}

// A turntable (the built-in one and the developer's) stopped in its first frame renders neither the
// frame's extra pass nor a later frame.
TEST(CliStopPasses, AStopEndsATurntableAtTheFrameItReached)
{
    struct Case {
        const char* solver;
        bool dev;
        std::vector<std::string> options;
    } cases[] = {
        {"dudiv", false, {"-rtt", "-tta:2", "-tts:1"}},
        {"ziziro", false, {"-rtt", "-tta:2", "-tts:1"}},
        {"dudiv", true, {"-rtt", "-tts:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + (c.dev ? " developer" : ""));
        PassesRender r(c.solver, true, {"second"});
        std::vector<std::string> args = {"-i:" + r.scene};
        args.insert(args.end(), c.options.begin(), c.options.end());
        DidodEnv env;
        env.dev = c.dev;
        int sent = 0;
        const DidodRun run = runDidod(
            args, env,
            [&](pid_t pid, const std::string& out) {
                if (sent == 0 && passProgressed(out, "beauty")) {
                    stopDidod(pid, SIGTERM);
                    ++sent;
                }
            },
            kTimeoutSeconds);
        if (lacksSolver(c.solver, run)) continue;
        ASSERT_NE(run.status, kKilledAtTimeout) << "the program did not end after the stop\n" << run.both;
        EXPECT_EQ(sent, 1) << run.both;
        EXPECT_EQ(run.status, 143) << run.both;
        EXPECT_EQ(occurrences(run.out, "Pass not rendered, as the render was stopped: 'second'."), 1u)
            << run.both;
        EXPECT_EQ(occurrences(run.out, "Start rendering '"), 1u) << run.both;
        for (const std::string& name : filesIn(r.dir.path())) {
            EXPECT_FALSE(contains(name, "second")) << name << "\n" << run.both;
            EXPECT_FALSE(contains(name, "0001")) << name << "\n" << run.both;
            EXPECT_FALSE(contains(name, ".lock")) << name << "\n" << run.both;
        }
    }
}

// An extra beauty pass ends at its own samples limit (ziziro) or target level (dudiv), whatever the
// settings' beauty pass says, and saves its own picture.
TEST(CliStopPasses, AnExtraPassEndsAtItsOwnLimitsWithoutAStop)
{
    const struct {
        const char* solver;
        const char* limit; // the extra pass's own
        const char* said;
    } cases[] = {
        {"ziziro", "  .samplesLimit = 0.008;\n", "Ended at its samples limit (8 samples per pixel)."},
        {"dudiv", "  .targetLevel = 2u;\n", "Ended at its target level"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.solver);
        PassesRender r(c.solver, false, {"second"});
        const DidodRun run = runDidod(
            {"-i:" + r.scene, std::string("-pf:with second:\n") + c.limit}, {}, {}, kTimeoutSeconds);
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(run.status, 0) << run.both;
        const size_t second = run.out.find("Start rendering 'second'");
        ASSERT_NE(second, std::string::npos) << run.both;
        EXPECT_TRUE(contains(run.out.substr(second), c.said)) << run.both;
        EXPECT_TRUE(fs::exists(r.dir.file("second.png"))) << run.both;
    }
}
