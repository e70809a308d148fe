// Two engines of one SDK program (tests/sdk_engines/SdkTwoEngines.cpp) each keep what is theirs: both
// render one scene at once when neither saves a render image, and what one engine's start noted of
// the files it reads stays its own while the other starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

DidodRun twoEngines(const std::vector<std::string>& args)
{
    DidodEnv env;
    env.program = HV_SDK_TWO_ENGINES;
    return runDidod(args, env);
}

std::string smallScene(const std::string& solver, const std::string& extra)
{
    SceneSpec spec;
    spec.solver = solver;
    spec.minutes = 0.0;
    spec.width = spec.height = 32;
    spec.extra = "with beauty:\n  .targetLevel = 2u;\n" + extra;
    return sceneText(spec);
}

} // namespace

// One scene, loaded by the second engine from the first or read from its file by each: both render
// it at the same time, with their saves off, and each writes its picture.
TEST(CliTwoEngines, BothRenderOneSceneWhenNeitherSavesARenderImage)
{
    for (const char* solver : {"dudiv", "ziziro"})
        for (const char* how : {"shared", "files"}) {
            SCOPED_TRACE(std::string(solver) + ", " + how);
            TempDir dir;
            const std::string scene = dir.write("base.qsa", smallScene(solver, ""));
            const DidodRun run = twoEngines({how, scene, dir.path()});
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver in this build";
            EXPECT_EQ(run.status, 0) << run.both;
            EXPECT_TRUE(contains(run.both, "engine 1 rendered")) << run.both;
            EXPECT_TRUE(contains(run.both, "engine 2 rendered")) << run.both;
            EXPECT_FALSE(contains(run.both, "in use by another render")) << run.both;
            for (const char* picture : {"engine1.png", "engine2.png"})
                EXPECT_GT(fs::file_size(dir.file(picture)), 0u) << picture;
            EXPECT_FALSE(fs::exists(dir.file("base.qsi")));
            EXPECT_FALSE(fs::exists(dir.file("base.qsi.lock")));
        }
}

// The first engine's texture is replaced while its start reads it, and the second engine starts then:
// the first engine's render still says that the file changed while it was read, and its render image
// is continued from neither with the new file in place nor with the old one back.
TEST(CliTwoEngines, AnotherEnginesStartLeavesTheFilesNotedBeforeTheReadAsTheyWere)
{
    TempDir dir;
    const char kRed[] = "\x00\x00\xff", kBlue[] = "\xff\x00\x00";
    dir.write("tex.tga", plainTga(kRed));
    dir.write("new.tga", plainTga(kBlue));
    const std::string scene = dir.write("scene.qsa",
        smallScene("dudiv",
            "with beauty:\n  .saveQsi = 1;\n  .saveImage = -1;\nfileTexture tex:\n  .file = \"tex\";\n  "
            ".ext = \".tga\";\nlambert ground:\n  .reflectance |= tex.outColor;\n"));
    const std::string other
        = dir.write("other.qsa", smallScene("dudiv", "with beauty:\n  .saveQsi = -1;\n  .saveImage = -1;\n"));
    const std::string tex = fs::canonical(dir.file("tex.tga")).string(), qsi = dir.file("scene.qsi");
    const DidodRun run = twoEngines({"between", scene, other, dir.file("tex.tga"), dir.file("new.tga")});
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_TRUE(contains(run.both, tex + " changed while the render read it")) << run.both;
    const std::string saved = fileBytes(qsi);
    ASSERT_FALSE(saved.empty()) << run.both;
    for (const char* now : {kBlue, kRed}) {
        SCOPED_TRACE(now == kBlue ? "the new file in place" : "the old one back");
        dir.write("tex.tga", plainTga(now));
        dir.write("scene.qsi", saved);
        expectNotContinuedForOtherContents(scene, qsi, tex);
    }
}
