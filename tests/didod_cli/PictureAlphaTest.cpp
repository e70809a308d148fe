// The beauty pass's "alpha" through the real executable: a sphere against the sky, rendered by both
// solvers into each picture kind, read back by the image library and composited by its command-line
// compositor (oiiotool, of Debian's openimageio-tools) as each kind's alpha asks.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "didod/core/control/Engine.h"

using namespace didod_cli_test;

namespace {

// How a kind holds the coverage: beside the colour (straight), in it (associated) or not at all.
enum class Form { None, Straight, Associated };

struct Kind {
    const char* ext;
    int depth;
    Form form;
    // The image library's 16-bit IFF alpha does not come back as it was written (its writer and
    // its reader take the channel's two bytes in other orders): only 0 and 1 do.
    bool alphaReadsBack = true;
};

std::string kindName(const Kind& k) { return std::string(k.ext + 1) + std::to_string(k.depth); }

struct ReadPicture {
    int width = 0, height = 0, channels = 0;
    std::vector<float> pixels; // every channel of each pixel, row by row
    float at(int x, int y, int c) const { return pixels[(size_t(y) * width + x) * channels + c]; }
    float alpha(size_t i) const { return channels == 4 ? pixels[i * 4 + 3] : 1.0f; }
};

// The file's values as they are stored: straight colour is not multiplied by its alpha.
bool readPicture(const std::string& path, ReadPicture& p, std::string& error)
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        error = OIIO::geterror();
        return false;
    }
    const OIIO::ImageSpec& spec = in->spec();
    p.width = spec.width;
    p.height = spec.height;
    p.channels = spec.nchannels;
    p.pixels.assign(size_t(p.width) * p.height * p.channels, 0.0f);
    if (!in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc::FLOAT, p.pixels.data())) {
        error = in->geterror();
        return false;
    }
    return true;
}

// The least and the greatest alpha of the square of side n at (x0, y0).
void alphaRange(const ReadPicture& p, int x0, int y0, int n, float& least, float& most)
{
    least = 2.0f;
    most = -1.0f;
    for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n; ++x) {
            least = std::min(least, p.at(x, y, 3));
            most = std::max(most, p.at(x, y, 3));
        }
}

