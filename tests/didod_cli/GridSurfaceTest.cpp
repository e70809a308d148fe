// A grid surface, terrain from a height map, renders through the real executable with either solver
// without a message about inputs a grid does not have.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace didod_cli_test;

TEST(CliGridSurface, AGridWithAHeightMapRendersWithoutErrors)
{
    TempDir dir;
    dir.write("height.tga", redOverBlueTga());
    for (const char* solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        SceneSpec spec;
        spec.outputDir = dir.path();
        spec.width = spec.height = 32;
        spec.minutes = 0.005;
        spec.solver = solver;
        spec.extra
            = "xform w:\n  .children[*] = gridXf;\nxform gridXf:\n  .material = ground;\n  .children[*] = "
              "gs;\ngridSurface gs:\n  .dir = \""
            + dir.path() + "\";\n  .file = \"height\";\n  .ext = \".tga\";\n  .maxHeight = 0.5;\n";
        const std::string scene = dir.write(std::string(solver) + ".qsa", sceneText(spec));
        DidodRun run = runDidod({"-i:" + scene});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_EQ(run.both.find("[ERROR]"), std::string::npos) << run.both;
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(std::string(solver) + ".png"))) << run.both;
    }
}
