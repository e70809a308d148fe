#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/color/ColorGradient.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/numerics/BesselJ1Table.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

TEST(ColorGradient, DecodesSrgbOnRequest)
{
    float rgb[3] = {0.5f, 0.04045f, 1.0f};
    ColorGradient g(rgb, 1, true);
    ASSERT_EQ(g.colors.size, 1u);
    EXPECT_NEAR(g.colors[0].x, 0.214, 1e-3);
    EXPECT_NEAR(g.colors[0].y, 0.00313, 1e-5);
    EXPECT_NEAR(g.colors[0].z, 1.0, 1e-6);
    ColorGradient raw(rgb, 1, false);
    EXPECT_EQ(raw.colors[0].x, 0.5f);
}

TEST(ColorGradient, BuiltinGradientsHoldThePublishedMaps)
{
    if (gradientMagma().colors.size == 0) GTEST_SKIP() << "colour tables are not embedded in this build";
    struct Case {
        char const* name;
        float3 first, last;
    } cases[] = {{"magma", {0.001462f, 0.000466f, 0.013866f}, {0.987053f, 0.991438f, 0.749504f}},
        {"inferno", {0.001462f, 0.000466f, 0.013866f}, {0.988362f, 0.998364f, 0.644924f}},
        {"turbo", {0.18995f, 0.07176f, 0.23217f}, {0.4796f, 0.01583f, 0.01055f}},
        {"viridis", {0.267004f, 0.004874f, 0.329415f}, {0.993248f, 0.906157f, 0.143936f}}};
    EXPECT_TRUE(adjustBuiltinGradients());
    for (auto const& c : cases) {
        ColorGradient const* g = builtinGradient(c.name);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->colors.size, 256u);
        EXPECT_FLOAT_EQ(g->colors[0].x, srgbToLinear(c.first.x));
        EXPECT_FLOAT_EQ(g->colors[0].z, srgbToLinear(c.first.z));
        EXPECT_NEAR(g->colors[255].y, srgbToLinear(c.last.y), 1e-6);
        for (int i = 1; i < 10; ++i) EXPECT_EQ(g->colors[i], g->colors[10]);
    }
    EXPECT_EQ(builtinGradient("plasma"), nullptr);
}

TEST(ColorGradient, RotationAboutAnAxis)
{
    float3 v {1, 0, 0};
    rotateAroundAxis(v, {0, 0, 2}, float(hv::math::kPi / 2));
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.y, 1, 1e-6);
    EXPECT_NEAR(v.z, 0, 1e-6);
    float3 w {0.3f, -0.4f, 0.8f};
    rotateAroundAxis(w, {1, 1, 1}, 2.0f);
    EXPECT_NEAR(length(w), length(float3 {0.3f, -0.4f, 0.8f}), 1e-5);
}

TEST(ColorGradient, BesselTableInterpolatesJ1)
{
    BesselJ1Table t(101, 0, 10);
    EXPECT_EQ(t.evaluate(0), t.values[0]);
    EXPECT_NEAR(t.evaluate(10), t.values[100], 1e-12);
    EXPECT_EQ(t.evaluate(50), t.values[100]);
    EXPECT_EQ(t.evaluate(-5), t.values[0]);
    EXPECT_NEAR(t.evaluate(0.05), (t.values[0] + t.values[1]) / 2, 1e-12);
    EXPECT_NEAR(
        t.evaluate(-0.05), 1.5 * t.values[0] - 0.5 * t.values[1], 1e-12); // within one step: extrapolated
    for (double x = 0; x < 10; x += 0.37) EXPECT_NEAR(t.evaluate(x), ::j1(x), 2e-3);
    BesselJ1Table fine(10001, 0, 10);
    for (double x = 0; x < 10; x += 0.37) EXPECT_NEAR(fine.evaluate(x), ::j1(x), 1e-7);
}
