// SVG images rendered through librsvg: sizes, failures, byte order, pixels and PNG files.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "tests/didod_sdk/AttrTestSupport.h"
#include "didod_sdk/api/Handles.h"

namespace {

using hv::String;
using hv::didod_sdk::Svg;

// Left half opaque red, right half transparent, on a 20 x 10 view box.
const char* const kHalfRed
    = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\" viewBox=\"0 0 20 10\">"
      "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";

std::string tempPath(const char* name)
{
    return std::string("/tmp/didod-svg-") + std::to_string(getpid()) + "-" + name;
}

TEST(SvgImage, RendersAtLeastTenPixelsASide)
{
    struct Size {
        int w, h, xres, yres;
    };
    for (Size s : {Size {0, 0, 10, 10}, Size {5, 5, 10, 10}, Size {-3, 20, 10, 20}, Size {24, 16, 24, 16}}) {
        Svg image;
        ASSERT_TRUE(image.render(s.w, s.h, String(kHalfRed), 0, false)) << image.status().buf();
        EXPECT_TRUE(image.ok());
        EXPECT_TRUE(image.status().isEmpty());
        EXPECT_EQ(image.xres(), s.xres);
        EXPECT_EQ(image.yres(), s.yres);
    }
    Svg image;
    image.render(24, 16, String(kHalfRed), 0, true);
    const hv::BufRef view = image.buf();
    EXPECT_EQ(view.count, 384u);
    EXPECT_EQ(view.step(), 4u);
    EXPECT_EQ(view.type, hv::DataType::Rgba8);
}

TEST(SvgImage, PixelsAreStraightAlphaInTheAskedByteOrder)
{
    Svg rgba;
    ASSERT_TRUE(rgba.render(20, 10, String(kHalfRed), 0, true));
    EXPECT_EQ(rgba.getPixel(2, 5), 0xFF0000FFu) << "bytes R, G, B, A";
    EXPECT_EQ(rgba.getPixel(15, 5), 0u) << "transparent pixels are all zero";
    Svg bgra;
    ASSERT_TRUE(bgra.render(20, 10, String(kHalfRed), 0, false));
    EXPECT_EQ(bgra.getPixel(2, 5), 0xFFFF0000u) << "bytes B, G, R, A";

    // A background fills the transparent part (0xRRGGBBAA: opaque blue).
    Svg onBlue;
    ASSERT_TRUE(onBlue.render(20, 10, String(kHalfRed), 0x0000FFFFu, true));
    EXPECT_EQ(onBlue.getPixel(15, 5), 0xFFFF0000u);
    EXPECT_EQ(onBlue.bg(), 0x0000FFFFu);
}

TEST(SvgImage, SwapRBMatchesTheOtherByteOrder)
{
    Svg a, b;
    ASSERT_TRUE(a.render(20, 10, String(kHalfRed), 0, true));
    ASSERT_TRUE(b.render(20, 10, String(kHalfRed), 0, false));
    EXPECT_TRUE(a.swapRB());
    EXPECT_FALSE(a.bgr());
    EXPECT_EQ(a.getPixel(2, 5), b.getPixel(2, 5));
    EXPECT_TRUE(a.swapRB());
    EXPECT_TRUE(a.bgr());
    EXPECT_EQ(a.getPixel(2, 5), 0xFF0000FFu);
}

TEST(SvgImage, GetPixelClampsIntoTheBitmap)
{
    Svg image;
    ASSERT_TRUE(image.render(64, 32, String(kHalfRed), 0, true));
    EXPECT_EQ(image.getPixel(-5, 1000), image.getPixel(0, 31));
    EXPECT_EQ(image.getPixel(-5, -5), image.getPixel(0, 0));
    EXPECT_EQ(image.getPixel(100000, 100000), image.getPixel(63, 31));
}

TEST(SvgImage, EmptyTextRendersThePreviousOne)
{
    Svg fresh;
    EXPECT_FALSE(fresh.render(16, 16, String(), 0, false));
    EXPECT_EQ(fresh.status(), "The given SVG text was blank.");
    Svg bomOnly;
    EXPECT_FALSE(bomOnly.render(16, 16, String("\xEF\xBB\xBF"), 0, false));
    EXPECT_EQ(bomOnly.status(), "The given SVG text was blank.");

    Svg image;
    ASSERT_TRUE(image.render(16, 16, String(kHalfRed), 0, false));
    ASSERT_TRUE(image.render(40, 20, String(), 0, false));
    EXPECT_EQ(image.xres(), 40);
    EXPECT_EQ(image.svg(), String(kHalfRed));
}

TEST(SvgImage, MalformedDocumentGivesNoImageAndLogsNothing)
{
    didod_test::LogRecorder log;
    for (const char* text : {"not svg at all", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", "   "}) {
        SCOPED_TRACE(text);
        Svg image;
        EXPECT_FALSE(image.render(16, 16, String(text), 0, false));
        EXPECT_FALSE(image.ok());
        EXPECT_EQ(image.status(), "Failed to parse the SVG text.");
        EXPECT_EQ(image.getPixel(3, 3), 0u);
        EXPECT_FALSE(image.swapRB());
        EXPECT_EQ(image.buf().ptr, nullptr);
    }
    EXPECT_EQ(log.count(), 0u) << "render reports through status() only";
}

TEST(SvgImage, DocumentStretchesOverTheWholeBitmap)
{
    // A square document drawn at 40 x 20 covers all four corners.
    const char* square
        = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
          "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";
    Svg image;
    ASSERT_TRUE(image.render(40, 20, String(square), 0, true));
    for (auto [x, y] : {std::pair {0, 0}, std::pair {39, 0}, std::pair {0, 19}, std::pair {39, 19}})
        EXPECT_EQ(image.getPixel(x, y), 0xFF0000FFu) << x << "," << y;
    // The background fills what the document leaves: 0xRRGGBBAA.
    ASSERT_TRUE(image.render(20, 10, String(kHalfRed), 0x00FF00FFu, true));
    EXPECT_EQ(image.getPixel(2, 5), 0xFF0000FFu);
    EXPECT_EQ(image.getPixel(17, 5), 0xFF00FF00u);
}

TEST(SvgImage, DocumentsReadNoOtherFile)
{
    // An opaque picture on disk, referred to by absolute and relative addresses.
    Svg picture;
    ASSERT_TRUE(picture.render(10, 10, String(kHalfRed), 0x0000FFFFu, true));
    const std::string png = tempPath("linked.png");
    ASSERT_TRUE(picture.write(String(png.c_str())));
    for (const std::string& href : {"file://" + png, png}) {
        const std::string text
            = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
              "width=\"10\" height=\"10\"><image width=\"10\" height=\"10\" xlink:href=\""
            + href + "\"/></svg>";
        Svg image;
        ASSERT_TRUE(image.render(10, 10, String(text.c_str()), 0, true)) << href;
        EXPECT_EQ(image.getPixel(5, 5), 0u) << href;
    }
    std::remove(png.c_str());
}

TEST(SvgImage, SizesTooLargeGiveANullBitmap)
{
    didod_test::LogRecorder log;
    for (auto [w, h] :
        {std::pair {40000, 40000}, std::pair {2147483647, 2147483647}, std::pair {2147483647, 10}}) {
        Svg image;
        EXPECT_FALSE(image.render(w, h, String(kHalfRed), 0, false)) << w << " x " << h;
        EXPECT_EQ(image.status(), "The rendered SVG bitmap is null.");
        EXPECT_EQ(image.xres(), 0);
        EXPECT_EQ(image.buf().ptr, nullptr);
    }
    EXPECT_EQ(log.count(), 0u);
}

TEST(SvgImage, PngHoldsStraightRgbaWhateverTheByteOrder)
{
    for (bool bgr : {true, false}) {
        Svg image;
        ASSERT_TRUE(image.render(20, 10, String(kHalfRed), 0, bgr));
        const std::string png = tempPath(bgr ? "rgba.png" : "bgra.png");
        ASSERT_TRUE(image.write(String(png.c_str())));
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(w, 20);
        ASSERT_EQ(h, 10);
        const unsigned char* red = px + (5 * 20 + 2) * 4;
        const unsigned char* clear = px + (5 * 20 + 17) * 4;
        EXPECT_EQ(std::vector<unsigned char>(red, red + 4), (std::vector<unsigned char> {255, 0, 0, 255}))
            << "bgr " << bgr;
        EXPECT_EQ(std::vector<unsigned char>(clear, clear + 4), (std::vector<unsigned char> {0, 0, 0, 0}));
        stbi_image_free(px);
        std::remove(png.c_str());
    }
}

TEST(SvgImage, ClearEmptiesTheImage)
{
    Svg image;
    ASSERT_TRUE(image.render(16, 16, String(kHalfRed), 0x11223344u, true));
    image.clear();
    EXPECT_FALSE(image.ok());
    EXPECT_TRUE(image.svg().isEmpty());
    EXPECT_TRUE(image.status().isEmpty());
    EXPECT_EQ(image.xres(), 0);
    EXPECT_EQ(image.yres(), 0);
    EXPECT_EQ(image.bg(), 0u);
    EXPECT_FALSE(image.bgr());
}

TEST(SvgImage, WritesPngFilesOnly)
{
    didod_test::LogRecorder log;
    Svg image;
    ASSERT_TRUE(image.render(20, 10, String(kHalfRed), 0, true));
    const std::string png = tempPath("icon.PNG");
    ASSERT_TRUE(image.write(String(png.c_str())));
    std::ifstream in(png, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::remove(png.c_str());

    EXPECT_FALSE(image.write(String(tempPath("icon.jpg").c_str())));
    EXPECT_TRUE(log.contains("Svg::write currently supports writing to PNG only."));
    Svg empty;
    EXPECT_FALSE(empty.write(String(tempPath("empty.png").c_str())));
    EXPECT_TRUE(log.contains("Svg::write cannot be called when ok()==false. [status: ]"));
    EXPECT_FALSE(image.write(String("/nonexistent-dir/icon.png")));
}

} // namespace
