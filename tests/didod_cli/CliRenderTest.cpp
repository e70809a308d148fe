// Renders through the real executable: the console's course, Ctrl-C and the built-in turntable.
// Without a path-tracing solver in the program the engine refuses each start, which is checked
// instead.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

const std::string kRule(79, '=');
const std::string kCtrlC = "CTRL-C received, stopping render. Press CTRL+C again to abort immediately.";

const std::string kUntilStopped = "with beauty:\n  .targetNoise = 0;\n  .targetLevel = 100;\n";

std::string notice(const std::string& text) { return "\n" + kRule + "\n " + text + "\n" + kRule + "\n\n"; }

// The texts appear in this order.
void expectInOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& p : parts) {
        size_t found = text.find(p, at);
        EXPECT_NE(found, std::string::npos) << "missing after offset " << at << ": " << p << "\nin:\n"
                                            << text;
        if (found != std::string::npos) at = found + p.size();
    }
}

struct Scene {
    TempDir dir;
    std::string path;
    explicit Scene(SceneSpec spec = {})
    {
        spec.outputDir = dir.path();
        path = dir.write("plane.qsa", sceneText(spec));
    }
};

} // namespace

TEST(CliRender, ConsoleShowsStartBannerProgressStopAndDone)
{
    Scene scene;
    DidodRun run = runDidod({"-i:" + scene.path});
    if (refusedForLackOfSolver(run.both)) {
        EXPECT_EQ(run.status, 2);
        expectInOrder(run.both,
            {notice("Didod 26.4.0.0"), notice("Rendering " + scene.path),
                "the ziziro solver is not available."});
        EXPECT_NE(run.err.find(" [ERROR] Failed to start rendering input file.\n"), std::string::npos);
        return;
    }
    EXPECT_EQ(run.status, 0) << run.both;
    expectInOrder(run.both,
        {notice("Didod 26.4.0.0"), notice("Rendering " + scene.path), "Engine starting...",
            " Start rendering 'beauty'", "Ziziro | Elapsed: ", "beauty stopped.", notice("Done.")});
}

TEST(CliRender, OneCtrlCStopsTheRenderInOrderAndTheSecondEndsTheProcess)
{
    SceneSpec spec;
    spec.minutes = 2;
    // No noise or level target: the render runs until its time limit unless it is stopped.
    spec.extra = kUntilStopped;
    Scene scene(spec);
    int sent = 0;
    DidodRun once = runDidod({"-i:" + scene.path}, {}, [&](pid_t pid, const std::string& out) {
        if (sent == 0 && out.find("Start rendering 'beauty'") != std::string::npos) {
            stopDidod(pid, SIGINT);
            ++sent;
        }
    });
    if (refusedForLackOfSolver(once.both)) {
        EXPECT_EQ(once.status, 2);
        return;
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(once.status, 0) << once.both;
    expectInOrder(once.out, {notice(kCtrlC), notice("Done.")});

    sent = 0;
    DidodRun twice = runDidod({"-i:" + scene.path}, {}, [&](pid_t pid, const std::string& out) {
        if (sent == 0 && out.find("Start rendering 'beauty'") != std::string::npos) {
            stopDidod(pid, SIGINT);
            ++sent;
        } else if (sent == 1 && out.find(kCtrlC) != std::string::npos) {
            stopDidod(pid, SIGINT);
            ++sent;
        }
    });
    // The first signal already stops the render: when its stop completes before the second signal
    // lands, the run ends normally; otherwise the second signal ends the process, without "Done.".
    if (twice.status == 0) {
        EXPECT_NE(twice.out.find(notice("Done.")), std::string::npos) << twice.both;
    } else {
        EXPECT_EQ(twice.status, 128 + SIGINT) << twice.both;
        EXPECT_EQ(twice.out.find(notice("Done.")), std::string::npos);
    }
}

TEST(CliRender, TurntableAnnouncesItsStepsAndNamesEachFrame)
{
    Scene scene;
    DidodRun defaultStep = runDidod({"-i:" + scene.path, "-rtt", "-tta:2.5"});
    EXPECT_NE(defaultStep.out.find("[INFO] Rendering 2 steps through 2.5\u00b0 by steps of 1\u00b0.\n"),
        std::string::npos);

    DidodRun run = runDidod({"-i:" + scene.path, "-rtt", "-tta:100", "-tts:30"});
    expectInOrder(run.out,
        {"[INFO] Rendering 3 steps through 100\u00b0 by steps of 30\u00b0.\n",
            notice("Rendering turntable frame plane_0000.")});
    if (refusedForLackOfSolver(run.both)) {
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(" [ERROR] Failed to start rendering animation frame 0.\n"), std::string::npos);
        return;
    }
    EXPECT_EQ(run.status, 0) << run.both;
    expectInOrder(run.out,
        {notice("Rendering turntable frame plane_0001."), notice("Rendering turntable frame plane_0002."),
            notice("Done.")});
    for (const char* frame : {"plane_0000.png", "plane_0001.png", "plane_0002.png"})
        EXPECT_TRUE(std::filesystem::exists(scene.dir.file(frame))) << frame;
    EXPECT_FALSE(std::filesystem::exists(scene.dir.file("plane_0003.png")));
}

