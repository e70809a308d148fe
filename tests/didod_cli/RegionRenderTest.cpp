// Renders of a region of the frame through the program give the region's pixels the values of the
// whole frame's render, for both solvers and every light-transport mode of dudiv; the render images
// of two halves of the frame, merged, give the picture of the whole frame; a render image of a region
// made before is refused with its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "didod_sdk/api/QsiHeader.h"
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

constexpr int kWidth = 64, kHeight = 32;

// A node library that gives the beauty pass the kind whose "engineMode" picks dudiv's mode.
constexpr const char* kDevPassLibrary = R"({
    "libInfo": { "name": "regiontest", "prefix": "beautyPass", "version": "1.0.0.0", "sdkVersion": "26.4.0.0" },
    "beautyPassDev2": { "bases": ["beautyPass"], "inputs": {
        "engineMode": { "type": "string", "value": "bpt" },
        "disableMis": { "type": "bool", "value": false },
        "uniqueUnion": { "type": "bool", "value": false },
        "importanceDepth": { "type": "uint", "value": 2 },
        "radianceDepth": { "type": "uint", "value": 1 } } }
})";

struct Solver {
    const char* solver;
    const char* mode; // dudiv's "tikiMode"; empty for ziziro
};

std::string caseName(const ::testing::TestParamInfo<Solver>& info)
{
    return *info.param.mode ? std::string(info.param.mode) : std::string(info.param.solver);
}

// A picture of 32-bit linear channels read back; failed (and empty) when it cannot be read.
LinearPicture picture(const std::string& path)
{
    LinearPicture p;
    std::string error;
    if (!readLinearPicture(path, p, error)) ADD_FAILURE() << path << ": " << error;
    return p;
}

// Whether b's pixels of the rectangle hold a's values within noise: the mean of their differences
// against its standard error from the spread of the differences' 4 x 4 blocks (the two pictures
// show the same scene, so its shapes cancel), and a's mean of the rectangle not dark.
::testing::AssertionResult agreeWithinNoise(
    const LinearPicture& a, const LinearPicture& b, int x0, int y0, int w, int h)
{
    if (a.width != kWidth || b.width != kWidth || a.height != kHeight || b.height != kHeight)
        return ::testing::AssertionFailure() << "not two " << kWidth << " x " << kHeight << " pictures";
    LinearPicture d = a;
    for (size_t i = 0; i < d.luminance.size(); ++i) d.luminance[i] = b.luminance[i] - a.luminance[i];
    const PixelEstimate base = a.estimate(x0, y0, w, h), diff = d.estimate(x0, y0, w, h);
    if (!(base.mean > 0.01)) return ::testing::AssertionFailure() << "a dark rectangle: " << base.mean;
    if (std::abs(diff.mean) <= 4.5 * diff.standardError + 1e-4 * base.mean)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the pixels differ by " << diff.mean << " (standard error "
                                         << diff.standardError << ") from a mean of " << base.mean;
}

class RegionRender : public ::testing::TestWithParam<Solver> {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.file("nodes"));
        dir.write("nodes/devpass.qnd", kDevPassLibrary);
        env.unset = {"DIDOD_NODES_DIR"};
        env.extra = {"DIDOD_NODES_DIR=" + dir.file("nodes")};
    }

    // The scene of the case, of the camera's region (x, y, width, height; the whole frame when width
    // is 0), resuming by name when asked; written as name.qsa.
    std::string scene(const std::string& name, int x, int y, int w, int h, bool byName = false) const
    {
        const Solver& s = GetParam();
        const bool dudiv = std::string(s.solver) == "dudiv";
        std::string pass = std::string("  .solver = \"") + s.solver + "\";\n  .timeLimit = 0;\n"
            + "  .outputDepth = 32;\n";
        pass += dudiv ? "  .targetLevel = 8u;\n  .engineMode = \"" + std::string(s.mode) + "\";\n"
                      : "  .samplesLimit = 0.032;\n";
        if (byName) pass += "  .resume = \"byName\";\n";
        std::string extra = "with s:\n  .threads = 2;\n";
        if (w != 0)
            extra += "region rg:\n  .offset = vec2(" + std::to_string(x) + " " + std::to_string(y)
                + ");\n  .size = vec2(" + std::to_string(w) + " " + std::to_string(h)
                + ");\nwith cam:\n  .region = rg;\n";
        return dir.write(name + ".qsa",
            sphereSceneText(kWidth, kHeight, dudiv ? "beautyPassDev2" : "beautyPass", pass, extra));
    }

    // Renders the scene file to name.exr (and, for dudiv, name.qsi); false with the console otherwise.
    ::testing::AssertionResult render(const std::string& sceneFile, const std::string& name) const
    {
        const DidodRun run = runDidod({"-i:" + sceneFile, "-o:" + dir.file(name + ".exr")}, env);
        if (run.status != 0) return ::testing::AssertionFailure() << run.both;
        return ::testing::AssertionSuccess();
    }

    TempDir dir;
    DidodEnv env;
};

} // namespace

