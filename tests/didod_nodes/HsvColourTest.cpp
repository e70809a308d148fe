// Hue, saturation and value in degrees: both directions against the colours of the hue wheel,
// greys, and hues outside [0, 360) (the sector and the signed remainder decide).
#include <gtest/gtest.h>

#include "didod_nodes/shared/HsvColour.h"

namespace {

using hv::didod_nodes::hsvDegreesToRgba;
using hv::didod_nodes::rgbToHsvDegrees;

TEST(HsvColour, DegreesToRgba)
{
    struct Row {
        double h, s, v;
        double r, g, b;
    };
    const Row rows[] = {
        {0, 1, 1, 1, 0, 0}, {30, 1, 1, 1, 0.5, 0}, {60, 1, 1, 1, 1, 0}, {120, 1, 1, 0, 1, 0},
        {200, 0.5, 0.8, 0.4, 2.0 / 3, 0.8}, {240, 1, 1, 0, 0, 1}, {300, 1, 1, 1, 0, 1},
        {77, 0, 0.3, 0.3, 0.3, 0.3},                  // grey whatever the hue
        {200, 0.7, 0, 0, 0, 0}, {420, 1, 1, 1, 0, 1}, // the last sector, X from the remainder of 7
        {-60, 1, 1, 1, -1, 0},                        // the first sector, with the remainder's sign
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.h << " " << r.s << " " << r.v);
        const hv::math::Rgbad c = hsvDegreesToRgba(r.h, r.s, r.v);
        EXPECT_NEAR(c.r, r.r, 1e-12);
        EXPECT_NEAR(c.g, r.g, 1e-12);
        EXPECT_NEAR(c.b, r.b, 1e-12);
        EXPECT_EQ(c.a, 1);
    }
}

TEST(HsvColour, RgbToDegreesAndBack)
{
    struct Row {
        double r, g, b;
        double h, s, v;
    };
    const Row rows[] = {
        {1, 0, 0, 0, 1, 1},
        {0, 0, 1, 240, 1, 1},
        {1, 0, 1, 300, 1, 1},
        {0.5, 0.5, 0.5, 0, 0, 0.5},
        {0, 0, 0, 0, 0, 0},
        {0.4, 2.0 / 3, 0.8, 200, 0.5, 0.8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.r << " " << r.g << " " << r.b);
        const hv::math::Vec3d hsv = rgbToHsvDegrees(r.r, r.g, r.b);
        EXPECT_NEAR(hsv[0], r.h, 1e-9);
        EXPECT_NEAR(hsv[1], r.s, 1e-12);
        EXPECT_NEAR(hsv[2], r.v, 1e-12);
        const hv::math::Rgbad back = hsvDegreesToRgba(hsv[0], hsv[1], hsv[2]);
        EXPECT_NEAR(back.r, r.r, 1e-12);
        EXPECT_NEAR(back.g, r.g, 1e-12);
        EXPECT_NEAR(back.b, r.b, 1e-12);
    }
}

} // namespace
