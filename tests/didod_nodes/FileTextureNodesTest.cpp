// The file texture: path resolution, loading and reloading, the colour-space, orientation, filter
// and alpha rules, and sampling, on tiny images written by the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cfenv>
#include <cmath>

#include "didod/core/texture/ImageLoad.h"
#include "tests/didod_nodes/TextureFilesSupport.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using namespace texfiles;
using defstest::LogLines;
using hv::String;
using hv::didod_sdk::Node;
using hv::math::Rgbad;

// Connects the texture's coordinate to (u + 1, v), unwrapped: s = 1 exactly at u = 0.
Node shiftU(FileTex& t)
{
    Node uv = t.kit.make("texform");
    uv.input(String("wrapU")).set(false);
    uv.input(String("offset")).set(hv::math::Vec2d {{1, 0}});
    t.in("uvCoord") |= uv.output(String("outUV"));
    EXPECT_TRUE(uv.nodePrep());
    return uv;
}

// A 2 x 2 RGB image: red, green on row 0; blue, white on row 1.
const std::vector<float> kQuad = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};

TEST(FileTexture, ColourSpaceRule)
{
    struct Row {
        const char* request;
        const char* name;
        const char* ext;
        const char* used;
        bool processor;
        bool warns;
    };
    const Row rows[] = {
        {"Auto", "plain", ".png", "sRGB", true, false},
        {"Auto", "plain", ".exr", "linear", false, false},
        {"auto", "wood_Rec709", ".exr", "Rec709", true, false},
        {"AUTO", "brick_srgb", ".tif", "sRGB", true, false},
        {"Rec709", "plain", ".png", "Rec709", true, false},
        {"linear", "plain", ".png", "linear", false, false},
        {"noSuchSpace", "plain", ".png", "sRGB", true, true},
        {"noSuchSpace", "plain", ".exr", "linear", false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.request) + " " + r.name + r.ext);
        ScratchDir d;
        const OIIO::TypeDesc format
            = std::string(r.ext) == ".png" ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::HALF;
        ASSERT_TRUE(writeImage(d.path(std::string(r.name) + r.ext), 2, 2, 3, kQuad, format));
        FileTex t;
        t.setFile(d, r.name, r.ext);
        t.in("colorSpace").set(String(r.request));
        LogLines log;
        ASSERT_TRUE(t.node.nodePrep());
        EXPECT_TRUE(t.info().state.loaded);
        EXPECT_EQ(std::string(t.info().state.colorSpaceUsed.buf()), r.used);
        EXPECT_EQ(std::string(kindtest::text(t.node, "outColorSpace").buf()), r.used);
        EXPECT_EQ(bool(t.info().toLinear), r.processor);
        EXPECT_EQ(log.contains("uses non-existent color space 'noSuchSpace'."), r.warns);
    }
}

TEST(FileTexture, OrientationFilterAndAlphaRules)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(d.path("plain.tif"), 2, 2, 3, kQuad));
    ASSERT_TRUE(writeImage(d.path("tagged6.tif"), 2, 2, 3, kQuad, OIIO::TypeDesc::FLOAT,
        [](OIIO::ImageSpec& s) { s.attribute("Orientation", 6); }));
    // A tag out of range survives in a JPEG's EXIF block.
    ASSERT_TRUE(writeImage(d.path("tagged9.jpg"), 2, 2, 3, kQuad, OIIO::TypeDesc::UINT8,
        [](OIIO::ImageSpec& s) { s.attribute("Orientation", 9); }));
    std::vector<float> rgba(16, 0.5f);
    ASSERT_TRUE(writeImage(d.path("four.tif"), 2, 2, 4, rgba, OIIO::TypeDesc::FLOAT,
        [](OIIO::ImageSpec& s) { s.alpha_channel = -1; }));
    struct Row {
        const char* file;
        const char* ext;
        const char* orientation;
        const char* interpolation;
        int code, filter;
        bool alpha;
        bool invalid;
    };
    const Row rows[] = {
        {"plain", ".tif", " rotateleft ", "Bicubic", 8, 2, false, false},
        {"plain", ".tif", "normal", "BILINEAR", 1, 1, false, false},
        {"plain", ".tif", "useExif", "linear", 1, 0, false, false},
        {"tagged6", ".tif", "useExif", "none", 6, 0, false, false},
        {"tagged6", ".tif", "normal", "", 1, 0, false, false},
        {"tagged9", ".jpg", "USEEXIF", "none", 1, 0, false, true},
        {"four", ".tif", "transverse", "none", 7, 0, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " '" + r.orientation + "' '" + r.interpolation + "'");
        FileTex t;
        t.setFile(d, r.file, r.ext);
        t.in("orientation").set(String(r.orientation));
        t.in("interpolation").set(String(r.interpolation));
        LogLines log;
        ASSERT_TRUE(t.node.nodePrep());
        const auto& s = t.info().state;
        ASSERT_TRUE(s.loaded);
        EXPECT_EQ(s.exifOrientation, r.code);
        EXPECT_EQ(s.filterMode, r.filter);
        EXPECT_EQ(s.hasAlpha, r.alpha);
        if (r.alpha) {
            EXPECT_EQ(s.alphaChannel, 3);
        }
        EXPECT_EQ(log.contains("Invalid EXIF Orientation: 9"), r.invalid);
    }
}