// Each half of the frame rendered as the camera's region against the whole frame; for dudiv the
// two halves' render images merged (by force: each region is a scene of its own) and rendered
// from, by name, against the whole frame.
TEST_P(RegionRender, TheRegionsPixelsAndTheMergedHalvesHoldTheWholeFramesValues)
{
    const int half = kWidth / 2;
    ASSERT_TRUE(render(scene("whole", 0, 0, 0, 0), "whole"));
    ASSERT_TRUE(render(scene("left", 0, 0, half, kHeight), "left"));
    ASSERT_TRUE(render(scene("right", half, 0, half, kHeight), "right"));
    const LinearPicture whole = picture(dir.file("whole.exr"));
    EXPECT_TRUE(agreeWithinNoise(whole, picture(dir.file("left.exr")), 0, 0, half, kHeight))
        << "the left half";
    EXPECT_TRUE(agreeWithinNoise(whole, picture(dir.file("right.exr")), half, 0, half, kHeight))
        << "the right half";
    if (std::string(GetParam().solver) != "dudiv") return;

    const DidodRun merge = runDidod(
        {"-m", dir.file("left.qsi"), dir.file("right.qsi"), "-o:" + dir.file("merged.qsi"), "--forceMerge"},
        env);
    ASSERT_EQ(merge.status, 0) << merge.both;
    const DidodRun merged
        = runDidod({"-i:" + scene("whole", 0, 0, 0, 0, true), "-o:" + dir.file("merged.exr")}, env);
    ASSERT_EQ(merged.status, 0) << merged.both;
    EXPECT_TRUE(contains(merged.both, "Resume QSI: " + dir.file("merged.qsi"))) << merged.both;
    EXPECT_TRUE(agreeWithinNoise(whole, picture(dir.file("merged.exr")), 0, 0, kWidth, kHeight))
        << "the merged halves";
}

INSTANTIATE_TEST_SUITE_P(CliRegions, RegionRender,
    ::testing::Values(Solver {"ziziro", ""}, Solver {"dudiv", "ppt"}, Solver {"dudiv", "ptdl"},
        Solver {"dudiv", "ptmis"}, Solver {"dudiv", "lt"}, Solver {"dudiv", "bpt"}),
    caseName);

namespace {

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The render image's bytes as a program before the region's calibration wrote them: its header's
// flags (the 32-bit field at byte 51) without that mark.
std::string withoutCalibrationMark(std::string bytes)
{
    bytes[51] = char(uint8_t(bytes[51]) & ~uint8_t(hv::didod_sdk::impl::kQsiRegionCalibrated));
    return bytes;
}

} // namespace

// A render image of a region made before regions were calibrated as the whole frame holds its
// camera samples too dark: a render does not resume from it and a merge does not read it, each
// saying why; one of the whole frame made then keeps its meaning and is resumed from.
TEST(CliRegions, AnEarlierRenderImageOfARegionIsRefusedAndOneOfTheWholeFrameResumed)
{
    TempDir dir;
    const auto sceneOf = [&](const std::string& name, int level, bool region) {
        const std::string pass = "  .solver = \"dudiv\";\n  .timeLimit = 0;\n  .targetLevel = "
            + std::to_string(level) + "u;\n  .saveImage = -1;\n";
        const std::string extra = std::string("with s:\n  .threads = 2;\n")
            + (region ? "region rg:\n  .offset = vec2(8 4);\n  .size = vec2(32 16);\nwith cam:\n  .region = "
                        "rg;\n"
                      : "");
        return dir.write(name + ".qsa", sphereSceneText(kWidth, kHeight, "beautyPass", pass, extra));
    };
    for (const bool region : {true, false}) {
        SCOPED_TRACE(region ? "a region" : "the whole frame");
        const std::string name = region ? "part" : "whole", qsi = dir.file(name + ".qsi");
        const std::vector<std::string> args {
            "-i:" + sceneOf(name, 2, region), "-o:" + dir.file(name + ".png")};
        ASSERT_EQ(runDidod(args).status, 0);
        const std::string earlier = withoutCalibrationMark(bytesOf(qsi));
        dir.write(name + ".qsi", earlier);
        const DidodRun again = runDidod({"-i:" + sceneOf(name, 4, region), "-o:" + dir.file(name + ".png")});
        ASSERT_EQ(again.status, 0) << again.both;
        const std::string why = "it holds a render of a region of the frame (1536 of its 2048 pixels hold no "
                                "sample) made by an earlier version, whose camera samples in a region read "
                                "too dark; render the region again.";
        if (!region) {
            EXPECT_TRUE(contains(again.both, "Resume QSI: " + qsi)) << again.both;
            continue;
        }
        EXPECT_TRUE(contains(
            again.both, "QSI: " + qsi + " cannot be resumed from: " + why + " The render starts afresh."))
            << again.both;
        EXPECT_FALSE(contains(again.both, "Resume QSI")) << again.both;
        EXPECT_EQ(bytesOf(qsi + ".bak-1"), earlier) << "kept aside";
        const DidodRun merge
            = runDidod({"-m", qsi + ".bak-1", qsi, "-o:" + dir.file("merged.qsi"), "--forceMerge"});
        EXPECT_EQ(merge.status, 4) << merge.both;
        EXPECT_TRUE(contains(merge.both, "Merge failed: cannot read " + qsi + ".bak-1: " + why))
            << merge.both;
        EXPECT_FALSE(std::filesystem::exists(dir.file("merged.qsi")));
    }
}
