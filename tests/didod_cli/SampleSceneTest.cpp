// The bundled sample scene: every node kind and input it names exists, and it renders.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

using namespace didod_cli_test;
namespace sdk = hv::didod_sdk;

namespace {

const std::string kDemo = std::string(HV_SOURCE_DIR) + "/samples/demo.qsa";

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Hue in degrees (0 red, 60 yellow) and saturation (0 grey to 1) of a colour.
void hueAndSaturation(const Rgb& c, double& hue, double& saturation)
{
    const double hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    saturation = hi > 0 ? (hi - lo) / hi : 0.0;
    const double d = hi - lo;
    if (d <= 0) {
        hue = 0;
    } else if (hi == c.r) {
        hue = 60.0 * std::fmod((c.g - c.b) / d + 6.0, 6.0);
    } else if (hi == c.g) {
        hue = 60.0 * ((c.b - c.r) / d + 2.0);
    } else {
        hue = 60.0 * ((c.r - c.g) / d + 4.0);
    }
}

// The 8-bit RGB(A) picture of a file.
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> px;
    bool read(const std::string& path)
    {
        auto in = OIIO::ImageInput::open(path);
        if (!in) return false;
        width = in->spec().width;
        height = in->spec().height;
        channels = in->spec().nchannels;
        px.resize(size_t(width) * height * channels);
        return in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, px.data());
    }
    // Mean over the pixels of [x0, x1) x [y0, y1), given as fractions of the picture's size.
    Rgb mean(double x0, double y0, double x1, double y1) const
    {
        Rgb sum;
        int n = 0;
        for (int y = int(y0 * height); y < int(y1 * height); ++y)
            for (int x = int(x0 * width); x < int(x1 * width); ++x, ++n) {
                const unsigned char* p = &px[(size_t(y) * width + x) * channels];
                sum.r += p[0];
                sum.g += p[1];
                sum.b += p[2];
            }
        return {sum.r / n, sum.g / n, sum.b / n};
    }
    // The share of pixels with a channel at 250 or above.
    double clipped() const
    {
        size_t n = 0;
        for (size_t i = 0; i < px.size(); i += channels)
            if (std::max({px[i], px[i + 1], px[i + 2]}) >= 250) ++n;
        return double(n) / (double(width) * height);
    }
};

} // namespace

// The reader passes over unknown kinds and inputs quietly, so the text is checked line by line.
TEST(SampleScene, NamesOnlyKindsAndInputsThatExist)
{
    sdk::Scene scene = coreonly::coreScene();
    ASSERT_FALSE(scene.read(kDemo.c_str(), false, nullptr).isNullHandle());
    std::ifstream in(kDemo);
    std::string line;
    std::regex declaration(R"(^([A-Za-z]\w*) ([A-Za-z]\w*)[:;]\s*$)");
    std::regex assignment(R"(^\s+\.([A-Za-z]\w*)[^=]*=.*;\s*$)");
    sdk::Node current;
    int declarations = 0, assignments = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, declaration)) {
            current = scene.findNode(m[2].str().c_str());
            ASSERT_FALSE(current.isNullHandle()) << line;
            EXPECT_EQ(std::string(current.type().c_str()), m[1].str()) << line;
            ++declarations;
        } else if (std::regex_match(line, m, assignment)) {
            ASSERT_FALSE(current.isNullHandle()) << line;
            EXPECT_FALSE(current.input(m[1].str().c_str()).isNullHandle())
                << current.type().c_str() << " has no input " << m[1].str();
            ++assignments;
        } else {
            EXPECT_TRUE(line.empty() || line[0] == '#') << "unexpected line: " << line;
        }
    }
    EXPECT_GT(declarations, 0);
    EXPECT_GT(assignments, 0);
    // What the demo is made of.
    for (const char* kind :
        {"lambert", "conductor", "glass", "areaLight", "skyDome", "groundPlane", "camera"})
        EXPECT_FALSE(scene.nodes(hv::String(kind), false).empty()) << kind;
    EXPECT_FALSE(scene.beautyPass().isNullHandle());
    EXPECT_FALSE(scene.camera().isNullHandle());
}

