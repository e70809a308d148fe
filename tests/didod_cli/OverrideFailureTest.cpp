// Overrides that fail, through the real executable: the render goes on without them and writes its
// picture under the scene's own name, the failure is named last, and the exit code is 1.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;
namespace fs = std::filesystem;

namespace {

// A short render into the folder, saved there as scene.qsa; its path.
std::string writeScene(const TempDir& dir)
{
    SceneSpec spec;
    spec.outputDir = dir.path();
    spec.width = spec.height = 32;
    spec.minutes = 0.005;
    return dir.write("scene.qsa", sceneText(spec));
}

} // namespace

TEST(OverrideFailure, TheRenderGoesOnAndTheExitCodeAndLastLineNameTheFailure)
{
    TempDir dir;
    const std::string scene = writeScene(dir);
    const std::string regular = dir.write("afile", "x");
    const std::string badFragmentFile = dir.write("bad.qsa", "with beauty:\n  .timeLimit = ;;;\n");
    const std::string missing = dir.file("nosuch.qsa");
    const std::string ownPicture = dir.file("scene.png");
    const struct {
        const char* what;
        std::string option; // as written; named by the last line when it fails
        std::string said;   // empty: the override works
    } cases[] = {
        {"-o below a regular file", "-o:" + regular + "/x.png", "Failed to create explicit -o: " + regular},
        {"-o below /proc", "-o:/proc/nope/x.png", "Failed to create explicit -o: /proc/nope"},
        {"-od below a regular file", "-od:" + regular + "/renders",
            "Failed to create explicit -od: " + regular + "/renders"},
        {"-pf text with a syntax error", "-pf:with nnbeautyPass: .timeLimit = ;",
            "-pf: failed to parse fragment."},
        {"-pf file with a syntax error", "-pf:" + badFragmentFile,
            "-pf: failed to parse '" + badFragmentFile + "'."},
        {"-pf naming a missing scene file", "-pf:" + missing, "-pf: fragment file not found: " + missing},
        {"-pf naming a missing scene file in capitals", "-pf:" + dir.file("NOSUCH.QSA"),
            "-pf: fragment file not found: " + dir.file("NOSUCH.QSA")},
        {"-pf text with not a number", "-pf:with nnbeautyPass: .timeLimit = nan;",
            "RANGE ERROR (1,29): nan is not a finite number, for Real @ beauty.timeLimit."},
        {"-pf text past an input's range", "-pf:with nnenvironment: .intensity = 1e20;",
            "RANGE ERROR (1,27): 1e20 is outside the range of Real @ sky.intensity (from 0 to 1e+11)."},
        {"-pf text setting a node of a kind its input does not accept",
            "-pf:with nnsettings: .groundPlane = nnbeautyPass;",
            "expected a node of kind groundPlane @ s.groundPlane but found the node beauty (beautyPass)."},
        {"-pf text with a choice its input does not offer",
            "-pf:with nnbeautyPass: .denoiseImage = \"sometimes\";",
            "'sometimes' is not a choice of String @ beauty.denoiseImage."},
        {"a working fragment", "-pf:with nnbeautyPass: .timeLimit = 0.005;", ""},
    };
    const std::string earlier = "an earlier picture";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A picture of the scene's own name is there: a failed -o or -od, which names another, keeps
        // it aside under the name the console gives.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("scene.png", 0) == 0) fs::remove(entry.path());
        dir.write("scene.png", earlier);
        DidodRun run = runDidod({"-i:" + scene, c.option});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_TRUE(contains(run.both, "Saved PNG: " + ownPicture)) << run.both;
        const bool ownName = !c.said.empty() && c.option.rfind("-o", 0) == 0;
        const std::string kept = "the picture that was there is kept as ";
        const size_t at = run.both.find(kept);
        EXPECT_EQ(at != std::string::npos, ownName) << run.both;
        if (at != std::string::npos) {
            const size_t from = at + kept.size();
            const std::string aside = run.both.substr(from, run.both.find(".\n", from) - from);
            EXPECT_EQ(aside, ownPicture + ".bak-1") << run.both;
            EXPECT_EQ(fileBytes(aside), earlier) << run.both;
        }
        EXPECT_TRUE(fs::is_regular_file(ownPicture)) << run.both;
        EXPECT_TRUE(contains(run.out, " Done.")) << run.both;
        EXPECT_FALSE(contains(run.both, "PARSE ERROR")) << run.both;
        if (c.said.empty()) {
            EXPECT_EQ(run.status, 0) << run.both;
            EXPECT_FALSE(contains(run.both, "Overrides that failed")) << run.both;
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.both, c.said)) << run.both;
        EXPECT_EQ(lastLine(run.both), "[ERROR] Overrides that failed: " + c.option) << run.both;
    }
}

// Every failed override is named, in the order they are applied.
TEST(OverrideFailure, TheLastLineNamesEachFailedOverride)
{
    TempDir dir;
    const std::string scene = writeScene(dir);
    const std::string regular = dir.write("afile", "x");
    const std::string missing = dir.file("gone.qsx");
    DidodRun run = runDidod({"-i:" + scene, "-o:" + regular + "/x.png", "-pf:" + missing, "-pf:with ;"});
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_EQ(lastLine(run.both),
        "[ERROR] Overrides that failed: -pf:" + missing + ", -pf:with ;, -o:" + regular + "/x.png")
        << run.both;
}
