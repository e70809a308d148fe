// A file texture rendered by the real program in both solvers: an OBJ quad whose material's map_Kd
// is a picture red in its top half and blue in its bottom half, under a uniform white sky. Each half
// must show what the same quad shows in the same solver with the texel's colour as its plain Kd
// colour (red, then blue), relative to the sky.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

const char* kQuadObj = "mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                       "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n";
// The textured material, and the plain red and blue ones.
const char* kQuadMtl = "newmtl tex\nKd 1 1 1\nmap_Kd tex.tga\nnewmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

// The white sky is the environment, seen behind the quad; the picture is linear, 32-bit.
std::string fragment(const char* solver)
{
    return std::string("colorDome light:\n .color = rgba(1 1 1 1);\n .intensity = 1;\n"
                       "with nnsettings:\n .environment = light;\nwith nnsensor:\n .tonemapping = null;\n"
                       "with nnbeautyPass:\n .timeLimit = 0.05;\n .outputDepth = 32;\n .solver = \"")
        + solver + "\";";
}

// Mean and standard error of each channel over a set of pixels.
struct ChannelStats {
    double sum[3] = {}, sum2[3] = {};
    unsigned n = 0;
    void add(const float* c)
    {
        for (int k = 0; k < 3; ++k) {
            sum[k] += c[k];
            sum2[k] += double(c[k]) * c[k];
        }
        ++n;
    }
    double mean(int k) const { return n ? sum[k] / n : 0.0; }
    double se(int k) const
    {
        if (n < 2) return 0.0;
        const double m = mean(k);
        return std::sqrt(std::max(0.0, (sum2[k] / n - m * m) * n / (n - 1)) / n);
    }
};

// The sky, and the upper and lower halves of the quad (the pixels whose red and blue differ by more
// than half the sky's level, less a pixel at every edge of the quad's box and of its middle row).
struct Halves {
    ChannelStats sky, top, bottom;
};

::testing::AssertionResult render(const TempDir& dir, const char* solver, const char* material, Halves& h)
{
    const std::string name = std::string(solver) + "_" + material;
    dir.write(name + ".obj", std::string(kQuadObj) + "usemtl " + material + "\nf 1/1/1 2/2/1 3/3/1 4/4/1\n");
    const std::string out = dir.file(name + ".exr");
    DidodRun run
        = runDidod({"-i:" + dir.file(name + ".obj"), "-res:48x48", "-o:" + out, "-pf:" + fragment(solver)});
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.both;
    int w = 0, ht = 0;
    std::vector<float> rgb;
    std::string error;
    if (!readRgbPicture(out, w, ht, rgb, error)) return ::testing::AssertionFailure() << error;
    auto at = [&](int x, int y) { return &rgb[3 * (size_t(y) * w + x)]; };
    for (int x = 0; x < w; ++x) h.sky.add(at(x, 0));
    const double level = h.sky.mean(1);
    int x0 = w, y0 = ht, x1 = -1, y1 = -1;
    for (int y = 0; y < ht; ++y)
        for (int x = 0; x < w; ++x)
            if (std::fabs(at(x, y)[0] - at(x, y)[2]) > 0.5 * level) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 - x0 < 8 || y1 - y0 < 8)
        return ::testing::AssertionFailure() << "the quad fills too little of the picture";
    // The middle half of each half's rows and of the box's columns: the quad stands at a slight
    // angle to the film, so its edges cross the box's.
    const int qw = (x1 - x0) / 4, qh = (y1 - y0) / 8;
    for (int y = y0 + qh; y <= y0 + 3 * qh; ++y)
        for (int x = x0 + qw; x <= x1 - qw; ++x) h.top.add(at(x, y));
    for (int y = y1 - 3 * qh; y <= y1 - qh; ++y)
        for (int x = x0 + qw; x <= x1 - qw; ++x) h.bottom.add(at(x, y));
    return ::testing::AssertionSuccess();
}

} // namespace

// Each half shows its texel's colour, red above and blue below, as the plain material of that colour
// does in the same solver (channel by channel within four standard errors and 1 % of the sky), in
// the legacy solver as in the ziziro engine.
TEST(CliLegacyTexture, AQuadShowsItsFileTextureInBothSolvers)
{
    TempDir dir;
    dir.write("tex.tga", redOverBlueTga());
    dir.write("quad.mtl", kQuadMtl);
    for (const char* solver : {"ziziro", "dudiv"}) {
        Halves textured, red, blue;
        ASSERT_TRUE(render(dir, solver, "tex", textured)) << solver;
        ASSERT_TRUE(render(dir, solver, "red", red)) << solver;
        ASSERT_TRUE(render(dir, solver, "blue", blue)) << solver;
        for (int half = 0; half < 2; ++half) {
            const ChannelStats& got = half ? textured.bottom : textured.top;
            const ChannelStats& want = half ? blue.bottom : red.top;
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(
                    std::string(solver) + (half ? " bottom" : " top") + " channel " + std::to_string(k));
                const double skyA = textured.sky.mean(k), skyB = (half ? blue : red).sky.mean(k);
                ASSERT_GT(skyA, 0);
                ASSERT_GT(skyB, 0);
                const double a = got.mean(k) / skyA, b = want.mean(k) / skyB;
                const double sa = got.se(k) / skyA, sb = want.se(k) / skyB;
                std::printf("%s %s channel %d: textured %.4f (se %.4f), plain colour %.4f (se %.4f)\n",
                    solver, half ? "bottom" : "top", k, a, sa, b, sb);
                EXPECT_NEAR(a, b, 4 * std::hypot(sa, sb) + 0.01);
            }
            const int main = half ? 2 : 0, other = half ? 0 : 2;
            EXPECT_GT(got.mean(main), 4 * got.mean(other))
                << solver << (half ? ": the lower half is not blue" : ": the upper half is not red");
        }
    }
}