TEST(SampleScene, RendersASmallCopyToAnSrgbPng)
{
    TempDir dir;
    std::string out = dir.file("demo.png");
    DidodRun run
        = runDidod({"-i:" + kDemo, "-o:" + out, "-res:64x36", "-pf:with beauty:\n  .timeLimit = 0.0333;\n"});
    if (refusedForLackOfSolver(run.both)) {
        EXPECT_EQ(run.status, 2) << run.both;
        EXPECT_NE(run.err.find("Failed to start rendering input file."), std::string::npos) << run.err;
        return;
    }
    ASSERT_EQ(run.status, 0) << run.both;
    EXPECT_NE(run.out.find(" Done.\n"), std::string::npos);
    auto image = OIIO::ImageInput::open(out);
    ASSERT_TRUE(image) << OIIO::geterror();
    const OIIO::ImageSpec& spec = image->spec();
    EXPECT_EQ(spec.width, 64);
    EXPECT_EQ(spec.height, 36);
    EXPECT_EQ(spec.format, OIIO::TypeDesc::UINT8);
    std::vector<unsigned char> pixels(size_t(spec.width) * spec.height * spec.nchannels);
    ASSERT_TRUE(image->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data()));
    // Lit: the picture is neither black nor a single colour.
    unsigned lo = 255, hi = 0;
    for (size_t i = 0; i < pixels.size(); i += spec.nchannels) {
        lo = std::min<unsigned>(lo, pixels[i]);
        hi = std::max<unsigned>(hi, pixels[i]);
    }
    EXPECT_GT(hi, 40u);
    EXPECT_GT(hi - lo, 20u);
}

// The sample is exposed for its own light: few clipped pixels, the diffuse sphere red and the metal
// box gold. The patches are the lit middle of the sphere (left) and of the box's front face (middle)
// as the sample's camera frames them.
TEST(SampleScene, IsExposedForItsLightWithTheSphereRedAndTheBoxGold)
{
    TempDir dir;
    const std::string out = dir.file("demo.png");
    // The noise target, not a time, ends the render (the ziziro solver has no level target): the
    // picture is the same at any load.
    DidodRun run
        = runDidod({"-i:" + kDemo, "-o:" + out, "-res:160x90", "-pf:with beauty:\n  .timeLimit = 0;\n"});
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver in this build";
    ASSERT_EQ(run.status, 0) << run.both;
    Picture picture;
    ASSERT_TRUE(picture.read(out)) << OIIO::geterror();
    ASSERT_GE(picture.channels, 3);
    const Rgb all = picture.mean(0, 0, 1, 1);
    const Rgb sphere = picture.mean(0.17, 0.44, 0.23, 0.56);
    const Rgb box = picture.mean(0.45, 0.42, 0.55, 0.60);
    double sphereHue = 0, sphereSaturation = 0, boxHue = 0, boxSaturation = 0;
    hueAndSaturation(sphere, sphereHue, sphereSaturation);
    hueAndSaturation(box, boxHue, boxSaturation);
    std::printf("picture mean %.0f %.0f %.0f, clipped %.1f %%; sphere %.0f %.0f %.0f (hue %.0f, saturation "
                "%.2f); box %.0f %.0f %.0f (hue %.0f, saturation %.2f)\n",
        all.r, all.g, all.b, 100.0 * picture.clipped(), sphere.r, sphere.g, sphere.b, sphereHue,
        sphereSaturation, box.r, box.g, box.b, boxHue, boxSaturation);

    EXPECT_LT(picture.clipped(), 0.02);
    const double meanLevel = (all.r + all.g + all.b) / 3.0;
    EXPECT_GT(meanLevel, 60.0);
    EXPECT_LT(meanLevel, 200.0);
    // The sphere's albedo (0.7, 0.18, 0.12) is a red of hue 6 degrees.
    EXPECT_TRUE(sphereHue < 25.0 || sphereHue > 345.0) << sphereHue;
    EXPECT_GT(sphereSaturation, 0.5);
    // The box's reflectance (0.95, 0.78, 0.36) is a gold of hue 43 degrees.
    EXPECT_GT(boxHue, 28.0);
    EXPECT_LT(boxHue, 58.0);
    EXPECT_GT(boxSaturation, 0.35);
}
