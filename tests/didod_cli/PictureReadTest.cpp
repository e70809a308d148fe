// Pictures of textures and image domes through the real program, in both solvers: texels that are
// not finite or too large are settled at load and render like the settled picture, grey with alpha
// renders like the same picture saved as RGBA, ordinary files take their own colour space without a
// warning, and a picture that cannot be read fails the render with its file and reason (exit 2).
// Renders are compared with the analytic plane under a uniform sky, or with the render of the
// picture as settled, within four standard errors of the mean (from 4 x 4 blocks of pixels).
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "didod/core/texture/ImageLoad.h"
#include "tests/PictureFixtures.h"

using namespace didod_cli_test;

namespace {

constexpr double kFloor = 2e-3;
const char* const kSolvers[] = {"ziziro", "dudiv"};

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes a picture through the image library; px holds w x h x channels floats.
void writePicture(
    const std::string& path, int w, int h, int channels, OIIO::TypeDesc format, const std::vector<float>& px)
{
    ASSERT_TRUE(hvtest::writePictureFile(path, w, h, channels, format, px)) << path;
}

std::vector<float> uniform(int w, int h, const std::vector<float>& pixel)
{
    std::vector<float> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), pixel.begin(), pixel.end());
    return px;
}

// A plane of albedo 0.5 under the uniform sky, small and quick, in the solver.
AnalyticScene quickScene(const TempDir& dir)
{
    AnalyticScene scene;
    scene.outputDir = dir.path();
    scene.sky = true;
    scene.plane = 0.5;
    scene.size = 32;
    scene.minutes = 0.01;
    scene.samplesLimit = 0.016;
    return scene;
}

// dudiv ends at a level, not at the time limit, so that its sample count (and its noise) does not
// depend on the machine's load.
std::string solverText(const std::string& solver)
{
    const std::string level = solver == "dudiv" ? "  .timeLimit = 0;\n  .targetLevel = 8;\n" : "";
    return "beautyPass beauty:\n  .solver = \"" + solver + "\";\n" + level;
}

// The statements that put a picture of the folder on the ground, or around the scene as its dome.
std::string textureText(const TempDir& dir, const std::string& file, const std::string& ext)
{
    return "fileTexture tex:\n  .dir = \"" + dir.path() + "\";\n  .file = \"" + file + "\";\n  .ext = \""
        + ext + "\";\nlambert ground:\n  .reflectance |= tex.outColor;\n";
}
std::string domeText(const TempDir& dir, const std::string& file, const std::string& ext)
{
    return "imageDome dome:\n  .dir = \"" + dir.path() + "\";\n  .file = \"" + file + "\";\n  .ext = \"" + ext
        + "\";\nsettings s:\n  .environment = dome;\n";
}

struct Rendered {
    DidodRun run;
    LinearPicture picture;
    PixelEstimate mean() const { return picture.estimate(0, 0, picture.width, picture.height); }
};

// Renders the scene with the statements added; a failed run or an unreadable picture fails.
::testing::AssertionResult render(
    const TempDir& dir, const std::string& name, const std::string& text, Rendered& out)
{
    const std::string scene = dir.write(name + ".qsa", text);
    out.run = runDidod({"-i:" + scene, "-o:" + dir.file(name + ".exr")});
    if (out.run.status != 0)
        return ::testing::AssertionFailure() << "exit " << out.run.status << "\n" << out.run.both;
    std::string error;
    if (!readLinearPicture(dir.file(name + ".exr"), out.picture, error))
        return ::testing::AssertionFailure() << error << "\n" << out.run.both;
    return ::testing::AssertionSuccess();
}

void expectSameMean(const Rendered& a, const Rendered& b, const std::string& what)
{
    const PixelEstimate x = a.mean(), y = b.mean();
    ASSERT_GT(x.blocks, 1u) << what;
    const double tol = 4.0 * std::hypot(x.standardError, y.standardError) + kFloor * std::abs(y.mean);
    EXPECT_NEAR(x.mean, y.mean, tol) << what;
}

