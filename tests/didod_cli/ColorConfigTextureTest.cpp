// A colour space of the scene's own colour configuration applied to a file texture, through the real
// executable in both solvers: a dome whose colour is a flat texture, all the camera sees, shows the
// texel converted to linear as the test computes it from the configuration's look-up table and
// exponent.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

constexpr float kTexel = 0.6f;

// "lutspace": a 1D table from [0, 1] onto [0.2, 1], then an exponent of 2; "powspace": an exponent of 3.
const char* kConfig = R"(ocio_profile_version: 2
search_path: "."
strictparsing: true
roles:
  default: linear
  scene_linear: linear
file_rules:
  - !<Rule> {name: Default, colorspace: linear}
displays:
  screen:
    - !<View> {name: raw, colorspace: linear}
colorspaces:
  - !<ColorSpace>
    name: linear
    isdata: false
  - !<ColorSpace>
    name: lutspace
    isdata: false
    to_scene_reference: !<GroupTransform>
      children:
        - !<FileTransform> {src: ramp.spi1d, interpolation: linear}
        - !<ExponentTransform> {value: [2, 2, 2, 1]}
  - !<ColorSpace>
    name: powspace
    isdata: false
    to_scene_reference: !<ExponentTransform> {value: [3, 3, 3, 1]}
)";
const char* kRamp = "Version 1\nFrom 0.0 1.0\nLength 2\nComponents 1\n{\n0.2\n1.0\n}\n";

double lutspaceToLinear(double v) { return std::pow(0.2 + 0.8 * v, 2.0); }
double powspaceToLinear(double v) { return std::pow(v, 3.0); }

bool writeFlatTexture(const std::string& path)
{
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    const OIIO::ImageSpec spec(4, 4, 3, OIIO::TypeDesc::FLOAT);
    const std::vector<float> pixels(4 * 4 * 3, kTexel);
    return out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && out->close();
}

// The mean luminance of the picture's middle 16 x 16 pixels (the dome, seen without noise).
::testing::AssertionResult renderDome(const TempDir& dir, const std::string& name, const char* solver,
    const std::string& extra, const DidodEnv& env, double& mean, std::string* console = nullptr)
{
    AnalyticScene scene;
    scene.size = 32;
    scene.sky = true;
    scene.skyIntensity = 0.5; // the white dome at about 0.52: dudiv's pictures are limited to 1
    scene.minutes = 0;
    scene.samplesLimit = 0.004;
    scene.outputDir = dir.path();
    const std::string text = scene.text() + "with sens:\n  .tonemapping = null;\nwith beauty:\n  .solver = \""
        + solver
        + "\";\n  .saveQsi = -1;\n  .resume = \"disabled\";\n  .targetLevel = 4;\n"
          "with s:\n  .threads = 2;\n"
        + extra;
    const std::string file = dir.write(name + ".qsa", text);
    const DidodRun run = runDidod({"-i:" + file}, env);
    if (console) *console = run.both;
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.both;
    LinearPicture picture;
    std::string error;
    if (!readLinearPicture(dir.file(name + ".exr"), picture, error))
        return ::testing::AssertionFailure() << error << "\n" << run.both;
    mean = picture.estimate(8, 8, 16, 16).mean;
    return ::testing::AssertionSuccess();
}

} // namespace

// Each space converts the texel as the configuration defines it, whether the scene's .ocioConfig or
// $OCIO names the configuration, in both solvers; a space the configuration cannot apply (its table
// missing) is named in a warning.
TEST(ColorConfigTexture, ASpaceOfTheScenesConfigurationConvertsTheTexture)
{
    TempDir dir;
    const std::string config = dir.write("config.ocio", kConfig);
    dir.write("ramp.spi1d", kRamp);
    ASSERT_TRUE(writeFlatTexture(dir.file("flat.exr")));
    auto texture = [&](const char* space) {
        return "fileTexture tex:\n  .dir = \"" + dir.path()
            + "\";\n  .file = \"flat\";\n  .ext = \".exr\";\n  .colorSpace = \"" + space
            + "\";\nwith sky:\n  .color |= tex.outColor;\n";
    };
    const std::string named = "with s:\n  .ocioConfig = \"" + config + "\";\n";
    DidodEnv byVariable;
    byVariable.extra = {"OCIO=" + config};
    DidodEnv none;
    none.unset = {"OCIO"};
    const struct {
        const char* what;
        const char* space;
        bool byOcio; // the configuration through $OCIO, else through .ocioConfig
        double linear;
    } cases[] = {
        {"lutspace through .ocioConfig", "lutspace", false, lutspaceToLinear(kTexel)},
        {"powspace through .ocioConfig", "powspace", false, powspaceToLinear(kTexel)},
        {"lutspace through $OCIO", "lutspace", true, lutspaceToLinear(kTexel)},
        {"powspace through $OCIO", "powspace", true, powspaceToLinear(kTexel)},
    };
    for (const char* solver : {"ziziro", "dudiv"}) {
        double white = 0;
        std::string console;
        ASSERT_TRUE(renderDome(dir, std::string(solver) + "_white", solver, "", none, white, &console));
        if (refusedForLackOfSolver(console)) GTEST_SKIP() << "no path-tracing solver in this build";
        ASSERT_GT(white, 0);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(solver) + ": " + c.what);
            double got = 0;
            const std::string name = std::string(solver) + "_" + c.space + (c.byOcio ? "_env" : "_named");
            ASSERT_TRUE(renderDome(dir, name, solver, texture(c.space) + (c.byOcio ? "" : named),
                c.byOcio ? byVariable : none, got));
            // The dome shows its colour times the white dome's light.
            EXPECT_NEAR(got / white, c.linear, 0.01 * c.linear);
        }
    }
    // Without its table, lutspace cannot be applied: the warning names it.
    std::filesystem::remove(dir.file("ramp.spi1d"));
    double got = 0;
    std::string console;
    ASSERT_TRUE(renderDome(dir, "missing_table", "ziziro", texture("lutspace") + named, none, got, &console));
    EXPECT_NE(console.find("'lutspace'"), std::string::npos) << console;
}
