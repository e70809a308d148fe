// Picture writers, developer dumps and the cumulative-table picture, read back through the image library.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "didod/core/imageio/CdfImage.h"
#include "didod/core/imageio/ImageWriters.h"
#include "didod/core/imageio/Tga.h"
#include "didod/core/sampling/CdfTable.h"
#include "didod_sdk/color/BuiltinColorProcessors.h"
#include "tests/hv_core/FsTestSupport.h"

using namespace hv::didod;

namespace {

struct Picture {
    int width = 0, height = 0, channels = 0;
    OIIO::TypeDesc format;
    std::vector<float> values;
    bool hasMetadata = false;
};

Picture readBack(const std::string& path)
{
    Picture p;
    auto in = OIIO::ImageInput::open(path);
    if (!in) return p;
    const OIIO::ImageSpec& spec = in->spec();
    p.width = spec.width;
    p.height = spec.height;
    p.channels = spec.nchannels;
    p.format = spec.format;
    // The picture output's own keys; the EXR format writer stamps "DateTime" by itself.
    p.hasMetadata = spec.find_attribute("Software") || spec.find_attribute("DocumentName");
    p.values.resize(size_t(p.width) * p.height * p.channels);
    in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc::FLOAT, p.values.data());
    return p;
}

using ImageWriters = hv::testing::ScratchDir;

TEST_F(ImageWriters, FloatWritersKeepFloatsOrWriteEightBitRgbaOfTheColourSpace)
{
    const std::vector<float> rgb {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 0.1f};
    const std::string exr3 = path("rgb.exr"), exr1 = path("grey.exr"), png = path("rgb.png"),
                      greyPng = path("grey.png");
    ASSERT_TRUE(writeRgbImageFile(exr3.c_str(), rgb.data(), {2, 1}, ""));
    ASSERT_TRUE(writeGrayImageFile(exr1.c_str(), rgb.data(), {3, 2}, ""));
    ASSERT_TRUE(writeRgbImageFile(png.c_str(), rgb.data(), {2, 1}, "sRGB"));
    ASSERT_TRUE(writeGrayImageFile(greyPng.c_str(), rgb.data(), {3, 2}, "sRGB"));

    Picture p = readBack(exr3);
    EXPECT_EQ(p.channels, 3);
    EXPECT_EQ(p.format, OIIO::TypeDesc::FLOAT);
    EXPECT_EQ(p.values, rgb);
    EXPECT_FALSE(p.hasMetadata);
    p = readBack(exr1);
    EXPECT_EQ(p.channels, 1);
    EXPECT_EQ(p.values, rgb);
    p = readBack(png);
    ASSERT_EQ(p.channels, 4);
    EXPECT_EQ(p.format, OIIO::TypeDesc::UINT8);
    EXPECT_FALSE(p.hasMetadata);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(p.values[4 * i + 3], 1.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p.values[4 * i + c] * 255,
                std::clamp(hv::didod_sdk::linearToSrgb(rgb[3 * i + c]), 0.0f, 1.0f) * 255, 0.51);
    }
    p = readBack(greyPng);
    ASSERT_EQ(p.channels, 4);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p.values[4 * i], p.values[4 * i + 1]);
        EXPECT_EQ(p.values[4 * i], p.values[4 * i + 2]);
        EXPECT_EQ(p.values[4 * i + 3], 1.0f);
    }
}

TEST_F(ImageWriters, UnknownExtensionsAndUnconvertibleSpacesWriteNothing)
{
    const std::vector<float> rgb(12, 0.5f);
    EXPECT_FALSE(writeRgbImageFile(path("a.nosuchkind").c_str(), rgb.data(), {2, 2}, ""));
    EXPECT_FALSE(fileExists(path("a.nosuchkind")));
    EXPECT_FALSE(writeRgbImageFile(path("b.png").c_str(), rgb.data(), {2, 2}, "nope"));
    EXPECT_FALSE(fileExists(path("b.png")));
    // A size whose temporaries cannot be had.
    EXPECT_FALSE(writeGrayImageFile(path("c.png").c_str(), rgb.data(), {0x10000, 0x10000}, "sRGB"));
    EXPECT_FALSE(fileExists(path("c.png")));
}