double toLinear(double v, bool srgb)
{
    if (!srgb) return v;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double encoded(double v, bool srgb)
{
    if (!srgb) return v;
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The colour without the coverage, in the file's encoding: an associated value divided by its alpha.
double straightValue(const ReadPicture& p, size_t pixel, int c, Form form, bool srgb)
{
    const double v = p.pixels[pixel * p.channels + c];
    if (form != Form::Associated) return v;
    return encoded(toLinear(v, srgb) / p.alpha(pixel), srgb);
}

// The colour space the console names for the saved picture ("Saved PNG: <path> [8-bit PNG, sRGB, ...]").
bool savedInSrgb(const std::string& console, const std::string& path)
{
    const size_t at = console.find(path + " [");
    if (at == std::string::npos) return false;
    const std::string rest = console.substr(at, console.find('\n', at) - at);
    return contains(rest, ", sRGB, ");
}

// Over the pixels that show the sky or the sphere's edge (all of them but the fully covered, and for
// associated colour those covered at least a fifth; every pixel of a kind without alpha), the mean of the embedded picture's colour
// without the coverage less the alpha-off picture's, per channel: within 1/255 beside four
// standard errors of the mean (a dudiv render's samples differ from run to run).
void expectColourOfAlphaOff(const ReadPicture& embedded, const ReadPicture& off, Form form, bool srgb)
{
    for (int c = 0; c < 3; ++c) {
        double sum = 0, sum2 = 0;
        size_t n = 0;
        for (size_t i = 0; i < size_t(off.width) * off.height; ++i) {
            const float a = embedded.alpha(i);
            if (form != Form::None && (a > 0.95f || (form == Form::Associated && a < 0.2f))) continue;
            const double d = straightValue(embedded, i, c, form, srgb) - off.pixels[i * off.channels + c];
            sum += d;
            sum2 += d * d;
            ++n;
        }
        ASSERT_GT(n, 20u);
        const double mean = sum / n;
        const double se = std::sqrt(std::max(0.0, sum2 / n - mean * mean) / (n - 1));
        EXPECT_LE(std::abs(mean), 1.0 / 255 + 4 * se) << "channel " << c << " over " << n << " pixels";
    }
}

// The scene: a sphere across the middle of the frame (3.6 m wide at the origin) against a blue sky,
// every value below 1 so that no kind clips it.
AnalyticScene sphereAgainstTheSky(const std::string& dir)
{
    AnalyticScene scene;
    scene.size = 32;
    scene.sphereRadius = 1;
    scene.sphereAlbedo = 0.8;
    scene.sky = true;
    scene.samplesLimit = 0.016;
    scene.minutes = 0; // ziziro ends at its samples limit, dudiv at its target level
    scene.outputDir = dir;
    return scene;
}

std::string sceneText(const AnalyticScene& scene, const std::string& solver, const std::string& alpha)
{
    return scene.text() + "with sky:\n  .color = rgba(0.5 0.7 1 1);\n  .intensity = 0.8;\n"
        + "with ballMaterial:\n  .reflectance = rgba(0.9 0.5 0.3 1);\n" + "with beauty:\n  .solver = \""
        + solver + "\";\n  .alpha = \"" + alpha
        + "\";\n  .saveQsi = -1;\n  .resume = \"disabled\";\n  .targetLevel = 8;\nwith s:\n  .threads = 2;\n";
}

} // namespace

class PictureAlpha : public ::testing::TestWithParam<const char*> { };

// "disabled" writes pictures without an alpha channel; "embedded" writes one holding the coverage
// (1 where the camera sees the sphere, 0 where it sees the sky) in each kind with room for it, and
// the colour as the kind defines it: PNG, TGA and BMP the colour as with "disabled" beside the
// coverage (straight alpha), EXR, TIFF, IFF and DPX the colour times the coverage (associated),
// JPEG and HDR, without an alpha channel, the colour as with "disabled".
TEST_P(PictureAlpha, EachKindHoldsTheCoverageAsItsFormatDefines)
{
    const std::string solver = GetParam();
    TempDir dir;
    const Kind kinds[] = {{".png", 8, Form::Straight}, {".png", 16, Form::Straight},
        {".tga", 8, Form::Straight}, {".tga", 16, Form::Straight}, {".bmp", 8, Form::Straight},
        {".exr", 32, Form::Associated}, {".tif", 16, Form::Associated}, {".iff", 8, Form::Associated},
        {".iff", 16, Form::Associated, false}, {".dpx", 16, Form::Associated}, {".jpg", 8, Form::None},
        {".hdr", 32, Form::None}};
    for (const Kind& kind : kinds) {
        ReadPicture pictures[2];
        bool srgb = false;
        for (const int embedded : {0, 1}) {
            const char* alpha = embedded ? "embedded" : "disabled";
            const std::string name = solver + "_" + alpha + "_" + kindName(kind);
            SCOPED_TRACE(name + kind.ext);
            const std::string text = sceneText(sphereAgainstTheSky(dir.path()), solver, alpha)
                + "with beauty:\n  .outputExt = \"" + kind.ext
                + "\";\n  .outputDepth = " + std::to_string(kind.depth) + ";\n";
            const DidodRun run = runDidod({"-i:" + dir.write(name + ".qsa", text)});
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver in this build";
            ASSERT_EQ(run.status, 0) << run.both;
            ReadPicture& p = pictures[embedded];
            std::string error;
            const std::string file = dir.file(name + kind.ext);
            ASSERT_TRUE(readPicture(file, p, error)) << error << "\n" << run.both;
            ASSERT_EQ(p.width, 32);
            srgb = savedInSrgb(run.both, file);
            if (!embedded || kind.form == Form::None) {
                EXPECT_EQ(p.channels, 3);
                continue;
            }
            ASSERT_EQ(p.channels, 4);
            float least = 0, most = 0;
            alphaRange(p, 12, 12, 8, least, most); // the sphere
            EXPECT_GT(least, 0.99f);
            for (const int corner : {0, 28}) {
                alphaRange(p, corner, corner, 4, least, most); // the sky
                EXPECT_LT(most, 0.01f);
                if (kind.form == Form::Associated)
                    EXPECT_LT(p.at(corner, corner, 0), 0.01f) << "the sky's colour times its coverage";
                else
                    EXPECT_GT(p.at(corner, corner, 2), 0.1f) << "the sky's colour beside its coverage";
            }
        }
        SCOPED_TRACE(solver + " " + kindName(kind));
        if (kind.alphaReadsBack) expectColourOfAlphaOff(pictures[1], pictures[0], kind.form, srgb);
    }
}

INSTANTIATE_TEST_SUITE_P(BothSolvers, PictureAlpha, ::testing::Values("ziziro", "dudiv"));

namespace {

// Runs oiiotool with the arguments; false with what it printed when it fails.
bool oiiotool(const std::string& arguments, std::string& why)
{
    FILE* pipe = ::popen(("oiiotool " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) {
        why = "oiiotool cannot be started";
        return false;
    }
    why.clear();
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) why += buffer;
    const int status = ::pclose(pipe);
    if (status == 0) return true;
    why = "oiiotool " + arguments + " (status " + std::to_string(status) + "): " + why;
    return false;
}

// The greatest difference of the two pictures' colour over the pixels, in the encoding, with its pixel.
double greatestDifference(const ReadPicture& a, const ReadPicture& b, bool srgb, std::string& where)
{
    double most = 0;
    for (size_t i = 0; i < size_t(a.width) * a.height; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = std::abs(
                encoded(a.pixels[i * a.channels + c], srgb) - encoded(b.pixels[i * b.channels + c], srgb));
            if (d <= most) continue;
            most = d;
            where = "pixel (" + std::to_string(i % a.width) + ", " + std::to_string(i / a.width)
                + ") channel " + std::to_string(c);
        }
    return most;
}

// A picture without alpha holds the colour of the EXR (associated) divided by its coverage, at each
// pixel covered a fifth at least; a JPEG picture over those partly covered on average, as the
// compression moves the colour of single pixels at the sphere's edge (by up to 20/255, on average
// by 4/255 at most).
void expectColourOfExr(const ReadPicture& p, const ReadPicture& exr, bool srgb, bool lossy, double tolerance)
{
    double sum[3] = {};
    size_t n = 0;
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        const float a = exr.alpha(i);
        if (a < 0.2f || (lossy && a > 0.99f)) continue;
        ++n;
        for (int c = 0; c < 3; ++c) {
            const double d = p.pixels[i * 3 + c] - encoded(exr.pixels[i * 4 + c] / a, srgb);
            sum[c] += d;
            if (!lossy) {
                EXPECT_LE(std::abs(d), tolerance) << "pixel " << i << " channel " << c << " alpha " << a;
            }
        }
    }
    ASSERT_GT(n, 20u);
    for (int c = 0; lossy && c < 3; ++c) EXPECT_LE(std::abs(sum[c] / n), 6.0 / 255) << "channel " << c;
}

} // namespace