// Every orientation code samples the image where its coordinate mapping says: the pixel centre
// (s, t) of the mapped coordinate.
TEST(FileTexture, OrientationCodesMapTheCoordinate)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(d.path("quad.exr"), 2, 2, 3, kQuad));
    const char* names[] = {"normal", "flipHorizontal", "rotate180", "flipVertical", "transpose",
        "rotateRight", "transverse", "rotateLeft"};
    const double u = 0.25, v = 0.75; // pixel (0, 1): blue
    const double st[8][2]
        = {{u, v}, {1 - u, v}, {1 - u, 1 - v}, {u, 1 - v}, {v, u}, {v, 1 - u}, {1 - v, 1 - u}, {1 - v, u}};
    for (int code = 1; code <= 8; ++code) {
        SCOPED_TRACE(names[code - 1]);
        FileTex t;
        t.setFile(d, "quad", ".exr");
        t.in("orientation").set(String(names[code - 1]));
        ASSERT_TRUE(t.node.nodePrep());
        const int column = st[code - 1][0] < 0.5 ? 0 : 1, rowIndex = st[code - 1][1] < 0.5 ? 0 : 1;
        const float* expected = &kQuad[3 * (2 * rowIndex + column)];
        const Rgbad c = t.colour(u, v);
        EXPECT_EQ(c.r, expected[0]);
        EXPECT_EQ(c.g, expected[1]);
        EXPECT_EQ(c.b, expected[2]);
    }
}

// The three filters give the shared image's own samplers on a linear image.
TEST(FileTexture, FiltersAreTheSharedImageSamplers)
{
    ScratchDir d;
    std::vector<float> px;
    for (int i = 0; i < 4 * 4 * 4; ++i) px.push_back(float((i * 37) % 23) / 23.0f);
    ASSERT_TRUE(writeImage(d.path("noise.exr"), 4, 4, 4, px));
    for (const char* filter : {"none", "bilinear", "bicubic"}) {
        SCOPED_TRACE(filter);
        FileTex t;
        t.setFile(d, "noise", ".exr");
        t.in("interpolation").set(String(filter));
        t.in("strictAlpha").set(true);
        ASSERT_TRUE(t.node.nodePrep());
        const hv::didod::TextureImage* image = t.info().image;
        ASSERT_TRUE(image);
        for (const auto& [u, v] :
            std::vector<std::pair<double, double>> {{0.1, 0.2}, {0.55, 0.9}, {0.99, 0.01}}) {
            const float x = float(u) * 4, y = float(v) * 4;
            const hv::didod::float4 e = std::string(filter) == "bilinear" ? image->sampleBilinear({x, y})
                : std::string(filter) == "bicubic"                        ? image->sampleBicubic({x, y})
                                                   : image->pixel(uint32_t(x), uint32_t(y));
            const hv::math::Vec3d got = t.vec(u, v);
            EXPECT_EQ(got.c[0], e.x);
            EXPECT_EQ(got.c[1], e.y);
            EXPECT_EQ(got.c[2], e.z);
        }
    }
}

