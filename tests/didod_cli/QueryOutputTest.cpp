// A query's answer is its standard output: when that cannot be written (a full disk, a closed
// descriptor) the program says so and fails instead of exiting 0 with nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

TEST(CliQueryOutput, AnAnswerThatCannotBeWrittenFailsWithTheReason)
{
    TempDir dir;
    const std::string scene = dir.write("scene.qsa", sceneText({}));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string answer; // a part of the answer on a console that takes it
    } cases[] = {
        {"attribute query", {"-i:" + scene, "-qa:cam.resolution"}, "64"},
        {"node list", {"-i:" + scene, "-ln:camera"}, "cam"},
        {"version", {"-v"}, "."},
        {"help", {"-h"}, "Didod CLI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DidodRun fine = runDidod(c.args);
        EXPECT_EQ(fine.status, 0) << fine.both;
        EXPECT_NE(fine.out.find(c.answer), std::string::npos) << fine.out;

        DidodEnv full;
        full.outputFile = "/dev/full";
        const DidodRun run = runDidod(c.args, full);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(
            run.err.find(" [ERROR] Cannot write the output: No space left on device\n"), std::string::npos)
            << run.err;
    }
}