// A turntable's frames take the output name and folder that -o or -on give (else the scene's), with
// the frame number; a dudiv frame writes its render image beside its picture, as the help says.
TEST(CliRender, TurntableFramesTakeTheOutputNameAndADudivFrameItsRenderImage)
{
    DidodRun help = runDidod({"-h"});
    EXPECT_NE(help.out.find("a dudiv frame also writes its render image (NAME_0000.qsi)"), std::string::npos)
        << help.out;
    const struct {
        const char* solver;
        std::string option; // %s: the scene's folder
        std::vector<std::string> files;
    } cases[] = {
        {"ziziro", "-o:%s/sub/x.jpg", {"sub/x_0000.jpg", "sub/x_0001.jpg"}},
        {"ziziro", "-on:named", {"named_0000.png", "named_0001.png"}},
        {"dudiv", "", {"plane_0000.png", "plane_0000.qsi", "plane_0001.png", "plane_0001.qsi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + " " + c.solver);
        SceneSpec spec;
        spec.width = spec.height = 32;
        spec.minutes = 0.005;
        spec.solver = c.solver;
        Scene scene(spec);
        std::vector<std::string> args = {"-i:" + scene.path, "-rtt", "-tta:2", "-tts:1"};
        if (!c.option.empty()) {
            std::string option = c.option;
            if (const size_t at = option.find("%s"); at != std::string::npos)
                option.replace(at, 2, scene.dir.path());
            args.push_back(option);
        }
        DidodRun run = runDidod(args);
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_EQ(run.status, 0) << run.both;
        size_t count = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(scene.dir.path()))
            if (e.is_regular_file() && e.path().extension() != ".qsa") ++count;
        EXPECT_EQ(count, c.files.size()) << run.both;
        for (const std::string& file : c.files)
            EXPECT_TRUE(std::filesystem::exists(scene.dir.file(file))) << file;
    }
}

// An angle beyond a full turn or of 0, a step that gives no frame or more than 3600, and either
// one that is not a finite number, are refused before the scene is read, with the accepted range;
// nothing is rendered or written.
TEST(CliRender, TurntableValuesOutsideTheAcceptedRangesAreRefused)
{
    Scene scene;
    const std::string angle = "-tta (turnTableAngle) must be an angle in degrees from -360 to 360, not 0: ";
    const std::string fullTurn = "-tts (turnTableStep) must be a step of the angle's sign from 0.1 to 360 "
                                 "degrees, which gives 1 to 3600 frames over 360 degrees: ";
    const struct {
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{"-tts:0"}, fullTurn + "0 gives too many."},
        {{"-tts:-1"}, fullTurn + "-1 gives none."},
        {{"-tts:1e-30"}, fullTurn + "1e-30 gives too many."},
        {{"-tts:0.09"}, fullTurn + "0.09 gives too many."},
        {{"-tts:1e30"}, fullTurn + "1e+30 gives none."},
        {{"-tts:361"}, fullTurn + "361 gives none."},
        {{"-tta:0"}, angle + "0 is not."},
        {{"-tta:1e12"}, angle + "1e+12 is not."},
        {{"-tta:-360.5"}, angle + "-360.5 is not."},
        {{"-tta:abc", "-tts:1"}, angle + "abc is not."},
        {{"-tta:inf"}, angle + "inf is not."},
        {{"-tta:nan", "-tts:1"}, angle + "nan is not."},
        {{"-tts:x", "-tta:2.5"},
            "-tts (turnTableStep) must be a step of the angle's sign from 0.000694444 to 2.5 degrees, which "
            "gives 1 to 3600 frames over 2.5 degrees: x is not a finite number."},
        {{"-tts:nan"}, fullTurn + "nan is not a finite number."},
        {{"-tts:-inf"}, fullTurn + "-inf is not a finite number."},
        {{"-tta:-90"},
            "-tts (turnTableStep) must be a step of the angle's sign from -0.025 to -90 degrees, which gives "
            "1 to 3600 frames over -90 degrees: 1 gives none."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front());
        std::vector<std::string> args = {"-i:" + scene.path, "-rtt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        DidodRun run = runDidod(args);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_NE(run.err.find(" [ERROR] " + c.error + "\n"), std::string::npos) << run.both;
        EXPECT_EQ(run.both.find("Rendering "), std::string::npos) << run.both;
        EXPECT_EQ(run.both.find("Done."), std::string::npos) << run.both;
    }
    for (const auto& e : std::filesystem::directory_iterator(scene.dir.path()))
        EXPECT_EQ(e.path().extension(), ".qsa") << e.path();
}