// Reloads happen when the file or an input that shapes the image changes, and only then.
TEST(FileTexture, ReloadRule)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(d.path("a.exr"), 2, 2, 3, kQuad));
    FileTex t;
    t.setFile(d, "a", ".exr");
    ASSERT_TRUE(t.node.nodePrep());
    ASSERT_TRUE(t.info().state.loaded);
    auto reloads = [&t]() {
        t.info().loadStatus = -7;
        EXPECT_TRUE(t.node.nodePrep());
        return t.info().loadStatus != -7;
    };
    EXPECT_FALSE(reloads()) << "nothing changed";
    t.in("strictAlpha").set(false);
    EXPECT_TRUE(reloads()) << "strictAlpha";
    t.in("invert").set(true);
    EXPECT_TRUE(reloads()) << "invert";
    EXPECT_FALSE(reloads());
    struct utimbuf times {
        1000000000, 1000000000
    };
    ASSERT_EQ(::utime(d.path("a.exr").c_str(), &times), 0);
    EXPECT_TRUE(reloads()) << "touched";
    EXPECT_EQ(t.info().loadStatus, hv::didod::ImageLoaded);
}

TEST(FileTexture, MissingFileThenCreatedAndOnlyOutRConnected)
{
    ScratchDir d;
    FileTex t;
    t.setFile(d, "later", ".exr");
    Node sink = t.kit.make("scalarOp");
    sink.input(String("valueA")) |= t.out("outR");
    LogLines log;
    ASSERT_TRUE(t.node.nodePrep());
    EXPECT_FALSE(t.info().state.loaded);
    EXPECT_FALSE(t.info().state.imageNeeded);
    EXPECT_TRUE(log.lines().empty());
    const Rgbad border = t.colour(0.5, 0.5);
    EXPECT_EQ(border.r, 0.2);
    EXPECT_EQ(border.a, 0.0);
    EXPECT_EQ(t.real(0.5, 0.5, "outAlpha"), 0.0);
    EXPECT_EQ(t.real(0.5, 0.5, "outAspect"), 1.0);
    ASSERT_TRUE(writeImage(d.path("later.exr"), 2, 2, 3, kQuad));
    ASSERT_TRUE(t.node.nodePrep());
    EXPECT_TRUE(t.info().state.loaded) << "loaded although only outR is connected";
    EXPECT_FALSE(t.info().state.imageNeeded);
    EXPECT_EQ(t.real(0.25, 0.25, "outR"), 1.0);
}

