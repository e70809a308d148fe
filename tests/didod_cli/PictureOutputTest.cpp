// The pictures a render writes, through the real executable: output names whose words read as
// colour spaces, and the denoised companion of the beauty picture.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;
namespace fs = std::filesystem;

namespace {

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

// The mean red of a picture read back with the image library, its values decoded as the header says
// (sRGB when "oiio:ColorSpace" says so, else linear), and the standard error of that mean from the
// spread of its 4 x 4 blocks (the reconstruction filter correlates neighbours, not blocks).
struct DecodedMean {
    double mean = 0, standardError = 0;
    std::string colorSpace, toneMapping, description;
};

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

::testing::AssertionResult readDecodedMean(const std::string& path, DecodedMean& out)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in) return ::testing::AssertionFailure() << OIIO::geterror();
    const OIIO::ImageSpec& spec = in->spec();
    out.colorSpace = spec.get_string_attribute("oiio:ColorSpace");
    out.toneMapping = spec.get_string_attribute("didod:toneMapping");
    out.description = spec.get_string_attribute("ImageDescription");
    const int w = spec.width, h = spec.height, n = spec.nchannels;
    std::vector<float> px(size_t(w) * h * n);
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::FLOAT, px.data()))
        return ::testing::AssertionFailure() << in->geterror();
    const bool srgb = out.colorSpace == "sRGB";
    std::vector<double> blocks;
    for (int by = 0; by + 4 <= h; by += 4)
        for (int bx = 0; bx + 4 <= w; bx += 4) {
            double sum = 0;
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    const double v = px[(size_t(y) * w + x) * n];
                    sum += srgb ? srgbToLinear(v) : v;
                }
            blocks.push_back(sum / 16);
        }
    double mean = 0, spread = 0;
    for (double b : blocks) mean += b / double(blocks.size());
    for (double b : blocks) spread += (b - mean) * (b - mean) / double(blocks.size() - 1);
    out.mean = mean;
    out.standardError = std::sqrt(spread / double(blocks.size()));
    return ::testing::AssertionSuccess();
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

// Every picture kind names the tone mapper as far as its format can hold it, from both solvers,
// read back with the image library: EXR in "didod:toneMapping" and the description, TIFF in the
// description, DPX in a short description (its field holds 31 characters); HDR and IFF have no place
// for it. A picture written in sRGB (dudiv's default for TIFF below 32 bits) names it too.
TEST(PictureOutput, EveryLinearKindNamesItsToneMapperWhereItsFormatCan)
{
    TempDir dir;
    enum Holds { Both, Description, Short, Neither };
    const struct {
        const char* solver;
        const char* ext;
        int depth;
        const char* colorSpace; // of the pass; empty: the kind's default
        Holds holds;
    } cases[] = {
        {"ziziro", "exr", 16, "", Both}, {"ziziro", "tif", 8, "", Description},
        {"ziziro", "dpx", 16, "", Short}, {"ziziro", "hdr", 32, "", Neither},
        {"ziziro", "iff", 16, "", Neither}, {"dudiv", "exr", 32, "", Both},
        {"dudiv", "tif", 32, "", Description}, {"dudiv", "dpx", 32, "", Short},
        {"dudiv", "tif", 16, "linear", Description}, {"dudiv", "exr", 16, "", Both},
        {"dudiv", "tif", 16, "", Description}, // sRGB
    };
    for (const auto& c : cases) {
        const std::string name
            = std::string(c.solver) + "-" + std::to_string(c.depth) + c.colorSpace + "." + c.ext;
        SCOPED_TRACE(name);
        SceneSpec spec = shortScene(16, "aces tm;\nwith sens:\n  .tonemapping = tm;\n");
        spec.solver = c.solver;
        const std::string scene = dir.write(name + ".qsa", sceneText(spec));
        std::string pass = " .outputDepth = " + std::to_string(c.depth) + "u;\n";
        if (*c.colorSpace) pass += std::string(" .colorSpace = \"") + c.colorSpace + "\";\n";
        const std::string out = dir.file(name);
        DidodRun run = runDidod({"-i:" + scene, "-o:" + out, passOverride(pass)});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_EQ(run.status, 0) << run.both;
        auto in = OIIO::ImageInput::open(out);
        ASSERT_TRUE(in) << OIIO::geterror();
        const OIIO::ImageSpec& file = in->spec();
        const std::string description = file.get_string_attribute("ImageDescription");
        EXPECT_EQ(file.get_string_attribute("didod:toneMapping"), c.holds == Both ? "aces" : "");
        if (c.holds == Both || c.holds == Description)
            EXPECT_TRUE(contains(description, "tone-mapped by its 'aces' tone mapper")) << description;
        else if (c.holds == Short)
            EXPECT_EQ(description, "Tone mapper: aces");
        else
            EXPECT_FALSE(contains(description, "aces")) << description;
    }
}

