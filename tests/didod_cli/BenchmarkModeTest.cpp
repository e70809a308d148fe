// The benchmark mode through the real executable: with a fresh user folder the program writes the
// preview scene there, renders it and reports its figure.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace didod_cli_test;

TEST(BenchmarkMode, RendersThePreviewSceneOfAFreshUserFolder)
{
    TempDir user;
    DidodEnv env;
    env.userDir = user.path();
    // A small picture and a low level keep the render to seconds; the scene is the stored one.
    DidodRun run = runDidod({"-bm", "-res:96x64", "-pf:with nnbeautyPass:\n .targetLevel = 2;\n"}, env);
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver in this build";
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_EQ(run.both.find("too few points"), std::string::npos) << run.both;
    EXPECT_EQ(run.both.find("Failed to start rendering"), std::string::npos) << run.both;
    EXPECT_NE(run.both.find("Bench: "), std::string::npos) << "the benchmark figure\n" << run.both;
    EXPECT_NE(run.both.find("preview-"), std::string::npos) << run.both;
    EXPECT_TRUE(std::filesystem::exists(user.path() + "/preview")) << "the preview folder of the user";
}
