// Film-fit names and the camera resolution helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/api/FilmFit.h"

namespace {

using namespace hv::didod_sdk;
using hv::String;

TEST(FilmFit, NamesReadIgnoringCaseAndBlanks)
{
    struct Case {
        const char* text;
        FilmFit fit;
    };
    for (Case c : {Case {"  Vertical ", vertical}, Case {"FILL", fill}, Case {"overscan", overscan},
             Case {"horizontal", horizontal}, Case {"", horizontal}, Case {"wide", horizontal}})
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
        hv::math::Vec2u r = renderedResolution(hv::math::Vec2u {{w, h}}, full);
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
    EXPECT_EQ(res(3000000, 1, false), std::make_pair(2494153u, 1u)) << "a side never becomes 0";
    EXPECT_EQ(res(1, 4000000, false).first, 1u);
}

TEST(FilmFit, RegionsAreClippedToThePicture)
{
    auto region = [](double w, double h, double x, double y) {
        Region r = constrainRegion(
            hv::math::Vec2d {{w, h}}, hv::math::Vec2d {{x, y}}, hv::math::Vec2d {{1920, 1080}});
        return std::vector<int> {r.width, r.height, r.x, r.y};
    };
    EXPECT_EQ(region(100, 100, -20, 10), (std::vector<int> {80, 100, 0, 10}));
    EXPECT_EQ(region(500, 500, 1800, 900), (std::vector<int> {120, 180, 1800, 900}));
    EXPECT_EQ(region(100, 100, 2000, 50), (std::vector<int> {0, 0, 1920, 50}));
    EXPECT_EQ(region(0, 100, 10, 10), (std::vector<int> {0, 0, 10, 10}));
    EXPECT_EQ(region(2.5, 2.5, -0.5, 0), (std::vector<int> {2, 3, 0, 0})) << "-0.5 rounds to -1, 2.5 to 3";
}

using hv::math::Vec2d;

TEST(FilmFit, FitsTheFilmToTheResolution)
{
    const Vec2d sensor {{0.036, 0.024}}, hd {{1920, 1080}};
    struct Case {
        FilmFit fit;
        double w, h;
        bool horizontal;
    };
    for (Case c :
        {Case {horizontal, 0.036, 0.02025, true}, Case {vertical, 0.024 * 1920 / 1080, 0.024, false},
            Case {fill, 0.036, 0.02025, true}, Case {overscan, 0.024 * 1920 / 1080, 0.024, false},
            Case {static_cast<FilmFit>(9), 0.036, 0.02025, true}}) {
        const Vec2d film = fitFilmToResolution(c.fit, sensor, hd, 1.0);
        EXPECT_NEAR(film[0], c.w, 1e-12) << c.fit;
        EXPECT_NEAR(film[1], c.h, 1e-12) << c.fit;
        EXPECT_EQ(isFilmFitHorizontal(c.fit, sensor, hd, 1.0), c.horizontal) << c.fit;
    }
    // Square on square: one film for every fit; fill picks horizontal, overscan vertical.
    const Vec2d square {{0.03, 0.03}}, squareRes {{512, 512}};
    for (FilmFit f : {horizontal, vertical, fill, overscan}) {
        const Vec2d film = fitFilmToResolution(f, square, squareRes, 1.0);
        EXPECT_NEAR(film[0], 0.03, 1e-15);
        EXPECT_NEAR(film[1], 0.03, 1e-15);
    }
    EXPECT_TRUE(isFilmFitHorizontal(fill, square, squareRes, 1.0));
    EXPECT_FALSE(isFilmFitHorizontal(overscan, square, squareRes, 1.0));
    // The pixel aspect widens the film's ratio.
    const Vec2d wide = fitFilmToResolution(horizontal, sensor, hd, 2.0);
    EXPECT_NEAR(wide[0] / wide[1], 2.0 * 1920 / 1080, 1e-12);
}

TEST(FilmFit, AspectsAreKeptWithinLimits)
{
    const Vec2d sensor {{0.036, 0.024}}, hd {{1920, 1080}};
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    const Vec2d atMin = fitFilmToResolution(horizontal, sensor, hd, 0.001);
    for (double p : {0.0, -3.0, nan}) {
        const Vec2d film = fitFilmToResolution(horizontal, sensor, hd, p);
        EXPECT_EQ(film[1], atMin[1]) << "pixel aspect " << p << " behaves as 0.001";
    }
    const Vec2d atMax = fitFilmToResolution(horizontal, sensor, hd, 1000.0);
    EXPECT_EQ(fitFilmToResolution(horizontal, sensor, hd, inf)[1], atMax[1]);
    for (Vec2d res : {Vec2d {{1920, 0}}, Vec2d {{0, 0}}, Vec2d {{nan, 1080}}, Vec2d {{inf, 1}}}) {
        for (FilmFit f : {horizontal, vertical, fill, overscan}) {
            const Vec2d film = fitFilmToResolution(f, sensor, res, 1.0);
            EXPECT_TRUE(std::isfinite(film[0]) && std::isfinite(film[1])) << res[0] << " x " << res[1];
            EXPECT_GT(film[0], 0.0);
        }
    }
    EXPECT_NEAR(fitFilmToResolution(horizontal, sensor, Vec2d {{1920, 0}}, 1.0)[1], 0.036 / 1000.0, 1e-15);

    // The floors as absolute film heights: the horizontal fit's height is 0.036 / (picture aspect x
    // pixel aspect), each aspect raised to 0.001; at the floor, below it, and just above it.
    struct Floor {
        const char* what;
        Vec2d res;
        double pixelAspect, height;
    };
    for (Floor c : {Floor {"pixel aspect at the floor", hd, 0.001, 0.036 * 1080 / 1920 / 0.001},
             Floor {"pixel aspect below the floor", hd, 0.0004, 0.036 * 1080 / 1920 / 0.001},
             Floor {"pixel aspect just above the floor", hd, 0.0011, 0.036 * 1080 / 1920 / 0.0011},
             Floor {"picture aspect at the floor", Vec2d {{1, 1000}}, 1.0, 0.036 / 0.001},
             Floor {"picture aspect below the floor", Vec2d {{1, 4000}}, 1.0, 0.036 / 0.001},
             Floor {"picture aspect just above the floor", Vec2d {{1.1, 1000}}, 1.0, 0.036 / 0.0011}}) {
        const Vec2d film = fitFilmToResolution(horizontal, sensor, c.res, c.pixelAspect);
        EXPECT_NEAR(film[1], c.height, 1e-9 * c.height) << c.what;
        EXPECT_NEAR(film[0], 0.036, 1e-15) << c.what;
    }
}

TEST(FilmFit, IntegerRegionsAddInSixtyFourBits)
{
    auto region = [](unsigned w, unsigned h, int x, int y, unsigned W, unsigned H) {
        Region r
            = constrainRegion(hv::math::Vec2u {{w, h}}, hv::math::Vec2i {{x, y}}, hv::math::Vec2u {{W, H}});
        return std::vector<int> {r.width, r.height, r.x, r.y};
    };
    const int big = std::numeric_limits<int>::max();
    EXPECT_EQ(region(100, 100, -20, 10, 1920, 1080), (std::vector<int> {80, 100, 0, 10}));
    EXPECT_EQ(region(500, 500, 1800, 900, 1920, 1080), (std::vector<int> {120, 180, 1800, 900}));
    EXPECT_EQ(region(100, 100, 2000, 50, 1920, 1080), (std::vector<int> {0, 0, 1920, 50}));
    EXPECT_EQ(region(100, 0, 10, 10, 1920, 1080), (std::vector<int> {0, 0, 10, 10}));
    EXPECT_EQ(region(100, 100, big - 10, 0, unsigned(big), 1080), (std::vector<int> {10, 100, big - 10, 0}))
        << "offset + size past the 32-bit range";
    EXPECT_EQ(region(50, 50, -100, -100, 1920, 1080), (std::vector<int> {0, 0, 0, 0}));
    EXPECT_EQ(region(3000000000u, 10, 0, 0, 1920, 1080), (std::vector<int> {0, 0, 0, 0}))
        << "a size past the signed range is negative";
}

TEST(FilmFit, RealsRoundIntoTheThirtyTwoBitRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double v;
        int32_t expected;
    };
    for (Case c : {Case {2.5, 3}, Case {-0.5, -1}, Case {-2.4, -2}, Case {nan, 0},
             Case {1e20, std::numeric_limits<int32_t>::max()},
             Case {-1e20, std::numeric_limits<int32_t>::min()}, Case {2147483647.4, 2147483647}})
        EXPECT_EQ(roundToInt32(c.v), c.expected) << c.v;
}

} // namespace
