// The beauty pass's "alpha" through the real executable: a sphere against the sky, rendered by both
// solvers into each picture kind that carries alpha, read back by the image library.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

struct ReadPicture {
    int width = 0, height = 0, channels = 0;
    std::vector<float> pixels; // every channel of each pixel, row by row
};

bool readPicture(const std::string& path, ReadPicture& p, std::string& error)
{
    auto in = OIIO::ImageInput::open(path);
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
            const float a = p.pixels[(size_t(y) * p.width + x) * p.channels + 3];
            least = std::min(least, a);
            most = std::max(most, a);
        }
}

} // namespace

// "disabled" writes pictures without an alpha channel; "embedded" writes one holding the coverage:
// 1 where the camera sees the sphere, 0 where it sees the sky, with the sky's colour times 0. JPEG
// and HDR files have no room for it.
TEST(PictureAlpha, TheAlphaInputDecidesTheChannelAndItHoldsTheCoverage)
{
    TempDir dir;
    const struct {
        const char* ext;
        int depth;
        bool room = true; // for an alpha channel
    } kinds[] = {{".png", 8}, {".png", 16}, {".exr", 32}, {".tif", 16}, {".tga", 8}, {".bmp", 8},
        {".iff", 16}, {".dpx", 16}, {".jpg", 8, false}, {".hdr", 32, false}};
    for (const char* solver : {"ziziro", "dudiv"})
        for (const char* alpha : {"disabled", "embedded"})
            for (const auto& kind : kinds) {
                const std::string name
                    = std::string(solver) + "_" + alpha + "_" + (kind.ext + 1) + std::to_string(kind.depth);
                SCOPED_TRACE(name + kind.ext);
                AnalyticScene scene;
                scene.size = 32;
                scene.sphereRadius = 1; // seen across the middle of the frame, 3.6 m wide at the origin
                scene.sky = true;
                scene.samplesLimit = 0.016;
                scene.minutes = 0; // ziziro ends at its samples limit, dudiv at its target level
                scene.outputDir = dir.path();
                const std::string text = scene.text() + "with beauty:\n  .solver = \"" + solver
                    + "\";\n  .alpha = \"" + alpha + "\";\n  .outputExt = \"" + kind.ext
                    + "\";\n  .outputDepth = " + std::to_string(kind.depth)
                    + ";\n  .saveQsi = -1;\n  .resume = \"disabled\";\n  .targetLevel = 16;\nwith s:\n  "
                      ".threads = 2;\n";
                const std::string file = dir.write(name + ".qsa", text);
                const DidodRun run = runDidod({"-i:" + file});
                if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver in this build";
                ASSERT_EQ(run.status, 0) << run.both;
                ReadPicture p;
                std::string error;
                ASSERT_TRUE(readPicture(dir.file(name + kind.ext), p, error)) << error << "\n" << run.both;
                ASSERT_EQ(p.width, 32);
                if (std::string(alpha) == "disabled" || !kind.room) {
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
                    const size_t at = (size_t(corner) * p.width + corner) * p.channels;
                    EXPECT_LT(p.pixels[at], 0.01f) << "the sky's colour times its coverage";
                }
            }
}
