// A command-line render keeps its results when its console goes away (a closed pipe) and when it
// is asked to end (SIGTERM, SIGHUP): the picture and the render image are written and the render
// image's lock file is removed.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A plane under a white sky in the solver given, picture and render image named out.*; a short
// render, or (untilStopped) one that runs for minutes unless it is stopped.
struct Render {
    TempDir dir;
    std::string scene, picture, qsi;
    std::vector<std::string> args;
    Render(const std::string& solver, bool untilStopped)
    {
        SceneSpec spec;
        spec.solver = solver;
        spec.outputDir = dir.path();
        spec.width = spec.height = 32;
        spec.minutes = untilStopped ? 2.0 : 0.0;
        // The picture and the render image are saved at the render's end only (saveImage and saveQsi 0).
        if (solver == "dudiv")
            spec.extra
                = std::string("with beauty:\n  .targetLevel = ") + (untilStopped ? "30u" : "2u") + ";\n";
        else
            spec.extra = untilStopped ? "with beauty:\n  .targetNoise = 0;\n  .targetLevel = 100;\n"
                                      : "with beauty:\n  .samplesLimit = 0.016;\n";
        scene = dir.write("scene.qsa", sceneText(spec));
        picture = dir.file("out.png");
        qsi = dir.file("out.qsi");
        args = {"-i:" + scene, "-o:" + picture};
    }
    // The picture, and for the legacy solver a render image that reads back with samples, are
    // there; no lock file is left.
    void expectSaved(const std::string& solver, const std::string& console) const
    {
        EXPECT_TRUE(fs::is_regular_file(picture) && fs::file_size(picture) > 0) << console;
        if (solver == "dudiv") {
            hv::didod::QsiOld q;
            hv::didod::QsiHeader header;
            hv::String error;
            EXPECT_TRUE(q.loadWithCreate(header, qsi.c_str(), &error)) << error.buf() << "\n" << console;
            EXPECT_GT(q.header.iterations, 0u);
        }
        EXPECT_FALSE(fs::exists(qsi + ".lock")) << console;
    }
};

// The console shows a progress line of the render.
bool renderProgressed(const std::string& out)
{
    const size_t start = out.find("Start rendering 'beauty'");
    return start != std::string::npos && out.find(" | Elapsed: ", start) != std::string::npos;
}

// The run's engine refused to start: this build carries no path-tracing solver.
bool lacksSolver(const std::string& solver, const DidodRun& run)
{
    return solver == "ziziro" && run.status == 2;
}

} // namespace

// The reader of the console goes before the render begins (standard output alone, and both streams
// as "2>&1"): the messages are dropped, the render ends as it would, with its own exit code.
TEST(CliRenderSurvival, AClosedConsoleDoesNotEndTheRender)
{
    struct Case {
        const char* solver;
        bool errorToo;
    } cases[] = {{"ziziro", false}, {"ziziro", true}, {"dudiv", false}, {"dudiv", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + (c.errorToo ? ", 2>&1" : ", standard output"));
        Render r(c.solver, false);
        DidodEnv env;
        env.outputClosed = true;
        env.errorToOutput = c.errorToo;
        DidodRun run = runDidod(r.args, env);
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(run.status, 0) << run.err;
        r.expectSaved(c.solver, run.err);
    }
}

// Started with its standard streams closed (a daemon, a cron job), the render still saves its picture
// and render image whole, and no file it writes holds a line of the console: not the lock file (seen
// through a second link made to it beforehand), the render image or the picture.
TEST(CliRenderSurvival, StandardStreamsClosedFromTheStartTakeNoFile)
{
    for (const char* closed : {"<&- >&- 2>&-", ">&- 2>&-"}) {
        SCOPED_TRACE(closed);
        Render r("dudiv", false);
        std::ofstream(r.qsi + ".lock").flush();
        fs::create_hard_link(r.qsi + ".lock", r.dir.file("seen.lock"));
        DidodEnv env;
        env.closedStreams = closed;
        const DidodRun run = runDidod(r.args, env);
        EXPECT_EQ(run.status, 0);
        r.expectSaved("dudiv", run.both);
        for (const auto& entry : fs::directory_iterator(r.dir.path())) {
            const std::string bytes = fileBytes(entry.path().string());
            for (const char* console : {"[INFO]", "[WARN]", "[ERROR]", "Rendering "})
                EXPECT_FALSE(contains(bytes, console)) << entry.path() << " holds " << console;
        }
    }
}

// SIGTERM and SIGHUP after the first progress line stop the render as Ctrl-C does: the notice, what
// was rendered saved, exit code 0, no lock file.
TEST(CliRenderSurvival, TermAndHupStopTheRenderAndSaveIt)
{
    struct Case {
        const char* solver;
        int signal;
        const char* notice;
    } cases[] = {
        {"ziziro", SIGTERM, "SIGTERM received, stopping render. Send it again to abort immediately."},
        {"ziziro", SIGHUP, "SIGHUP received, stopping render. Send it again to abort immediately."},
        {"dudiv", SIGTERM, "SIGTERM received, stopping render. Send it again to abort immediately."},
        {"dudiv", SIGHUP, "SIGHUP received, stopping render. Send it again to abort immediately."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + " " + strsignal(c.signal));
        Render r(c.solver, true);
        int sent = 0;
        DidodRun run = runDidod(r.args, {}, [&](pid_t pid, const std::string& out) {
            if (sent == 0 && renderProgressed(out)) {
                kill(pid, c.signal);
                ++sent;
            }
        });
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(sent, 1) << run.both;
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(contains(run.out, c.notice)) << run.both;
        EXPECT_TRUE(contains(run.out, "Done.")) << run.both;
        r.expectSaved(c.solver, run.both);
    }
}

// A second signal after the notice ends the process at once (unless the stop was done before it
// came); the render image's lock file goes either way.
TEST(CliRenderSurvival, ASecondSignalEndsAtOnceAndLeavesNoLockFile)
{
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Render r("dudiv", true);
        int sent = 0;
        DidodRun run = runDidod(r.args, {}, [&](pid_t pid, const std::string& out) {
            if (sent == 0 && renderProgressed(out)) {
                kill(pid, signal);
                ++sent;
            } else if (sent == 1 && contains(out, "received, stopping render.")) {
                kill(pid, signal);
                ++sent;
            }
        });
        EXPECT_EQ(sent, 2) << run.both;
        if (run.status != 0) {
            EXPECT_EQ(run.status, 128 + signal) << run.both;
        }
        EXPECT_FALSE(fs::exists(r.qsi + ".lock")) << run.both;
    }
}
