// A scene the SDK writes into another folder renders from there: the picture its relative name finds
// in a folder beside it is found from the written file, whether that lies in the scene's own folder
// tree or elsewhere, and the scene then names it as the written file does.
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
    dir.write("src/maps/wood.tga", redOverBlueTga());
    SceneSpec spec;
    spec.width = spec.height = 32;
    spec.minutes = 0.002;
    spec.extra = "fileTexture wood:\n  .dir = \"maps\";\n  .file = \"wood\";\n  .ext = \".tga\";\n"
                 "lambert ground:\n  .reflectance |= wood.outColor;\n";
    const std::string source = dir.write("src/scene.qsa", sceneText(spec));
    const std::string maps = std::filesystem::canonical(dir.file("src/maps")).string();
    const struct {
        const char* target;
        std::string dir; // the picture's folder as the written file and then the scene name it
    } rows[] = {{"other/moved.qsa", maps}, {"src/sub/copy.qsa", "../maps"}, {"src/sub/copy.qsx", "../maps"}};
    for (const auto& [target, named] : rows) {
        SCOPED_TRACE(target);
        const std::string written = dir.file(target);
        std::filesystem::create_directories(std::filesystem::path(written).parent_path());
        {
            hv::didod_sdk::Scene scene;
            ASSERT_TRUE(scene.loadDefs(""));
            ASSERT_FALSE(scene.read(source.c_str(), false, nullptr).isNullHandle());
            ASSERT_TRUE(scene.write(written.c_str(), nullptr));
            EXPECT_EQ(std::string(scene.findNode("wood").input("dir").asString(false, nullptr).buf()), named);
        }
        const std::string picture = dir.file("moved.png");
        const DidodRun run = runDidod({"-i:" + written, "-o:" + picture});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver in this build";
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(std::filesystem::is_regular_file(picture)) << run.both;
        std::filesystem::remove(picture);
    }
    EXPECT_NE(fileBytes(dir.file("src/sub/copy.qsa")).find("\"../maps\""), std::string::npos);
}
