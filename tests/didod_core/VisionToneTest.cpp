// The vision tone mapper against a double-precision reference of its cone curves, and its clip.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/tonemap/VisionTone.h"

namespace {

using namespace hv::didod;

constexpr double kK[3][3]
    = {{0.21701, 0.835734, -0.0435106}, {-0.42998, 1.20389, 0.0862109}, {0, 0, 0.465792}};

// CIE XYZ to cone responses normalised to the D65 white, in double precision.
void normalisedCones(const double xyz[3], double out[3])
{
    const double x = 0.3127, y = 0.329;
    const double white[3] = {x / y, 1.0, (1 - x - y) / y};
    for (int i = 0; i < 3; ++i) {
        const double w = kK[i][0] * white[0] + kK[i][1] * white[1] + kK[i][2] * white[2];
        out[i] = (kK[i][0] * xyz[0] + kK[i][1] * xyz[1] + kK[i][2] * xyz[2]) / w;
    }
}

float3 rgbOf(const VisionTone& v, float3 xyz) { return xyzToLinearSrgb(v.apply(xyz)); }

void expectGrey(float3 c, float level, float tol, const char* what)
{
    EXPECT_NEAR(c.x, level, tol) << what;
    EXPECT_NEAR(c.y, level, tol) << what;
    EXPECT_NEAR(c.z, level, tol) << what;
}

} // namespace

TEST(VisionTone, CompressesEachConeResponse)
{
    // For a colour that stays inside the cube, the result's cone responses are the curve values.
    const float exposure = 1.5f, contrast = 2.4f;
    VisionTone v;
    ASSERT_TRUE(v.setup(exposure, contrast, 1.0f));
    for (const float3 rgb :
        {float3 {0.3f, 0.2f, 0.1f}, float3 {0.05f, 0.1f, 0.2f}, float3 {0.5f, 0.5f, 0.4f}}) {
        const float3 xyz = linearSrgbToXyz(rgb);
        const double in[3] = {xyz.x, xyz.y, xyz.z};
        double lms[3];
        normalisedCones(in, lms);
        const float3 out = v.apply(xyz);
        const float3 outRgb = xyzToLinearSrgb(out);
        for (const float c : {outRgb.x, outRgb.y, outRgb.z}) {
            ASSERT_GT(c, 0.0f);
            ASSERT_LT(c, 1.0f);
        }
        const double o[3] = {out.x, out.y, out.z};
        double got[3];
        normalisedCones(o, got);
        for (int i = 0; i < 3; ++i) {
            const double x = std::pow(std::max(lms[i] * exposure, 0.0), contrast * 0.5);
            const double r = (x / (x + 1)) * (x / (x + 1));
            EXPECT_NEAR(got[i], r, 2e-3) << i;
        }
    }
}

TEST(VisionTone, NeutralCasesOfVibranceContrastBlackAndWhite)
{
    VisionTone v;
    ASSERT_TRUE(v.setup(5.0f, 2.0f, 1.0f));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v.state->xyzToConeVibrant[i], v.state->xyzToCone[i]);
    EXPECT_NEAR(v.state->greyScale, 1.0f, 1e-6f);
    expectGrey(rgbOf(v, {0, 0, 0}), 0.0f, 0.0f, "black");
    const float3 white = rgbOf(v, d65WhiteXyz(0.4f));
    expectGrey(white, white.y, 2e-3f, "the white stays neutral");
    EXPECT_GT(white.y, 0.1f);

    VisionTone flat;
    ASSERT_TRUE(flat.setup(5.0f, 0.0f, 1.0f));
    for (const float3 c : {float3 {0, 0, 0}, float3 {0.2f, 0.8f, 0.1f}, float3 {40, 30, 2}})
        expectGrey(rgbOf(flat, c), 0.25f, 2e-3f, "contrast 0");

    VisionTone dull;
    ASSERT_TRUE(dull.setup(5.0f, 2.0f, 0.0f));
    for (const float3 rgb : {float3 {0.6f, 0.1f, 0.05f}, float3 {0.05f, 0.3f, 0.9f}}) {
        const float3 c = rgbOf(dull, linearSrgbToXyz(rgb));
        expectGrey(c, c.y, 2e-3f, "vibrance 0");
    }
}

TEST(VisionTone, ClipMovesTowardsGreyToTheCubeBoundary)
{
    const struct {
        float3 grey, colour, expected;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, {0.2f, 0.9f, 0.6f}, {0.2f, 0.9f, 0.6f}}, // inside: unchanged
        {{0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f}},
        {{0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 1.0f}, {0.0f, 0.5f, 0.75f}},
        {{0.2f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.2f}},  // no direction
        {{2.0f, -1.0f, 0.5f}, {3.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.5f}}, // grey clamped first
    };
    for (const auto& c : cases) {
        const float3 r = clipTowardsGrey(c.grey, c.colour);
        EXPECT_NEAR(r.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-6f);
    }
    // An over-range colour through the mapper lands on the cube.
    VisionTone v;
    ASSERT_TRUE(v.setup(50.0f, 4.0f, 3.0f));
    const float3 c = rgbOf(v, linearSrgbToXyz({5.0f, 0.01f, 0.01f}));
    EXPECT_LE(std::max({c.x, c.y, c.z}), 1.0f + 1e-3f);
    EXPECT_GE(std::min({c.x, c.y, c.z}), -1e-3f);
}

TEST(VisionTone, SecondSetUpReplacesAndAFailedOneKeepsTheState)
{
    VisionTone a, b;
    ASSERT_TRUE(a.setup(1.0f, 2.0f, 1.0f));
    ASSERT_TRUE(a.setup(3.0f, 1.0f, 0.5f));
    ASSERT_TRUE(b.setup(3.0f, 1.0f, 0.5f));
    const float3 in {0.3f, 0.25f, 0.1f};
    EXPECT_EQ(a.apply(in), b.apply(in));
    EXPECT_EQ(a.state->exposure, 3.0f);

    LogCapture log;
    const VisionToneState* before = a.state.get();
    float3 lms;
    EXPECT_FALSE(coneResponse({0.3f, 0.0f}, lms));
    EXPECT_FALSE(a.setup(2.0f, 2.0f, 1.0f, {0.3f, 0.0f}));
    EXPECT_TRUE(log.contains("Chroma cannot be converted."));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(a.state.get(), before);
    EXPECT_EQ(a.apply(in), b.apply(in));

    VisionTone fresh;
    EXPECT_FALSE(fresh.setup(1.0f, 2.0f, 1.0f, {0.3f, 0.0f}));
    EXPECT_EQ(fresh.state, nullptr);
}
