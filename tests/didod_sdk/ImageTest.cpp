// Image handles: views of the producer's pixels.
#include <gtest/gtest.h>

#include "didod_sdk/image/Image.h"

namespace {

using hv::didod_sdk::Image;
using hv::didod_sdk::Region;

TEST(Image, DefaultImageIsEmptyAndInvalid)
{
    Image image;
    EXPECT_EQ(image.width(), 0u);
    EXPECT_EQ(image.height(), 0u);
    const Region r = image.region();
    EXPECT_EQ(r.width | r.height | r.x | r.y, 0);
    EXPECT_EQ(image.rgba8(), nullptr);
    EXPECT_EQ(image.rgbf(), nullptr);
    EXPECT_FALSE(image.isValid());
}

TEST(Image, ValidOnlyWithSizeAndBothArrays)
{
    hv::math::Rgba8 bytes[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    hv::math::Rgbf floats[2] = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}};
    EXPECT_TRUE(Image(2, 1, bytes, floats).isValid());
    EXPECT_FALSE(Image(2, 1, bytes, nullptr).isValid());
    EXPECT_FALSE(Image(2, 0, bytes, floats).isValid());
    Region region;
    region.width = 1;
    region.x = 1;
    const Image withRegion(2, 1, region, bytes, floats);
    EXPECT_EQ(withRegion.region().x, 1);
}

TEST(Image, CopiesShareTheViewAndLeaveThePixelsAlone)
{
    hv::math::Rgba8 bytes[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    hv::math::Rgbf floats[2] = {};
    {
        Image a(2, 1, bytes, floats);
        Image b = a;
        EXPECT_EQ(b.rgba8(), bytes);
        EXPECT_EQ(b.rgbf(), floats);
        EXPECT_EQ(b.width(), 2u);
        EXPECT_EQ(a.impl(), b.impl());
    }
    EXPECT_EQ(bytes[1].a, 8) << "the pixels outlive every image handle";
}

} // namespace