// Files that cannot be read leave the node on its border colour; Prep still succeeds.
TEST(FileTexture, BadFilesGiveTheBorderColour)
{
    ScratchDir d;
    writeBytes(d.path("random.png"), std::string("\x13\x88\xfe\x01 not an image at all \x7f\x00\x42", 28));
    ASSERT_TRUE(
        writeImage(d.path("whole.png"), 8, 8, 3, std::vector<float>(8 * 8 * 3, 0.5f), OIIO::TypeDesc::UINT8));
    {
        FILE* f = std::fopen(d.path("whole.png").c_str(), "rb");
        ASSERT_TRUE(f);
        std::string bytes(40, '\0');
        ASSERT_EQ(std::fread(bytes.data(), 1, 40, f), 40u);
        std::fclose(f);
        writeBytes(d.path("truncated.png"), bytes);
    }
    ASSERT_EQ(::mkdir(d.path("folder.png").c_str(), 0700), 0);
    writeBytes(d.path("huge.pgm"), "P5\n100000 100000\n255\n" + std::string(64, '\x80'));
    ASSERT_TRUE(writeImage(d.path("mipmapped.TX"), 2, 2, 3, kQuad, OIIO::TypeDesc::UINT8));
    struct Row {
        const char* name;
        const char* ext;
        const char* message; // nullptr: none expected
    };
    const Row rows[] = {
        {"random", ".png", "OIIO file read failed for"},
        {"truncated", ".png", "Texture for"},
        {"folder", ".png", nullptr},
        {"huge", ".pgm", "Texture for"},
        {"mipmapped", ".TX", "OpenImageIO is crashing with .tx files, so I have disabled their use for now."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FileTex t;
        t.setFile(d, r.name, r.ext);
        Node sink = t.kit.make("scalarOp");
        sink.input(String("valueA")) |= t.out("outAverage");
        LogLines log;
        ASSERT_TRUE(t.node.nodePrep());
        EXPECT_FALSE(t.info().state.loaded);
        if (r.message) {
            EXPECT_TRUE(log.contains(r.message)) << r.message;
        }
        const Rgbad c = t.colour(0.5, 0.5);
        EXPECT_EQ(c.r, 0.2) << "the scene names no colour space: the border is taken as it is";
        EXPECT_EQ(c.a, 0.0);
    }
}

// An image of five channels (alpha the last) is read by the image library, and its alpha taken
// from channel 4; two-channel images expand to (c0, c1, c1).
TEST(FileTexture, FallbackChannelsAndAlphaBeyondTheTexel)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(d.path("five.tif"), 1, 1, 5, {0.1f, 0.2f, 0.3f, 0.4f, 0.25f},
        OIIO::TypeDesc::FLOAT, [](OIIO::ImageSpec& s) {
            s.channelnames = {"R", "G", "B", "Z", "A"};
            s.alpha_channel = 4;
        }));
    ASSERT_TRUE(writeImage(d.path("two.tif"), 1, 1, 2, {0.6f, 0.7f}));
    {
        FileTex t;
        t.setFile(d, "five", ".tif");
        ASSERT_TRUE(t.node.nodePrep());
        ASSERT_TRUE(t.info().state.loaded);
        EXPECT_FALSE(t.info().image) << "the shared loader takes 1, 3 or 4 channels";
        EXPECT_EQ(t.info().state.alphaChannel, 4);
        t.in("borderColor").set(Rgbad {0, 0, 0, 0});
        ASSERT_TRUE(t.node.nodePrep());
        EXPECT_NEAR(t.real(0.5, 0.5, "outAlpha"), 0.25, 1e-7);
        const Rgbad c = t.colour(0.5, 0.5);
        EXPECT_NEAR(c.r, 0.25 * 0.1, 1e-7);
        EXPECT_NEAR(c.b, 0.25 * 0.3, 1e-7);
        // s = 1 from a connected coordinate: the upper edge is inside the fallback image and reads
        // column 1, which the black wrap answers with 0.
        const Node uv = shiftU(t);
        ASSERT_TRUE(t.node.nodePrep());
        EXPECT_EQ(t.vec(0, 0.5).c[0], 0.0);
    }
    {
        // Grey with alpha is the shared loader's: grey in red, green and blue, alpha last.
        FileTex t;
        t.setFile(d, "two", ".tif");
        ASSERT_TRUE(t.node.nodePrep());
        ASSERT_TRUE(t.info().image);
        EXPECT_EQ(t.info().state.alphaChannel, 3);
        const hv::math::Vec3d v = t.vec(0.5, 0.5);
        EXPECT_NEAR(v.c[0], 0.6, 1e-7);
        EXPECT_NEAR(v.c[1], 0.6, 1e-7);
        EXPECT_NEAR(v.c[2], 0.6, 1e-7);
        EXPECT_NEAR(t.real(0.5, 0.5, "outAlpha"), 0.7, 1e-7);
    }
}

TEST(FileTexture, UpperEdgeOfASharedImageIsBorder)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(d.path("q.exr"), 2, 2, 3, kQuad));
    FileTex t;
    t.setFile(d, "q", ".exr");
    const Node uv = shiftU(t);
    ASSERT_TRUE(t.node.nodePrep());
    EXPECT_EQ(t.colour(0, 0.25).r, 0.2);
    EXPECT_EQ(t.colour(-0.75, 0.25).r, 1.0) << "u = 0.25 after the offset";
}

