// Saves that are off are not counted by the check before a render: a scene whose beauty pass saves
// no picture and no render image (saveImage and saveQsi -1) may read files named like the pictures
// it would otherwise write, on the command line and through the SDK, in both solvers; and it then
// writes none of them.
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

using namespace didod_cli_test;
namespace fs = std::filesystem;

namespace {

// Every name a picture of the scene sc.qsa below would take: the beauty pass's, its denoised and
// unprocessed companions, the albedo pass's.
const char* const kPictureNames[] = {"sc", "sc_denoised", "sc_nopost", "sc_albedo"};

// sc.qsa: a short 32 x 32 render in TGA pictures, denoised, with an albedo pass, whose ground's
// colour is the picture <texture>.tga beside it; its beauty pass's saves off.
std::string savesOffScene(const TempDir& dir, const std::string& solver, const std::string& texture)
{
    SceneSpec spec;
    spec.outputDir = dir.path();
    spec.width = spec.height = 32;
    spec.minutes = 0.005;
    spec.solver = solver;
    spec.extra = "fileTexture tex:\n  .file = \"" + texture + "\";\n  .ext = \".tga\";\n"
        + "lambert ground:\n  .reflectance |= tex.outColor;\nalbedoPass albedo:\n  .outputExt = \".tga\";\n"
        + "with s:\n  .extraPasses[*] = albedo;\nwith beauty:\n  .outputExt = \".tga\";\n"
        + "  .denoiseImage = \"atEnd\";\n  .saveImage = -1;\n  .saveQsi = -1;\n";
    return dir.write("sc.qsa", sceneText(spec));
}

// No picture of the scene's names but the texture, and no render image.
void expectNoneWritten(const TempDir& dir, const std::string& texture)
{
    for (const std::string name : kPictureNames)
        if (name != texture) {
            EXPECT_FALSE(fs::exists(dir.file(name + ".tga"))) << name;
        }
    EXPECT_FALSE(fs::exists(dir.file("sc.qsi")));
}

struct StartErrors : hv::didod_sdk::EngineObserver {
    std::string said;
    void onError(hv::String, hv::String text) override { said += std::string(text.c_str()) + "\n"; }
};

} // namespace

TEST(SavesOff, ASceneMayReadWhatItsSavesThatAreOffWouldWrite)
{
    for (const std::string solver : {"ziziro", "dudiv"})
        for (const std::string texture : kPictureNames) {
            SCOPED_TRACE(solver + ", texture " + texture);
            TempDir dir;
            const std::string read = dir.write(texture + ".tga", redOverBlueTga());
            const std::string scene = savesOffScene(dir, solver, texture);
            if (texture == "sc") {
                // The same scene with its picture saved is refused.
                const DidodRun saved = runDidod({"-i:" + scene, "-pf:with beauty:\n .saveImage = 0;"});
                EXPECT_EQ(saved.status, 1) << saved.both;
                EXPECT_NE(saved.err.find("Cannot render: the picture"), std::string::npos) << saved.both;
            }
            const DidodRun run = runDidod({"-i:" + scene});
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
            EXPECT_EQ(run.status, 0) << run.both;
            EXPECT_EQ(run.err.find("Cannot render"), std::string::npos) << run.both;
            EXPECT_EQ(fileBytes(read), redOverBlueTga());
            expectNoneWritten(dir, texture);

            hv::didod_sdk::Engine engine;
            StartErrors errors;
            engine.subscribe(&errors);
            engine.scene().loadDefs("");
            ASSERT_TRUE(engine.loadScene(scene.c_str(), nullptr));
            EXPECT_TRUE(engine.start()) << errors.said;
            for (int i = 0; i < 1200 && !engine.stopped(); ++i) ::usleep(100000);
            EXPECT_TRUE(engine.stopped());
            engine.unsubscribe(&errors);
            EXPECT_EQ(errors.said.find("Cannot render"), std::string::npos) << errors.said;
            EXPECT_EQ(fileBytes(read), redOverBlueTga());
            expectNoneWritten(dir, texture);
        }
}
