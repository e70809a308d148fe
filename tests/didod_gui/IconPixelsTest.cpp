#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "didod_gui/texture/IconTextures.h"

namespace {

using hv::didod_gui::shrinkIconPixels;

// A square RGBA picture whose columns left of split are one colour and the others another.
std::vector<uint8_t> halves(int side, int split, const uint8_t left[4], const uint8_t right[4])
{
    std::vector<uint8_t> p(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < 4; ++c)
                p[(static_cast<size_t>(y) * side + x) * 4 + c] = (x < split ? left : right)[c];
    return p;
}

// Each cell is the area average of what it covers, colours weighted by alpha: an edge between
// opaque red and transparent black shrinks to half-transparent red, not to dark red.
TEST(IconPixels, ShrinkingAveragesTheAreaOfEachCellWithStraightAlpha)
{
    const uint8_t red[4] = {255, 0, 0, 255}, clear[4] = {0, 0, 0, 0}, tint[4] = {10, 20, 30, 200};
    const struct {
        const char* what;
        std::vector<uint8_t> picture;
        int to;
        std::vector<std::vector<uint8_t>> row; // every row of the result
    } cases[] = {
        {"10 to 5, an edge inside the middle cell", halves(10, 5, red, clear), 5,
            {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 128}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"10 to 1", halves(10, 5, red, clear), 1, {{255, 0, 0, 128}}},
        {"10 to 3, cells of a third of a pixel more", halves(10, 10, tint, tint), 3,
            {{10, 20, 30, 200}, {10, 20, 30, 200}, {10, 20, 30, 200}}},
        {"10 to 10 is the picture", halves(10, 3, red, tint), 10,
            {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {10, 20, 30, 200}, {10, 20, 30, 200},
                {10, 20, 30, 200}, {10, 20, 30, 200}, {10, 20, 30, 200}, {10, 20, 30, 200},
                {10, 20, 30, 200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> out = shrinkIconPixels(c.picture.data(), 10, c.to);
        ASSERT_EQ(out.size(), static_cast<size_t>(c.to) * c.to * 4);
        for (int y = 0; y < c.to; ++y)
            for (int x = 0; x < c.to; ++x)
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(out[(static_cast<size_t>(y) * c.to + x) * 4 + k], c.row[x][k])
                        << "cell " << x << "," << y << " channel " << k;
    }
}

} // namespace