TEST(FileTexture, InvertAlphaAndComposite)
{
    ScratchDir d;
    // One RGB pixel and one RGBA pixel of alpha 0.25.
    ASSERT_TRUE(writeImage(d.path("rgb.exr"), 1, 1, 3, {0.2f, 0.4f, 0.6f}));
    ASSERT_TRUE(writeImage(d.path("rgba.exr"), 1, 1, 4, {0.8f, 0.4f, 0.0f, 0.25f}));
    {
        FileTex t;
        t.setFile(d, "rgb", ".exr");
        for (bool strict : {true, false}) {
            t.in("strictAlpha").set(strict);
            t.in("invert").set(false);
            ASSERT_TRUE(t.node.nodePrep());
            EXPECT_NEAR(t.real(0.5, 0.5, "outAlpha"), strict ? 1.0 : 0.4, 1e-7) << strict;
            t.in("invert").set(true);
            ASSERT_TRUE(t.node.nodePrep());
            const Rgbad c = t.colour(0.5, 0.5);
            EXPECT_NEAR(c.r, 0.8, 1e-7);
            EXPECT_EQ(c.a, strict ? 1.0 : 0.0) << "alpha of an image without one";
            EXPECT_NEAR(t.real(0.5, 0.5, "outAlpha"), strict ? 1.0 : 0.6, 1e-7) << strict;
            const Rgbad inv = t.colour(0.5, 0.5, "outColorInv");
            EXPECT_NEAR(inv.r, 0.8, 1e-7) << "inverted once although both ask";
        }
    }
    {
        FileTex t;
        t.setFile(d, "rgba", ".exr");
        const Rgbad b {0.4, 0.8, 1.0, 1.0};
        t.in("borderColor").set(b);
        ASSERT_TRUE(t.node.nodePrep());
        const Rgbad c = t.colour(0.5, 0.5);
        EXPECT_NEAR(c.r, 0.25 * 0.8 + 0.75 * 0.4, 1e-7);
        EXPECT_NEAR(c.g, 0.25 * 0.4 + 0.75 * 0.8, 1e-7);
        EXPECT_NEAR(c.b, 0.75, 1e-7);
        EXPECT_NEAR(c.a, 0.25, 1e-7);
        const hv::math::Vec3d v = t.vec(0.5, 0.5);
        EXPECT_NEAR(v.c[0], 0.8, 1e-7) << "outVector is the texel itself";
        t.in("invert").set(true);
        ASSERT_TRUE(t.node.nodePrep());
        EXPECT_NEAR(t.real(0.5, 0.5, "outAlpha"), 0.75, 1e-7);
    }
}

// Raw contexts skip the conversion; data contexts convert only an explicitly named colour space.
TEST(FileTexture, ConversionFollowsTheRawAndDataBits)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(d.path("grey.png"), 1, 1, 3, {0.6f, 0.6f, 0.6f}, OIIO::TypeDesc::UINT8));
    const double texel = 153.0 / 255.0;
    struct Row {
        const char* request;
        uint32_t flags;
        bool converted;
    };
    const Row rows[] = {
        {"Auto", 0, true},
        {"Auto", hv::didod_nodes::kRawEvalBit, false},
        {"Auto", hv::didod_nodes::kDataEvalBit, false},
        {"sRGB", hv::didod_nodes::kDataEvalBit, true},
        {"sRGB", hv::didod_nodes::kRawEvalBit | hv::didod_nodes::kDataEvalBit, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.request) + " flags " + std::to_string(r.flags));
        FileTex t;
        t.setFile(d, "grey", ".png");
        t.in("colorSpace").set(String(r.request));
        ASSERT_TRUE(t.node.nodePrep());
        t.ctx.flags = r.flags;
        EXPECT_NEAR(t.colour(0.5, 0.5).g, r.converted ? srgbToLinear(texel) : texel, 1e-4);
        EXPECT_NEAR(t.vec(0.5, 0.5).c[1], texel, 1e-6) << "outVector is never converted";
    }
}

TEST(FileTexture, VariationPerInstance)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(d.path("c.exr"), 1, 1, 3, {0.8f, 0.3f, 0.1f}));
    ASSERT_TRUE(writeImage(d.path("g.exr"), 1, 1, 3, {0.5f, 0.5f, 0.5f}));
    FileTex t;
    t.setFile(d, "c", ".exr");
    t.in("variation").set(0.5);
    ASSERT_TRUE(t.node.nodePrep());
    t.ctx.id = 11;
    const Rgbad a1 = t.colour(0.5, 0.5), a2 = t.colour(0.5, 0.5);
    t.ctx.id = 12;
    const Rgbad b = t.colour(0.5, 0.5);
    EXPECT_EQ(a1.r, a2.r);
    EXPECT_EQ(a1.g, a2.g);
    EXPECT_NE(a1.r, b.r);
    t.setFile(d, "g", ".exr");
    ASSERT_TRUE(t.node.nodePrep());
    const Rgbad g = t.colour(0.5, 0.5);
    EXPECT_EQ(g.r, g.g);
    EXPECT_EQ(g.g, g.b) << "a grey keeps saturation 0";
    EXPECT_NE(g.r, 0.5f);
    // Against the rule written out: hue and value of a grey with the instance's draw.
    hv::PcgRng rng(12);
    const double x = rng.uniformDouble();
    EXPECT_NEAR(g.r, 0.5 + (0.8 * x + 0.1) * 0.5 * 0.5, 1e-7);
}

