#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/color/Ciecam02.h"
#include "didod/core/color/ColorSpace.h"

using namespace hv::didod;

TEST(ColorSpace, TransferFunctionsTakeTheLinearBranchAtTheirThresholds)
{
    // The threshold is compared in double: the float nearest 0.0031308 lies just above it.
    float below = std::nextafter(0.0031308f, 0.0f);
    EXPECT_FLOAT_EQ(linearToSrgb(below), 12.92f * below);
    EXPECT_NEAR(linearToSrgb(0.0031308f), 12.92f * 0.0031308f, 1e-7);
    EXPECT_NEAR(linearToSrgb(1.0f), 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(srgbToLinear(0.04045f), 0.04045f * 0.07739938f);
    for (float v : {0.001f, 0.2f, 0.5f, 0.9f}) EXPECT_NEAR(srgbToLinear(linearToSrgb(v)), v, 2e-6);
}

TEST(ColorSpace, PrimariesAndWhiteHaveTheirChromaticities)
{
    struct Case {
        float3 rgb;
        float x, y;
    } cases[] = {{{1, 0, 0}, 0.64f, 0.33f}, {{0, 1, 0}, 0.30f, 0.60f}, {{0, 0, 1}, 0.15f, 0.06f},
        {{1, 1, 1}, 0.3127f, 0.3290f}};
    for (auto const& c : cases) {
        float3 xyy = xyzToXyy(linearSrgbToXyz(c.rgb));
        EXPECT_NEAR(xyy.x, c.x, 1e-4);
        EXPECT_NEAR(xyy.y, c.y, 1e-4);
    }
    float3 w = xyzToXyy(d65WhiteXyz(1));
    EXPECT_NEAR(w.x, 0.3127, 1e-4);
    EXPECT_NEAR(w.y, 0.3290, 1e-4);
    float3 rgb = xyzToLinearSrgb(d65WhiteXyz(1));
    EXPECT_NEAR(rgb.x, 1, 1e-4);
    EXPECT_NEAR(rgb.y, 1, 1e-4);
    EXPECT_NEAR(rgb.z, 1, 1e-4);
    float3 white = linearSrgbToXyz({1, 1, 1});
    EXPECT_NEAR(white.x, 0.95047, 1e-5);
    EXPECT_NEAR(white.y, 1.0, 1e-5);
    EXPECT_NEAR(white.z, 1.08883, 1e-5);
}

TEST(ColorSpace, RgbRoundTripsThroughXyz)
{
    for (float r = 0; r <= 1; r += 0.25f)
        for (float g = 0; g <= 1; g += 0.25f)
            for (float b = 0; b <= 1; b += 0.25f) {
                float3 back = xyzToLinearSrgb(linearSrgbToXyz({r, g, b}));
                EXPECT_NEAR(back.x, r, 1e-6);
                EXPECT_NEAR(back.y, g, 1e-6);
                EXPECT_NEAR(back.z, b, 1e-6);
                float3 enc = xyzToSrgb(srgbToXyz({r, g, b}));
                EXPECT_NEAR(enc.x, r, 1e-5);
            }
}

TEST(ColorSpace, XyyGuardsOnlyTheInverse)
{
    float3 xyy = xyzToXyy({0, 0, 0});
    EXPECT_FALSE(std::isfinite(xyy.x));
    EXPECT_EQ(xyyToXyz({0.3f, 0, 1}), (float3 {0, 0, 0}));
    EXPECT_EQ(xyyToXyz({0.3f, NAN, 1}), (float3 {0, 0, 0}));
    float3 back = xyyToXyz(xyzToXyy({0.2f, 0.3f, 0.4f}));
    EXPECT_NEAR(back.x, 0.2, 1e-6);
    EXPECT_NEAR(back.z, 0.4, 1e-6);
}

TEST(ColorSpace, Ap0MatrixMapsItsWhiteToD60)
{
    float3 w = acesAp0ToXyz({1, 1, 1});
    EXPECT_NEAR(w.x, 0.95265, 1e-4);
    EXPECT_NEAR(w.y, 1.0, 1e-6);
    EXPECT_NEAR(w.z, 1.00883, 1e-4);
}

TEST(ColorSpace, HsvSectorsAreHalfOpen)
{
    auto near = [](float3 a, float3 b) {
        return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
    };
    EXPECT_TRUE(near(hsvToRgb({360, 1, 1}), {1, 0, 0}));
    EXPECT_EQ(hsvToRgb({0, 1, 1}), (float3 {1, 0, 0}));
    EXPECT_TRUE(near(hsvToRgb({300, 1, 1}), {1, 0, 1}));
    EXPECT_EQ(hsvToRgb({120, 1, 1}), (float3 {0, 1, 0}));
    EXPECT_EQ(hsvToRgb({77, 0, 0.5f}), (float3 {0.5f, 0.5f, 0.5f}));
    float3 neg = hsvToRgb({-30, 1, 1});
    EXPECT_EQ(neg.x, 1);
    EXPECT_EQ(neg.y, 0);
    float3 half = hsvToRgb({30, 1, 1});
    EXPECT_NEAR(half.y, 0.5, 1e-6);
}

TEST(ColorSpace, DeltaE2000ReproducesThePublishedTestPairs)
{
    // Sharma, Wu and Dalal (2005), Table 1.
    struct Pair {
        float3 a, b;
        float de;
    } pairs[] = {
        {{50, 2.6772f, -79.7751f}, {50, 0, -82.7485f}, 2.0425f},
        {{50, 3.1571f, -77.2803f}, {50, 0, -82.7485f}, 2.8615f},
        {{50, 2.8361f, -74.0200f}, {50, 0, -82.7485f}, 3.4412f},
        {{50, -1.3802f, -84.2814f}, {50, 0, -82.7485f}, 1.0000f},
        {{50, -1.1848f, -84.8006f}, {50, 0, -82.7485f}, 1.0000f},
        {{50, -0.9009f, -85.5211f}, {50, 0, -82.7485f}, 1.0000f},
        {{50, 0, 0}, {50, -1, 2}, 2.3669f},
        {{50, 2.49f, -0.001f}, {50, -2.49f, 0.0009f}, 7.1792f},
        {{50, 2.49f, -0.001f}, {50, -2.49f, 0.001f}, 7.1792f},
        {{50, 2.49f, -0.001f}, {50, -2.49f, 0.0011f}, 7.2195f},
        {{50, -0.001f, 2.49f}, {50, 0.0009f, -2.49f}, 4.8045f},
        {{50, -0.001f, 2.49f}, {50, 0.0011f, -2.49f}, 4.7461f},
        {{50, 2.5f, 0}, {50, 0, -2.5f}, 4.3065f},
        {{50, 2.5f, 0}, {73, 25, -18}, 27.1492f},
        {{50, 2.5f, 0}, {61, -5, 29}, 22.8977f},
        {{50, 2.5f, 0}, {56, -27, -3}, 31.9030f},
        {{50, 2.5f, 0}, {58, 24, 15}, 19.4535f},
        {{50, 2.5f, 0}, {50, 3.1736f, 0.5854f}, 1.0000f},
        {{60.2574f, -34.0099f, 36.2677f}, {60.4626f, -34.1751f, 39.4387f}, 1.2644f},
        {{63.0109f, -31.0961f, -5.8663f}, {62.8187f, -29.7946f, -4.0864f}, 1.2630f},
        {{61.2901f, 3.7196f, -5.3901f}, {61.4292f, 2.2480f, -4.9620f}, 1.8731f},
        {{35.0831f, -44.1164f, 3.7933f}, {35.0232f, -40.0716f, 1.5901f}, 1.8645f},
        {{22.7233f, 20.0904f, -46.6940f}, {23.0331f, 14.9730f, -42.5619f}, 2.0373f},
        {{36.4612f, 47.8580f, 18.3852f}, {36.2715f, 50.5065f, 21.2231f}, 1.4146f},
        {{90.8027f, -2.0831f, 1.4410f}, {91.1528f, -1.6435f, 0.0447f}, 1.4441f},
        {{90.9257f, -0.5406f, -0.9208f}, {88.6381f, -0.8985f, -0.7239f}, 1.5381f},
        {{6.7747f, -0.2908f, -2.4247f}, {5.8714f, -0.0985f, -2.2286f}, 0.6377f},
        {{2.0776f, 0.0795f, -1.1350f}, {0.9033f, -0.0636f, -0.5514f}, 0.9082f},
    };
    for (auto const& p : pairs) {
        EXPECT_NEAR(deltaE2000(p.a, p.b), p.de, 1e-3) << p.a.x << " " << p.a.y << " " << p.a.z;
        EXPECT_NEAR(deltaE2000(p.b, p.a), p.de, 1e-3);
    }
    EXPECT_EQ(deltaE2000({40, 10, -5}, {40, 10, -5}), 0);
    float l50 = (45.0f - 50) * (45.0f - 50);
    EXPECT_NEAR(deltaE2000({40, 0, 0}, {50, 0, 0}), 10 / (1 + 0.015f * l50 / std::sqrt(20 + l50)), 1e-5);
}

TEST(ColorAppearance, DefaultModelReproducesItsReferenceColours)
{
    Ciecam02 m;
    EXPECT_NEAR(m.aw, 35.9417, 1e-3);
    float3 white = Ciecam02::fromXyz(nullptr, {0.950470581f, 1, 1.08882874f});
    EXPECT_NEAR(white.x, 100.66, 0.01);
    EXPECT_NEAR(white.y, -1.49, 0.01);
    EXPECT_NEAR(white.z, -0.84, 0.01);
    float3 black = Ciecam02::fromXyz(&m, {0, 0, 0});
    EXPECT_NEAR(black.x, 0.299, 1e-3);
    EXPECT_NEAR(black.y, 0, 1e-6);
    EXPECT_NEAR(black.z, 0, 1e-6);
    float3 red = Ciecam02::fromXyz(&m, {0.4124564f, 0.2126729f, 0.0193339f});
    EXPECT_NEAR(red.x, 60.31, 0.01);
    EXPECT_NEAR(red.y, 46.33, 0.01);
    EXPECT_NEAR(red.z, 24.03, 0.01);
    EXPECT_EQ(Ciecam02::fromXyz(&m, {0.3f, 0.2f, 0.7f}), Ciecam02::fromXyz(nullptr, {0.3f, 0.2f, 0.7f}));
    auto neg = Ciecam02::postAdaptationResponse(nullptr, -50, 20, 5);
    EXPECT_LT(neg.r, 0);
    EXPECT_TRUE(std::isfinite(neg.r));
}
