// Pixel-array conversions against the colour-management library's own processor.
#include <gtest/gtest.h>

#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/color/ColorConversion.h"
#include "didod_sdk/color/BuiltinColorProcessors.h"
#include "didod_sdk/color/ColorConfig.h"
#include "tests/didod_sdk/ColorTestConfig.h"
#include "tests/hv_core/FsTestSupport.h"

using namespace hv::didod;
using hv::didod_sdk::ColorConfig;

namespace {

class PixelArrays : public hv::testing::ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        config = path("config.ocio");
        hv::testing::writeTestOcioConfig(config);
        source.allocate({3, 2});
        for (uint32_t i = 0; i < 6; ++i) source.data[i] = {0.1f * float(i), 0.5f, 1.0f - 0.15f * float(i)};
    }
    void TearDown() override
    {
        ColorConfig::loadOcioConfig("");
        ScratchDir::TearDown();
    }
    std::string config;
    Vector2d<float3, true> source;
};

TEST_F(PixelArrays, ConfigurationSpacesEqualTheLibraryProcessor)
{
    ColorConfig::loadOcioConfig(config.c_str());
    for (const char* space : {"gamma22", "wide"}) {
        SCOPED_TRACE(space);
        Vector2d<float3, true> rgb({3, 2});
        ASSERT_TRUE(hv::didod_sdk::linearToColorSpaceRgb(source, rgb, space));
        Vector2d<float4, true> rgba({3, 2});
        for (uint32_t i = 0; i < 6; ++i)
            rgba.data[i] = {source.data[i].x, source.data[i].y, source.data[i].z, 0.25f};
        ASSERT_TRUE(hv::didod_sdk::linearToColorSpaceRgbaInPlace(rgba, space));
        Vector2d<Rgba8, true> bytes;
        ASSERT_TRUE(hv::didod_sdk::linearToColorSpaceRgba8(source, bytes, space));
        for (uint32_t i = 0; i < 6; ++i) {
            float ref[3] = {source.data[i].x, source.data[i].y, source.data[i].z};
            hv::testing::ocioApply(config, "linear", space, ref);
            EXPECT_FLOAT_EQ(rgb.data[i].x, ref[0]);
            EXPECT_FLOAT_EQ(rgb.data[i].z, ref[2]);
            EXPECT_FLOAT_EQ(rgba.data[i].y, ref[1]);
            EXPECT_EQ(rgba.data[i].w, 0.25f);
            EXPECT_NEAR(bytes.data[i].g, std::clamp(ref[1], 0.0f, 1.0f) * 255.0f, 0.5f + 1e-3f);
            EXPECT_EQ(bytes.data[i].a, 255);
        }
    }
}

// Bands of rows, converted into other memory and in place, give the library processor's values.
TEST_F(PixelArrays, RowsEqualTheLibraryProcessorApartAndInPlace)
{
    ColorConfig::loadOcioConfig(config.c_str());
    for (const char* space : {"gamma22", "wide"}) {
        SCOPED_TRACE(space);
        hv::didod_sdk::LinearToColorSpaceRows rows(space);
        ASSERT_TRUE(rows.valid());
        const float* from = &source.data[0].x;
        std::vector<float> apart(18, -1.0f), inPlace(from, from + 18);
        ASSERT_TRUE(rows.convert(from, apart.data(), 3, 2));
        ASSERT_TRUE(rows.convert(inPlace.data(), inPlace.data(), 3, 2));
        for (uint32_t i = 0; i < 6; ++i) {
            float ref[3] = {source.data[i].x, source.data[i].y, source.data[i].z};
            hv::testing::ocioApply(config, "linear", space, ref);
            for (int c = 0; c < 3; ++c) {
                EXPECT_FLOAT_EQ(apart[3 * i + c], ref[c]) << i << "," << c;
                EXPECT_EQ(inPlace[3 * i + c], apart[3 * i + c]) << i << "," << c;
            }
        }
    }
}

TEST_F(PixelArrays, EmptyNameMeansSrgbAndSizesMustAgree)
{
    LogCapture log;
    Vector2d<float3, true> rgb({3, 2});
    ASSERT_TRUE(hv::didod_sdk::linearToColorSpaceRgb(source, rgb, ""));
    EXPECT_NEAR(rgb.data[1].x, hv::didod_sdk::linearToSrgb(0.1f), 3e-5);
    Vector2d<Rgba8, true> bytes;
    ASSERT_TRUE(hv::didod_sdk::linearToColorSpaceRgba8(source, bytes, ""));
    EXPECT_EQ(bytes.width, 3u);
    Vector2d<Rgba8, true> other({2, 2});
    other.fill({1, 2, 3, 4});
    EXPECT_FALSE(hv::didod_sdk::linearToColorSpaceRgba8(source, other, "sRGB"));
    EXPECT_EQ(other.data[0].a, 4);
    Vector2d<float3, true> none;
    EXPECT_FALSE(hv::didod_sdk::linearToColorSpaceRgb(source, none, "sRGB"));
    EXPECT_FALSE(hv::didod_sdk::linearToColorSpaceRgb(none, rgb, "sRGB"));
    EXPECT_TRUE(log.lines().empty());
    Vector2d<float4, true> rgba({1, 1});
    rgba.data[0] = {0.5f, 0.5f, 0.5f, 1};
    EXPECT_FALSE(hv::didod_sdk::linearToColorSpaceRgbaInPlace(rgba, "nope"));
    EXPECT_TRUE(log.contains("Cannot convert from 'linear' to 'nope'."));
    EXPECT_EQ(rgba.data[0].x, 0.5f);
}

} // namespace