// Each kind that the SDK's writeImage writes from one render, composited over green by the image
// library's compositor as its format asks (straight colour multiplied by its alpha first, associated
// colour as it is, both taken to linear), matches the composite of the render's 32-bit EXR within
// 1/255 in the kind's encoding at every pixel; the ziziro solver's 8-bit pictures, whose values are
// error-diffused (which moves a value by up to one step more), within 2/255. A kind without alpha holds the
// EXR's colour divided by its coverage. (TGA and IFF files hold 8 bits a channel, whatever depth
// the image library is asked for.)
TEST_P(PictureAlpha, EveryKindWrittenThroughTheSdkCompositesAsTheExr)
{
    const std::string solver = GetParam();
    std::string why;
    ASSERT_TRUE(oiiotool("--version", why)) << why << " (Debian's openimageio-tools)";
    TempDir dir;
    const std::string scene
        = dir.write("scene.qsa", sceneText(sphereAgainstTheSky(dir.path()), solver, "embedded"));
    hv::didod_sdk::Engine engine;
    engine.scene().loadDefs("");
    ASSERT_TRUE(engine.loadScene(scene.c_str(), nullptr));
    ASSERT_TRUE(engine.start());
    for (int i = 0; i < 1200 && !engine.stopped(); ++i) ::usleep(100000);
    ASSERT_TRUE(engine.stopped());
    ASSERT_FALSE(engine.failed());
    const std::string exr = dir.file("reference.exr"), background = dir.file("green.exr");
    ASSERT_TRUE(engine.writeImage("beauty", exr.c_str(), 32, "linear"));
    ASSERT_TRUE(oiiotool("--pattern constant:color=0.1,0.6,0.1,1 32x32 4 -d float -o " + background, why))
        << why;
    ASSERT_TRUE(oiiotool(exr + " " + background + " --over -o " + dir.file("reference_over.exr"), why))
        << why;
    ReadPicture reference, referenceOver;
    ASSERT_TRUE(readPicture(exr, reference, why)) << why;
    ASSERT_TRUE(readPicture(dir.file("reference_over.exr"), referenceOver, why)) << why;
    ASSERT_EQ(reference.channels, 4);

    const struct {
        Kind kind;
        bool srgb;
    } kinds[] = {{{".png", 8, Form::Straight}, true}, {{".png", 16, Form::Straight}, true},
        {{".tga", 8, Form::Straight}, true}, {{".tga", 16, Form::Straight}, false},
        {{".bmp", 8, Form::Straight}, true}, {{".tif", 8, Form::Associated}, true},
        {{".tif", 16, Form::Associated}, false}, {{".tif", 32, Form::Associated}, false},
        {{".exr", 16, Form::Associated}, false}, {{".exr", 32, Form::Associated}, false},
        {{".iff", 8, Form::Associated}, true}, {{".iff", 32, Form::Associated}, false},
        {{".dpx", 8, Form::Associated}, true}, {{".dpx", 16, Form::Associated}, false},
        {{".dpx", 32, Form::Associated}, false}, {{".jpg", 8, Form::None}, true},
        {{".hdr", 32, Form::None}, false}};
    for (const auto& [kind, srgb] : kinds) {
        const std::string name = kindName(kind) + (srgb ? "_srgb" : "_linear");
        SCOPED_TRACE(solver + " " + name);
        const std::string file = dir.file(name + kind.ext), over = dir.file(name + "_over.exr");
        ASSERT_TRUE(engine.writeImage("beauty", file.c_str(), kind.depth, srgb ? "sRGB" : "linear"));
        ReadPicture p;
        ASSERT_TRUE(readPicture(file, p, why)) << why;
        const bool diffused = kind.depth == 8 && solver == "ziziro";
        const double tolerance = (diffused ? 2.0 : 1.0) / 255;
        if (kind.form == Form::None) {
            ASSERT_EQ(p.channels, 3);
            expectColourOfExr(p, reference, srgb, kind.ext == std::string(".jpg"), tolerance);
            continue;
        }
        ASSERT_EQ(p.channels, 4);
        const std::string toLinear = srgb ? " --colorconvert:unpremult=0 sRGB linear" : "";
        const std::string read = kind.form == Form::Straight
            ? "--no-autopremult " + file + toLinear + " --premult"
            : file + toLinear;
        ASSERT_TRUE(oiiotool(read + " " + background + " --over -o " + over, why)) << why;
        ReadPicture composite;
        ASSERT_TRUE(readPicture(over, composite, why)) << why;
        std::string where;
        const double most = greatestDifference(composite, referenceOver, srgb, where);
        EXPECT_LE(most, tolerance) << where;
    }
}