// Domes with a quarter of NaN texels, one row of NaN and one texel of 3.4e38, next to the same
// pictures settled as the loader settles them (NaN to 0, 3.4e38 to the largest value kept): one
// warning with the file and the count, no non-finite sample, and the mean of the settled picture's
// render, in both solvers.
TEST(PictureRead, DomesWithNonFiniteOrHugeTexelsRenderLikeTheirSettledPictures)
{
    TempDir dir;
    const int w = 32, h = 16;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Map {
        const char* name;
        float bad, settled;
        bool (*hit)(int x, int y);
        int count;
    };
    const Map maps[] = {
        {"quarter", nan, 0.0f, [](int x, int y) { return x < w / 2 && y < h / 2; }, w * h / 4},
        {"row", nan, 0.0f, [](int, int y) { return y == h / 4; }, w},
        {"texel", 3.4e38f, hv::didod::kMaxTexelValue, [](int x, int y) { return x == w / 3 && y == h / 4; },
            1},
    };
    for (const Map& m : maps) {
        SCOPED_TRACE(m.name);
        std::vector<float> bad, settled;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    bad.push_back(m.hit(x, y) ? m.bad : 1.0f);
                    settled.push_back(m.hit(x, y) ? m.settled : 1.0f);
                }
        const std::string badName = std::string("bad-") + m.name,
                          settledName = std::string("settled-") + m.name;
        writePicture(dir.file(badName + ".exr"), w, h, 3, OIIO::TypeDesc::FLOAT, bad);
        writePicture(dir.file(settledName + ".exr"), w, h, 3, OIIO::TypeDesc::FLOAT, settled);
        const std::string warning = "Replaced " + std::to_string(m.count)
            + (m.count == 1 ? " texel" : " texels") + " of '" + dir.file(badName + ".exr") + "'";
        for (const char* solver : kSolvers) {
            SCOPED_TRACE(solver);
            const std::string base = quickScene(dir).text() + solverText(solver);
            Rendered faulty;
            ASSERT_TRUE(render(dir, badName + solver, base + domeText(dir, badName, ".exr"), faulty));
            EXPECT_TRUE(contains(faulty.run.both, warning)) << faulty.run.both;
            EXPECT_FALSE(contains(faulty.run.both, "non-finite")) << faulty.run.both;
            EXPECT_FALSE(contains(faulty.run.both, "ERROR")) << faulty.run.both;
            Rendered reference;
            ASSERT_TRUE(
                render(dir, settledName + solver, base + domeText(dir, settledName, ".exr"), reference));
            EXPECT_FALSE(contains(reference.run.both, "Replaced ")) << reference.run.both;
            expectSameMean(faulty, reference, m.name);
        }
    }
}

// Grey with alpha, 8 and 16 bits, renders as a texture and as a dome like the same picture saved as
// RGBA, in both solvers.
TEST(PictureRead, GreyWithAlphaRendersLikeTheSamePictureAsRgba)
{
    TempDir dir;
    const float grey = 0.6f, alpha = 0.5f;
    for (const OIIO::TypeDesc format : {OIIO::TypeDesc::UINT8, OIIO::TypeDesc::UINT16}) {
        const std::string bits = std::to_string(format.size() * 8);
        SCOPED_TRACE(bits + " bits");
        writePicture(dir.file("ga" + bits + ".png"), 8, 8, 2, format, uniform(8, 8, {grey, alpha}));
        writePicture(
            dir.file("rgba" + bits + ".png"), 8, 8, 4, format, uniform(8, 8, {grey, grey, grey, alpha}));
        for (const bool dome : {false, true})
            for (const char* solver : kSolvers) {
                SCOPED_TRACE(std::string(dome ? "dome " : "texture ") + solver);
                const std::string base = quickScene(dir).text() + solverText(solver);
                auto use = [&](const std::string& file) {
                    return dome ? domeText(dir, file, ".png") : textureText(dir, file, ".png");
                };
                const std::string tag = std::string(dome ? "dome" : "tex") + bits + solver;
                Rendered two, four;
                ASSERT_TRUE(render(dir, "ga-" + tag, base + use("ga" + bits), two));
                EXPECT_FALSE(contains(two.run.both, "Unsupported")) << two.run.both;
                EXPECT_FALSE(contains(two.run.both, "ERROR")) << two.run.both;
                ASSERT_TRUE(render(dir, "rgba-" + tag, base + use("rgba" + bits), four));
                expectSameMean(two, four, tag);
            }
    }
}

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Ordinary pictures whose names hold "rgb" (no colour space) take the colour space the file states,
// else their extension's, without a warning: 8-bit PNG and JPEG are sRGB and decoded to linear, EXR
// and 8-bit TIFF linear. The plane shows the decoded value times the sky.
TEST(PictureRead, OrdinaryTexturesTakeTheirOwnColourSpaceWithoutAWarning)
{
    TempDir dir;
    const float value = 0.6f;
    struct Kind {
        const char* ext;
        OIIO::TypeDesc format;
        bool srgb;
    };
    const Kind kinds[] = {{".png", OIIO::TypeDesc::UINT8, true}, {".jpg", OIIO::TypeDesc::UINT8, true},
        {".exr", OIIO::TypeDesc::HALF, false}, {".tif", OIIO::TypeDesc::UINT8, false}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.ext);
        const std::string file = dir.file(std::string("leaf_rgb") + k.ext);
        writePicture(file, 8, 8, 3, k.format, uniform(8, 8, {value, value, value}));
        // The value the file holds, as the image library decodes it.
        float stored[3] = {};
        {
            auto in = OIIO::ImageInput::open(file);
            ASSERT_TRUE(in);
            std::vector<float> px(8 * 8 * 3);
            ASSERT_TRUE(in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, px.data()));
            std::memcpy(stored, &px[3 * 27], sizeof stored);
        }
        const double linear = k.srgb ? srgbToLinear(stored[1]) : stored[1];
        AnalyticScene scene = quickScene(dir);
        Rendered r;
        ASSERT_TRUE(render(
            dir, std::string("plain") + (k.ext + 1), scene.text() + textureText(dir, "leaf_rgb", k.ext), r));
        EXPECT_FALSE(contains(r.run.both, "color space")) << r.run.both;
        EXPECT_FALSE(contains(r.run.both, "WARN")) << r.run.both;
        const PixelEstimate e = r.mean();
        const double expected = linear * scene.skyLuminance() * scene.exposure.pictureFactor();
        EXPECT_NEAR(e.mean, expected, 4.0 * e.standardError + kFloor * expected) << "stored " << stored[1];
    }
}

