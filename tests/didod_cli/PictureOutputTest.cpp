// The pictures a render writes, through the real executable: output names whose words read as
// colour spaces, and the denoised companion of the beauty picture.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <string>

using namespace didod_cli_test;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A short render of a square picture of the given size, with the statements appended.
SceneSpec shortScene(int size, const std::string& extra = {})
{
    SceneSpec spec;
    spec.width = spec.height = size;
    spec.minutes = 0.005;
    spec.extra = extra;
    return spec;
}

std::string passOverride(const std::string& statements) { return "-pf:with nnbeautyPass:\n" + statements; }

// No temporary file of an atomic save is left in the folder.
void expectNoLeftovers(const TempDir& dir)
{
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(contains(e.path().filename().string(), ".didod-save-")) << e.path();
}

// Renders with the pass's solver through each case of the denoise settings.
void expectDenoisedCompanions(const char* solver)
{
    TempDir dir;
    SceneSpec spec;
    spec.width = spec.height = 32;
    spec.minutes = 0.005;
    spec.solver = solver;
    const std::string scene = dir.write("scene.qsa", sceneText(spec));
    const struct {
        const char* name;
        std::string statements;
        std::string companion; // empty: none is written
    } cases[] = {
        {"at the end", " .denoiseImage = \"atEnd\";\n", "img_denoised.png"},
        {"at each update", " .denoiseImage = \"atEachUpdate\";\n", "img_denoised.png"},
        {"named", " .denoiseImage = \"atEnd\";\n .denoisedOutputName = \"clean\";\n", "clean.png"},
        {"never", " .denoiseImage = \"never\";\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".png") fs::remove(e.path());
        DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("img.png"), passOverride(c.statements)});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(contains(run.both, "Saved PNG: " + dir.file("img.png"))) << run.both;
        EXPECT_GT(fs::file_size(dir.file("img.png")), 100u);
        if (c.companion.empty()) {
            EXPECT_FALSE(fs::exists(dir.file("img_denoised.png"))) << run.both;
            EXPECT_FALSE(contains(run.both, "_denoised")) << run.both;
        } else {
            EXPECT_TRUE(contains(run.both, "Saved PNG: " + dir.file(c.companion))) << run.both;
            ASSERT_TRUE(fs::is_regular_file(dir.file(c.companion))) << run.both;
            EXPECT_GT(fs::file_size(dir.file(c.companion)), 100u);
        }
        expectNoLeftovers(dir);
    }
}

} // namespace

// A linear EXR of the engine's picture says what its values are: exposed and tone-mapped by the
// camera's tone mapper (display-referred, at most 1 in a 16-bit file), or exposed only.
TEST(PictureOutput, ALinearExrNamesTheToneMappingItsValuesCarry)
{
    TempDir dir;
    const std::string plain = dir.write("plain.qsa", sceneText(shortScene(16)));
    const std::string toned
        = dir.write("toned.qsa", sceneText(shortScene(16, "aces tm;\nwith sens:\n  .tonemapping = tm;\n")));
    const struct {
        std::string scene, kind, says;
    } cases[] = {
        {toned, "aces", "tone-mapped by its 'aces' tone mapper"},
        {plain, "none", "Scene light times the camera's exposure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string out = dir.file(c.kind + ".exr");
        DidodRun run = runDidod({"-i:" + c.scene, "-o:" + out});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_EQ(run.status, 0) << run.both;
        auto in = OIIO::ImageInput::open(out);
        ASSERT_TRUE(in) << OIIO::geterror();
        const OIIO::ImageSpec& file = in->spec();
        EXPECT_EQ(file.get_string_attribute("didod:toneMapping"), c.kind);
        const std::string description = file.get_string_attribute("ImageDescription");
        EXPECT_TRUE(contains(description, c.says)) << description;
        EXPECT_TRUE(contains(description, "limited to 1")) << description;
    }
}

// A name's words are never taken for a colour space: the file kind and the pass decide it.
TEST(PictureOutput, NamesThatReadAsColourSpacesRender)
{
    TempDir dir;
    const std::string scene = dir.write("scene.qsa", sceneText(shortScene(32)));
    for (const std::string name : {"rgb.png", "linear_srgb_rgb.png", "sRGB.exr", "raw rgb acescg.tif"}) {
        SCOPED_TRACE(name);
        DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file(name)});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_FALSE(contains(run.both, "Cannot convert")) << run.both;
        EXPECT_TRUE(contains(run.both, ": " + dir.file(name) + " [")) << "the saved picture\n" << run.both;
        EXPECT_TRUE(fs::is_regular_file(dir.file(name)));
    }
}

// A pass that denoises writes its picture and the denoised companion beside it; the companion's
// name follows "denoisedOutputName"; a pass that does not denoise writes no companion.
TEST(PictureOutput, ADenoisingPassWritesItsDenoisedCompanion)
{
    for (const char* solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        expectDenoisedCompanions(solver);
    }
}