TEST_F(ImageWriters, TgaCopyLeavesTheCallersPixels)
{
    Vector2d<Rgb8, true> px({2, 1});
    px.data[0] = {10, 20, 30};
    px.data[1] = {40, 50, 60};
    const std::string file = path("p.tga");
    ASSERT_TRUE(writeRgb8TgaFile(file.c_str(), px));
    EXPECT_EQ(px.data[0].r, 10);
    TgaImage back;
    ASSERT_EQ(readTgaImage(back, file.c_str()), 0);
    EXPECT_EQ(back.pixels[0], 30); // stored blue first
    EXPECT_EQ(back.pixels[5], 40);
    freeTgaImage(back);
}

TEST_F(ImageWriters, DebugDumpsMapValuesToGreyBytesAndReadBack)
{
    ImageFloat image;
    ASSERT_TRUE(image.allocate({4, 1}));
    const float values[4] = {0.0f, 0.5f, 3.0f, -1.0f};
    std::copy(values, values + 4, image.data);
    image.data[3] = NAN;
    const std::string file = path("dbg.png");
    image.writeDebugImage(file.c_str(), false, 255.0f);
    Picture p = readBack(file);
    ASSERT_EQ(p.channels, 3);
    EXPECT_EQ(p.values[0], 0.0f);
    EXPECT_EQ(std::lround(p.values[3] * 255), 127);
    EXPECT_EQ(std::lround(p.values[6] * 255), 255);
    EXPECT_EQ(p.values[9], 0.0f);
    image.data[0] = 3;
    image.data[1] = 5;
    image.writeDebugImage(file.c_str(), false, 2.0f, 4.0f);
    p = readBack(file);
    EXPECT_EQ(std::lround(p.values[0] * 255), 127);
    EXPECT_EQ(std::lround(p.values[3] * 255), 255);
    image.writeDebugImage(file.c_str(), false, 2.0f, 2.0f);
    EXPECT_EQ(readBack(file).values[3], 0.0f);

    // Reading: 255 grey with scale 1 gives 1; a byte of 10 decodes linearly.
    image.data[0] = 255;
    image.data[1] = 10;
    image.writeDebugImage(file.c_str(), false, 1.0f);
    ImageFloat back;
    ASSERT_TRUE(back.readDebugImage(file.c_str(), false, 1.0f));
    EXPECT_EQ(back.width, 4u);
    EXPECT_NEAR(back.at(0, 0), 1.0f, 1e-6);
    EXPECT_NEAR(back.at(1, 0), 10 * 0.003921569f * 0.07739938f, 1e-7);
    EXPECT_FALSE(back.readDebugImage(path("missing.png").c_str(), false, 1.0f));
    EXPECT_EQ(back.width, 4u);
    // Damaged files fail and keep the image.
    writeFile(path("cut.png"), readFile(file).substr(0, 30));
    EXPECT_FALSE(back.readDebugImage(path("cut.png").c_str(), false, 1.0f));
    EXPECT_FALSE(back.readDebugImage(root.c_str(), false, 1.0f));
    EXPECT_NEAR(back.at(0, 0), 1.0f, 1e-6);
}

TEST_F(ImageWriters, CdfPictureScalesCellWeightsAndBlackensCellsBeyondTheTable)
{
    Vector<float, true> table(3);
    table[0] = 1.0f;
    table[1] = 3.0f;
    table[2] = 3.5f;
    const std::string file = path("cdf.exr");
    // Four cells, three table entries: the fourth is black.
    writeCdfImage(table, file.c_str(), 2, 2);
    Picture p = readBack(file);
    ASSERT_EQ(p.channels, 4);
    const float expected[4] = {0.5f, 1.0f, 0.25f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(p.values[4 * i], hv::didod_sdk::linearToSrgb(expected[i]), 3e-3) << i; // bytes in halves
    Vector<float, true> zeros(4);
    zeros.fill(0.0f);
    writeCdfImage(zeros, file.c_str(), 2, 2);
    EXPECT_EQ(readBack(file).values[0], 0.0f);
}

} // namespace