// The faults of the table, made from a whole picture of the kind, kSide pixels square (enough that a
// TIFF cut in half keeps its directory and loses strips).
constexpr int kSide = 32;
const char* const kResolution = "-Y 32 +X 32\n"; // a Radiance picture's resolution line

std::string cut(const std::string& whole) { return whole.substr(0, whole.size() / 2); }

// Bytes flipped over the last two thirds; a Radiance picture, whose pixels carry no check, has its
// first scanline's width changed instead.
std::string damaged(const std::string& kind, std::string bytes)
{
    if (kind == "hdr") {
        bytes[bytes.find(kResolution) + std::strlen(kResolution) + 4] = kSide + 1;
        return bytes;
    }
    for (size_t i = bytes.size() / 3; i < bytes.size(); i += 5) bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

void putBigEndian(std::string& b, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b[at + i] = char(v >> (8 * (bytes - 1 - i)));
}

// The bytes before the pixels: what a reader needs to open the file and nothing more.
std::string headerOnly(const std::string& kind, const std::string& whole)
{
    if (kind == "png") return whole.substr(0, whole.find("IDAT") - 4);
    if (kind == "jpg") return whole.substr(0, whole.find("\xff\xda"));
    if (kind == "hdr") return whole.substr(0, whole.find(kResolution) + std::strlen(kResolution));
    if (kind == "exr") {
        // Magic and version, then attributes (name, type, size, value) up to an empty name.
        size_t at = 8;
        while (at < whole.size() && whole[at] != '\0') {
            at = whole.find('\0', at) + 1;
            at = whole.find('\0', at) + 1;
            uint32_t size;
            std::memcpy(&size, whole.data() + at, 4);
            at += 4 + size;
        }
        return whole.substr(0, at + 1);
    }
    return whole.substr(0, 8); // TIFF: its file header
}

// The whole file with a header that states a picture far over the image cache's budget.
std::string overBudget(const std::string& kind, std::string b)
{
    if (kind == "png") {
        putBigEndian(b, 16, 100000, 4);
        putBigEndian(b, 20, 100000, 4);
        putBigEndian(b, 29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.data() + 12), 17)), 4);
    } else if (kind == "jpg") {
        const size_t sof = b.find("\xff\xc0");
        putBigEndian(b, sof + 5, 65000, 2);
        putBigEndian(b, sof + 7, 65000, 2);
    } else if (kind == "hdr") {
        b.replace(b.find(kResolution), std::strlen(kResolution), "-Y 100000 +X 100000\n");
    } else if (kind == "exr") {
        for (const char* window : {"dataWindow", "displayWindow"}) {
            const size_t at = b.find(window) + std::strlen(window) + 1 + 6 + 4; // name, "box2i", size
            const int32_t box[4] = {0, 0, 99999, 99999};
            std::memcpy(&b[at], box, sizeof box);
        }
    } else {
        // TIFF, little-endian: the first directory's width and length as 32-bit values.
        uint32_t ifd;
        std::memcpy(&ifd, b.data() + 4, 4);
        uint16_t count;
        std::memcpy(&count, b.data() + ifd, 2);
        for (uint16_t i = 0; i < count; ++i) {
            char* entry = &b[ifd + 2 + 12 * size_t(i)];
            uint16_t tag;
            std::memcpy(&tag, entry, 2);
            if (tag != 256 && tag != 257) continue;
            const uint16_t type = 4;
            const uint32_t one = 1, size = 100000;
            std::memcpy(entry + 2, &type, 2);
            std::memcpy(entry + 4, &one, 4);
            std::memcpy(entry + 8, &size, 4);
        }
    }
    return b;
}

