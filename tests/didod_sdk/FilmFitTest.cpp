// Film-fit names and the camera resolution helpers.
#include <gtest/gtest.h>

#include "didod_sdk/api/Sdk.h"

namespace {

using namespace hv::didod_sdk;
using hv::String;

TEST(FilmFit, NamesReadIgnoringCaseAndBlanks)
{
    struct Case {
        const char* text;
        FilmFit fit;
    };
    for (Case c : {Case{"  Vertical ", vertical}, Case{"FILL", fill}, Case{"overscan", overscan},
                   Case{"horizontal", horizontal}, Case{"", horizontal}, Case{"wide", horizontal}})
        EXPECT_EQ(filmFitFromString(String(c.text)), c.fit) << c.text;
    EXPECT_EQ(filmFitToString(horizontal), "horizontal");
    EXPECT_EQ(filmFitToString(overscan), "overscan");
    EXPECT_EQ(filmFitToString(static_cast<FilmFit>(7)), "horizontal");
    for (FilmFit f : {horizontal, vertical, fill, overscan})
        EXPECT_EQ(filmFitFromString(filmFitToString(f)), f);
}

TEST(FilmFit, RenderedResolutionCapsThePixelCount)
{
    auto res = [](unsigned w, unsigned h, bool full) {
        hv::math::Vec2u r = renderedResolution(hv::math::Vec2u{{w, h}}, full);
        return std::make_pair(r[0], r[1]);
    };
    EXPECT_EQ(res(1920, 1080, false), std::make_pair(1920u, 1080u));
    EXPECT_EQ(res(4000, 3000, true), std::make_pair(4000u, 3000u));
    EXPECT_EQ(res(3840, 2160, false), std::make_pair(1920u, 1080u));
    EXPECT_EQ(res(4000, 3000, false), std::make_pair(1662u, 1247u));
    // The pixel count is taken in 64 bits: 65536 x 65536 does not wrap to 0.
    const auto big = res(65536, 65536, false);
    EXPECT_LE(uint64_t(big.first) * big.second, 2073600u);
    EXPECT_GT(big.first, 1000u);
}

TEST(FilmFit, RegionsAreClippedToThePicture)
{
    auto region = [](double w, double h, double x, double y) {
        Region r = constrainRegion(hv::math::Vec2d{{w, h}}, hv::math::Vec2d{{x, y}}, hv::math::Vec2d{{1920, 1080}});
        return std::vector<int>{r.width, r.height, r.x, r.y};
    };
    EXPECT_EQ(region(100, 100, -20, 10), (std::vector<int>{80, 100, 0, 10}));
    EXPECT_EQ(region(500, 500, 1800, 900), (std::vector<int>{120, 180, 1800, 900}));
    EXPECT_EQ(region(100, 100, 2000, 50), (std::vector<int>{0, 0, 1920, 50}));
    EXPECT_EQ(region(0, 100, 10, 10), (std::vector<int>{0, 0, 10, 10}));
    EXPECT_EQ(region(2.5, 2.5, -0.5, 0), (std::vector<int>{2, 3, 0, 0})) << "-0.5 rounds to -1, 2.5 to 3";
}

} // namespace
