// Picture kinds through the real executable: one that is not written, however it is named, is
// refused before the render.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;
namespace fs = std::filesystem;

namespace {

// A short render of 32 x 32 pixels into the folder, saved there under the name; its path.
std::string writeScene(const TempDir& dir, const std::string& name, const std::string& extra = "")
{
    SceneSpec spec;
    spec.outputDir = dir.path();
    spec.width = spec.height = 32;
    spec.minutes = 0.005;
    spec.extra = extra;
    return dir.write(name, sceneText(spec));
}

constexpr int kProcessSeconds = 60;

} // namespace

// A picture kind that is not written is refused before the render whether the scene, a fragment
// or a path override names it, as an -o name of that kind is: exit code 1, and nothing is rendered
// or written.
TEST(PictureKind, OneThatIsNotWrittenIsRefusedBeforeTheRender)
{
    TempDir dir;
    const std::string kinds = "the kinds written are .png, .jpg, .jpeg, .bmp, .tga, .tif, .tiff, .iff, .dpx, "
                              ".exr and .hdr.";
    const std::string refused = "[ERROR] Cannot save the render, nothing is rendered: the picture ";
    const struct {
        const char* what;
        std::string extra; // in the scene file
        std::string option;
        std::string said;
    } cases[] = {
        {"the scene's outputExt", "with beauty:\n  .outputExt = \".xyz\";\n", "",
            refused + dir.file("scene.xyz") + " is of a kind that is not written ('.xyz'); " + kinds},
        {"a path override's ext",
            "outputImagePath p:\n  .dir = \"" + dir.path()
                + "\";\n  .file = \"shot\";\n  .ext = \".mtl\";\n"
                  "with beauty:\n  .overridePath = p;\n",
            "", refused + dir.file("shot.mtl") + " is of a kind that is not written ('.mtl'); " + kinds},
        {"a path override's ext without a dot",
            "outputImagePath p:\n  .dir = \"" + dir.path()
                + "\";\n  .file = \"shot\";\n  .ext = \"xyz\";\n"
                  "with beauty:\n  .overridePath = p;\n",
            "",
            refused + dir.file("shotxyz")
                + " is of a kind that is not written ('xyz'; a kind begins with its dot, "
                  "as '.png' does); "
                + kinds},
        {"an -o name", "", "-o:" + dir.file("x.xyz"),
            "[ERROR] Cannot write pictures of kind '.xyz' (-o): " + kinds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args {"-i:" + writeScene(dir, "scene.qsa", c.extra)};
        if (!c.option.empty()) args.push_back(c.option);
        DidodRun run = runDidod(args, {}, {}, kProcessSeconds);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.err, c.said)) << run.both;
        EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
        EXPECT_FALSE(contains(run.both, "Done.")) << run.both;
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename(), "scene.qsa") << run.both;
    }
}

// A fragment that sets a kind that is not one of the input's choices is a failed override: the
// render goes on with the scene's kind and the last line names the fragment.
TEST(PictureKind, AFragmentsKindThatIsNoChoiceIsAFailedOverride)
{
    TempDir dir;
    for (const std::string ext : {".qsi", "mtl"}) {
        SCOPED_TRACE(ext);
        const std::string option = "-pf:with nnbeautyPass: .outputExt = \"" + ext + "\";";
        DidodRun run = runDidod({"-i:" + writeScene(dir, "scene.qsa", ""), option}, {}, {}, kProcessSeconds);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.both, "'" + ext + "' is not a choice of String @ beauty.outputExt."))
            << run.both;
        EXPECT_EQ(lastLine(run.both), "[ERROR] Overrides that failed: " + option) << run.both;
        EXPECT_FALSE(fs::exists(dir.file("scene" + ext))) << run.both;
        EXPECT_FALSE(fs::exists(dir.file("scene." + ext))) << run.both;
    }
}
