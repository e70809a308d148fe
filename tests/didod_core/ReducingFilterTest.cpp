// Firefly damping of the reduction of double-resolution pictures.
#include <gtest/gtest.h>

#include <limits>

#include "didod/core/lens/FireflyFactor.h"

namespace {

using namespace hv::didod;

TEST(FireflyFactor, DampsOnlyIsolatedBrightCentres)
{
    struct Case {
        char const* what;
        float centre;
        float neighbours[8];
        float factor;
    };
    // One dim neighbour at half the centre (the rest black): q = 0.25, e = 0.4 / 0.75^2, confidence
    // 1 - e (0.5 - 0.25)^2 = 0.95556, mean square ratio 0.25 / 8: 1 + 0.95556 (0.17678 - 1) = 0.21336.
    const Case cases[] = {
        {"centre below 1e-6", 9e-7f, {0, 0, 0, 0, 0, 0, 0, 0}, 1.0f},
        {"all equal", 2.0f, {2, 2, 2, 2, 2, 2, 2, 2}, 1.0f},
        {"alone among black", 5.0f, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0f},
        {"two brighter", 1.0f, {2, 3, 0, 0, 0, 0, 0, 0}, 1.0f},
        {"every neighbour brighter", 1.0f, {2, 2, 2, 2, 2, 2, 2, 2}, 1.0f},
        {"one brighter", 1.0f, {2, 0, 0, 0, 0, 0, 0, 0}, 0.4f},
        {"one at half", 1.0f, {0, 0, 0, 0.5f, 0, 0, 0, 0}, 0.2133644f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(fireflyFactor(c.neighbours, c.centre), c.factor, 1e-6f);
    }
}

TEST(FireflyFactor, NonFiniteCentreIsNotDamped)
{
    const float black[8] = {};
    EXPECT_EQ(fireflyFactor(black, std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(fireflyFactor(black, -1.0f), 1.0f);
}

} // namespace