// EXR and TIFF pictures of both solvers at 8, 16 and 32 bits hold values encoded as their headers say:
// an EXR file (which the image library reads as linear whatever it was told) linear, a TIFF file sRGB
// where "oiio:ColorSpace" reads sRGB and linear otherwise, the description naming the encoding and the
// tone mapper. Decoded so, each picture's mean of a uniformly lit plane agrees with ziziro's 32-bit EXR
// within four standard errors of both means, plus one 8-bit step.
TEST(PictureOutput, ExrAndTiffPicturesHoldTheEncodingTheirHeadersName)
{
    TempDir dir;
    // A sky bright enough to give values well above the 8-bit steps.
    const std::string toned = "aces tm;\nwith sens:\n  .tonemapping = tm;\nwith sky:\n  .intensity = 10;\n";
    struct Picture {
        std::string name;
        DecodedMean read;
    };
    std::vector<Picture> pictures;
    for (const char* solver : {"ziziro", "dudiv"})
        for (const char* ext : {"exr", "tif"})
            for (int depth : {32, 16, 8}) {
                const std::string name = std::string(solver) + std::to_string(depth) + "." + ext;
                SCOPED_TRACE(name);
                // Ended by samples, not by time, so that a busy machine renders the same picture.
                SceneSpec spec
                    = shortScene(32, toned + "with beauty:\n  .samplesLimit = 0.1;\n  .targetLevel = 8;\n");
                spec.minutes = 0;
                spec.solver = solver;
                const std::string scene = dir.write(name + ".qsa", sceneText(spec));
                DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file(name),
                    passOverride(" .outputDepth = " + std::to_string(depth) + "u;\n")});
                if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
                ASSERT_EQ(run.status, 0) << run.both;
                Picture picture {name, {}};
                ASSERT_TRUE(readDecodedMean(dir.file(name), picture.read));
                const DecodedMean& r = picture.read;
                EXPECT_TRUE(contains(r.description, "tone-mapped by its 'aces' tone mapper"))
                    << r.description;
                const bool srgb = r.colorSpace == "sRGB";
                EXPECT_EQ(contains(r.description, "encoded in the colour space 'sRGB'"), srgb)
                    << r.description;
                EXPECT_EQ(contains(r.description, "without a transfer curve"), !srgb) << r.description;
                if (std::string(ext) == "exr") {
                    EXPECT_EQ(r.colorSpace, "Linear");
                    EXPECT_EQ(r.toneMapping, "aces");
                }
                pictures.push_back(picture);
            }
    const DecodedMean& reference = pictures.front().read; // ziziro's 32-bit EXR
    ASSERT_GT(reference.mean, 0.02);
    for (const Picture& p : pictures) {
        const double tolerance = 4 * std::hypot(p.read.standardError, reference.standardError) + 1.0 / 255.0;
        EXPECT_NEAR(p.read.mean, reference.mean, tolerance) << p.name << " (" << p.read.colorSpace << ")";
    }
}

// The "Saved" line names the depth the file holds, as the image library reads it back: a depth a
// kind does not take becomes its own, and one its file cannot hold is stored at 8 bits (TGA at 16,
// IFF at 32).
TEST(PictureOutput, TheSavedLineNamesTheDepthTheFileHolds)
{
    TempDir dir;
    const std::string scene = dir.write("scene.qsa", sceneText(shortScene(8)));
    const struct {
        const char* ext;
        int depth;
    } cases[] = {{"PNG", 16}, {"PNG", 32}, {"TGA", 16}, {"TGA", 8}, {"IFF", 32}, {"IFF", 16}, {"TIF", 32},
        {"DPX", 16}, {"EXR", 8}, {"HDR", 16}, {"JPG", 16}, {"BMP", 32}};
    for (const auto& c : cases) {
        std::string ext = c.ext;
        for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        const std::string name = std::to_string(c.depth) + "." + ext;
        SCOPED_TRACE(name);
        const std::string out = dir.file(name);
        DidodRun run = runDidod({"-i:" + scene, "-o:" + out,
            passOverride(" .outputDepth = " + std::to_string(c.depth) + "u;\n")});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_EQ(run.status, 0) << run.both;
        auto in = OIIO::ImageInput::open(out);
        ASSERT_TRUE(in) << OIIO::geterror();
        const OIIO::TypeDesc format = in->spec().format;
        const int held = format == OIIO::TypeDesc::HALF ? 16 : int(format.size()) * 8;
        EXPECT_TRUE(contains(run.both,
            "Saved " + std::string(c.ext) + ": " + out + " [" + std::to_string(held) + "-bit " + c.ext
                + ", "))
            << run.both;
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
