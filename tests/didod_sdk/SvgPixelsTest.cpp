// Straight SVG pixels from premultiplied ones and their PNG files.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "didod_sdk/util/SvgPixels.h"

namespace {

using namespace hv::didod_sdk;

std::vector<unsigned char> words(std::initializer_list<uint32_t> list)
{
    std::vector<unsigned char> out(list.size() * 4);
    size_t i = 0;
    for (uint32_t w : list) std::memcpy(out.data() + 4 * i++, &w, 4);
    return out;
}

TEST(SvgPixels, PremultipliedWordsBecomeStraightBytes)
{
    // Half-transparent red, transparent, opaque (R 10, G 20, B 30).
    const std::vector<unsigned char> src = words({0x80800000u, 0x00000000u, 0xFF0A141Eu});
    std::vector<unsigned char> rgba, bgra;
    ASSERT_TRUE(straightPixelsFromPremultiplied(src.data(), 12, 3, 1, true, rgba));
    ASSERT_TRUE(straightPixelsFromPremultiplied(src.data(), 12, 3, 1, false, bgra));
    EXPECT_EQ(rgba, (std::vector<unsigned char> {255, 0, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
    EXPECT_EQ(bgra, (std::vector<unsigned char> {0, 0, 255, 128, 0, 0, 0, 0, 30, 20, 10, 255}));
    std::vector<unsigned char> none;
    EXPECT_FALSE(straightPixelsFromPremultiplied(nullptr, 12, 3, 1, true, none));
    EXPECT_FALSE(straightPixelsFromPremultiplied(src.data(), 8, 3, 1, true, none))
        << "rows shorter than the width";
    EXPECT_TRUE(none.empty());
}

TEST(SvgPixels, BitmapSizesAndTheirByteCounts)
{
    struct Case {
        int w, h, ew, eh;
    };
    for (Case c : {Case {0, 0, 10, 10}, Case {5, 5, 10, 10}, Case {-3, 20, 10, 20}, Case {24, 16, 24, 16}}) {
        int w = 0, h = 0;
        size_t bytes = 0;
        ASSERT_TRUE(svgBitmapSize(c.w, c.h, w, h, bytes));
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        EXPECT_EQ(bytes, size_t(c.ew) * size_t(c.eh) * 4);
    }
    int w = 0, h = 0;
    size_t bytes = 0;
    EXPECT_FALSE(svgBitmapSize(INT_MAX, INT_MAX, w, h, bytes)) << "the byte count overflows";
}

// The read-back of written files is in the SVG image tests.
TEST(SvgPixels, PngWritingRefusesWhatItCannotWrite)
{
    const unsigned char one[4] = {1, 2, 3, 4};
    EXPECT_FALSE(writeStraightPng(hv::String("/nonexistent-dir/x.png"), 1, 1, one, true));
    EXPECT_FALSE(writeStraightPng(hv::String("x.png"), 0, 1, one, true));
}

} // namespace