TEST(FileTexture, SizeAspectAndPathOutputs)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(
        d.path("wide.exr"), 1920, 1080, 1, std::vector<float>(1920 * 1080, 0.5f), OIIO::TypeDesc::HALF));
    FileTex t;
    t.setFile(d, "wide", ".exr");
    ASSERT_TRUE(t.node.nodePrep());
    EXPECT_EQ(t.real(0.5, 0.5, "outAspect"), 1.7777777910232544);
    const hv::math::Vec2d res = t.out("outRes").asVec2(&t.ctx);
    EXPECT_EQ(res.c[0], 1920);
    EXPECT_EQ(res.c[1], 1080);
    t.uvs[0] = {0.5f, 0.5f};
    EXPECT_EQ(std::string(t.out("outPath").asString(&t.ctx).buf()), d.dir + "/wide.exr");
    EXPECT_EQ(std::string(t.out("outExt").asString(&t.ctx).buf()), ".exr");
    EXPECT_EQ(std::string(t.out("outFile").asString(&t.ctx).buf()), "wide");
    t.setFile(d, "none", ".exr");
    ASSERT_TRUE(t.node.nodePrep());
    hv::String s;
    EXPECT_FALSE(t.out("outPath").impl()->asString(s, &t.ctx)) << "no path outputs without an image";
    EXPECT_EQ(std::string(kindtest::text(t.node, "outColorSpace").buf()), "auto");
}

// Loading and sampling leave the thread's floating-point flags and mask as they were.
TEST(FileTexture, FloatingPointEnvironmentIsKept)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(d.path("two.tif"), 1, 1, 2, {0.6f, 0.7f}));
    FileTex t;
    t.setFile(d, "two", ".tif");
    t.in("interpolation").set(String("bicubic"));
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_UNDERFLOW);
    fenv_t before;
    std::fegetenv(&before);
    ASSERT_TRUE(t.node.nodePrep());
    t.colour(0.3, 0.3);
    // The plain arithmetic of Prep and Eval may add "inexact"; nothing else is raised or lost.
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT) & ~FE_INEXACT, FE_UNDERFLOW);
    fenv_t after;
    std::fegetenv(&after);
    EXPECT_EQ(before.__control_word, after.__control_word);
    EXPECT_EQ(before.__mxcsr & 0xff80u, after.__mxcsr & 0xff80u);
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(FileTexture, FreeOfANullBlockAndInitTwice)
{
    void* data = nullptr;
    EXPECT_TRUE(fileTextureFree(nullptr, &data));
    EXPECT_EQ(data, nullptr);
    FileTex t;
    void* block = t.node.data();
    ASSERT_TRUE(block);
    EXPECT_TRUE(fileTextureInit(t.node.impl(), &block));
    EXPECT_EQ(block, t.node.data());
    EXPECT_TRUE(t.info().reused);
}

TEST(FileTexture, ImageCacheBudgetIsCheckedOnTheHeader)
{
    OIIO::ImageSpec small(1024, 1024, 4, OIIO::TypeDesc::FLOAT);
    EXPECT_TRUE(hv::didod::fitsImageCacheBudget(small));
    OIIO::ImageSpec limit(16384, 16384, 4, OIIO::TypeDesc::FLOAT); // exactly 4096 MB
    EXPECT_TRUE(hv::didod::fitsImageCacheBudget(limit));
    OIIO::ImageSpec huge(100000, 100000, 1, OIIO::TypeDesc::UINT8);
    EXPECT_FALSE(hv::didod::fitsImageCacheBudget(huge));
    OIIO::ImageSpec wraps(1 << 30, 1 << 30, 1 << 20, OIIO::TypeDesc::DOUBLE);
    EXPECT_FALSE(hv::didod::fitsImageCacheBudget(wraps));
}

} // namespace
