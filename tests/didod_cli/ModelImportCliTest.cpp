// Model files on the real executable: listed, refused when missing, and rendered.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

using namespace didod_cli_test;

namespace {

// A unit box of six quads with normals and texture coordinates.
const char* kBoxObj = R"(o box
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
v 1 1 1
v 0 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
f 1/1 4/4 3/3 2/2
f 5/1 6/2 7/3 8/4
f 1/1 2/2 6/3 5/4
f 2/1 3/2 7/3 6/4
f 3/1 4/2 8/3 7/4
f 4/1 1/2 5/3 8/4
)";

TEST(CliModelImport, AModelFileIsListedRenderedAndAMissingImportFails)
{
    TempDir dir;
    const std::string box = dir.write("box.obj", kBoxObj);

    DidodRun list = runDidod({"-i:" + box, "-ln:mesh"});
    EXPECT_EQ(list.status, 0) << list.both;
    EXPECT_NE(list.out.find("_aiMesh"), std::string::npos) << list.out;

    SceneSpec spec;
    spec.outputDir = dir.path();
    const std::string scene = dir.write("scene.qsa", sceneText(spec));
    DidodRun missing = runDidod({"-i:" + scene, "--import:" + dir.file("missing.obj")});
    EXPECT_EQ(missing.status, 1) << missing.both;
    EXPECT_NE(missing.err.find("--import not found: " + dir.file("missing.obj")), std::string::npos)
        << missing.err;

    DidodRun render = runDidod(
        {"-i:" + box, "-res:64x64", "-od:" + dir.path(), "-pf:with nnbeautyPass:\n .timeLimit = 0.0333;"});
    if (refusedForLackOfSolver(render.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(render.status, 0) << render.both;
    EXPECT_NE(render.out.find("Done."), std::string::npos) << render.both;
}

} // namespace