class UnreadablePictures : public ::testing::TestWithParam<const char*> { };

// A picture cut short, damaged, of a header only, or stating a size over the image cache's budget,
// fails the render before it starts, as a texture and as a dome, in both solvers: the reason names
// the file ("OIIO error: <reason> [<path>]"), then "Cannot read the image for <node>: '<path>'",
// exit 2.
TEST_P(UnreadablePictures, FailTheRenderWithTheirFileAndReason)
{
    const std::string kind = GetParam();
    TempDir dir;
    const OIIO::TypeDesc format = kind == "exr" ? OIIO::TypeDesc::HALF
        : kind == "hdr"                         ? OIIO::TypeDesc::FLOAT
                                                : OIIO::TypeDesc::UINT8;
    std::vector<float> px;
    // Values that do not compress, so that pixels fill most of the file.
    for (uint32_t i = 0; i < kSide * kSide * 3; ++i) px.push_back(float((i * 2654435761u) >> 24) / 255.0f);
    writePicture(dir.file("whole." + kind), kSide, kSide, 3, format, px);
    const std::string whole = readAll(dir.file("whole." + kind));
    struct Fault {
        const char* name;
        std::string bytes;
    };
    const Fault faults[] = {{"cut", cut(whole)}, {"damaged", damaged(kind, whole)},
        {"header", headerOnly(kind, whole)}, {"huge", overBudget(kind, whole)}};
    for (const Fault& f : faults) {
        const std::string path = dir.write(std::string(f.name) + "." + kind, f.bytes);
        for (const bool dome : {false, true})
            for (const char* solver : kSolvers) {
                SCOPED_TRACE(std::string(f.name) + (dome ? " dome " : " texture ") + solver);
                const std::string extra
                    = dome ? domeText(dir, f.name, "." + kind) : textureText(dir, f.name, "." + kind);
                const std::string scene
                    = dir.write("scene.qsa", quickScene(dir).text() + solverText(solver) + extra);
                const DidodRun run = runDidod({"-i:" + scene}, {}, {}, 60);
                EXPECT_EQ(run.status, 2) << run.both;
                const size_t reason = run.both.find("OIIO error: ");
                EXPECT_NE(reason, std::string::npos) << run.both;
                if (reason != std::string::npos) {
                    const std::string line = run.both.substr(reason, run.both.find('\n', reason) - reason);
                    EXPECT_TRUE(contains(line, "[" + path + "]")) << run.both;
                    // The image library opens these headers; it cannot open the offset table of a
                    // scanline EXR of 100000 rows.
                    if (std::string(f.name) == "huge" && kind != "exr") {
                        EXPECT_TRUE(contains(line, "exceeds the image cache's budget of 4096 MB.")) << line;
                    }
                }
                EXPECT_TRUE(contains(run.both,
                    std::string("Cannot read the image for ") + (dome ? "dome" : "tex") + ": '" + path + "'"))
                    << run.both;
                EXPECT_FALSE(contains(run.both, "Done.")) << run.both;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnreadablePictures, ::testing::Values("png", "jpg", "exr", "hdr", "tif"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
