// A scene the SDK writes into another folder renders from there: the picture its relative name
// found in the scene's "res" folder is found from the written file.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "didod_sdk/api/Handles.h"

using namespace didod_cli_test;

TEST(CliWrittenScene, ASceneWrittenToAnotherFolderRendersWithItsPicture)
{
    TempDir dir;
    dir.write("src/res/tex.tga", redOverBlueTga());
    SceneSpec spec;
    spec.width = spec.height = 32;
    spec.minutes = 0.002;
    spec.extra = "fileTexture tex:\n  .file = \"tex\";\n  .ext = \".tga\";\nlambert ground:\n"
                 "  .reflectance |= tex.outColor;\n";
    const std::string source = dir.write("src/scene.qsa", sceneText(spec));
    const std::string written = dir.file("other/moved.qsa");
    std::filesystem::create_directories(dir.file("other"));
    {
        hv::didod_sdk::Scene scene;
        ASSERT_TRUE(scene.loadDefs(""));
        ASSERT_FALSE(scene.read(source.c_str(), false, nullptr).isNullHandle());
        ASSERT_TRUE(scene.write(written.c_str(), nullptr));
    }
    const std::string picture = dir.file("moved.png");
    const DidodRun run = runDidod({"-i:" + written, "-o:" + picture});
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver in this build";
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_TRUE(std::filesystem::is_regular_file(picture)) << run.both;
}
