// The adaptive sampler's false-colour pictures: the gradient lookup, the sample-count picture and its
// maximum, the value picture and the level picture, with and without a gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "didod/core/color/ColorGradient.h"
#include "didod/core/solvers/ziziro/DiagnosticPictures.h"
#include "didod/core/solvers/ziziro/SensorNoise.h"

using namespace hv::didod;
using ziziro::cpu::guiding::gradientColor;
using ziziro::cpu::guiding::RegionPool;
using ziziro::cpu::guiding::SensorNoise;
using ziziro::cpu::guiding::Viewport;

namespace {

// Three colours: red at 0, green at 0.5, blue at 1.
ColorGradient rgbGradient()
{
    float const rgb[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return ColorGradient(rgb, 3, false);
}

void expectColour(float3 got, float3 want, char const* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

float3 rgbAt(float v)
{
    // The piecewise-linear ramp of rgbGradient, written out.
    if (v <= 0) return {1, 0, 0};
    if (v >= 1) return {0, 0, 1};
    if (v < 0.5f) return {1 - 2 * v, 2 * v, 0};
    return {0, 2 - 2 * v, 2 * v - 1};
}

} // namespace

TEST(DiagnosticPictures, GradientLookupClampsAndInterpolates)
{
    ColorGradient const g = rgbGradient();
    for (float v : {-1.0f, 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.99f, 1.0f, 7.0f})
        expectColour(gradientColor(&g, v), rgbAt(v), "rgb");
    expectColour(gradientColor(&g, std::nanf("")), {1, 0, 0}, "not a number");
    float const one[] = {0.2f, 0.4f, 0.6f};
    ColorGradient const single(one, 1, false);
    for (float v : {-1.0f, 0.0f, 0.5f, 1.0f, 3.0f})
        expectColour(gradientColor(&single, v), {0.2f, 0.4f, 0.6f}, "one");
    // Without a gradient: the grey ramp, black to white.
    ColorGradient const empty;
    for (ColorGradient const* none : {static_cast<ColorGradient const*>(nullptr), &empty}) {
        expectColour(gradientColor(none, 0.0f), {0, 0, 0}, "grey 0");
        expectColour(gradientColor(none, 0.5f), {0.5f, 0.5f, 0.5f}, "grey 0.5");
        expectColour(gradientColor(none, 1.0f), {1, 1, 1}, "grey 1");
    }
    EXPECT_EQ(gradientGrey().colors.size, 256u);
}

TEST(DiagnosticPictures, SamplePictureScalesByTheMaximum)
{
    for (uint32_t workers : {1u, 6u}) {
        RegionPool pool;
        pool.start(workers, false);
        ColorGradient const g = rgbGradient();
        Vector2d<uint32_t, true> counts({7, 5});
        counts.fill(0);
        Vector2d<float3, true> picture({7, 5});
        EXPECT_EQ(Viewport::ComputeMaxTotalSamples(pool, counts), 0u);
        // All zero with maximum 0: scale 0, the first colour everywhere.
        picture.fill({9, 9, 9});
        Viewport::GenerateTotalSamplesImage(pool, picture, counts, &g, 0);
        for (float3 const& c : std::vector<float3>(picture.data, picture.data + 35))
            expectColour(c, {1, 0, 0}, "zeros");

        counts(0, 0) = 100;
        counts(1, 0) = 200;
        counts(2, 0) = 25;
        counts(6, 4) = 50;
        EXPECT_EQ(Viewport::ComputeMaxTotalSamples(pool, counts), 200u);
        Viewport::GenerateTotalSamplesImage(pool, picture, counts, &g, 100);
        expectColour(picture(0, 0), {0, 0, 1}, "100 of 100");
        expectColour(picture(1, 0), {0, 0, 1}, "200 of 100");
        float const quarter = std::pow(0.25f, 0.45454544f);
        EXPECT_NEAR(quarter, 0.533f, 1e-3f);
        expectColour(picture(2, 0), rgbAt(quarter), "25 of 100");
        expectColour(picture(3, 0), {1, 0, 0}, "0 samples");
        // Maximum 0 takes the image's own: 200.
        Viewport::GenerateTotalSamplesImage(pool, picture, counts, &g, 0);
        expectColour(picture(1, 0), {0, 0, 1}, "own maximum");
        expectColour(picture(0, 0), rgbAt(std::pow(0.5f, 0.45454544f)), "half the maximum");
        expectColour(picture(6, 4), rgbAt(std::pow(0.25f, 0.45454544f)), "last pixel");
        // Without a gradient the grey ramp.
        Viewport::GenerateTotalSamplesImage(pool, picture, counts, nullptr, 100);
        expectColour(picture(0, 0), {1, 1, 1}, "grey full");
        expectColour(picture(3, 0), {0, 0, 0}, "grey none");
    }
}

TEST(DiagnosticPictures, ValuePictureIsTheValueToThePowerOneOverTwoPointTwo)
{
    RegionPool pool;
    pool.start(3, false);
    SensorNoise sn;
    ImageFloat values;
    values.allocate({4, 3});
    float const v[12] = {0, 0.25f, 0.5f, 1, 2, -1, std::nanf(""), 0.1f, 0.9f, 0.01f, 0.75f, 0.3f};
    for (uint32_t i = 0; i < 12; ++i) values.data[i] = v[i];
    Vector2d<float3, true> picture({4, 3});
    ColorGradient const g = rgbGradient();
    for (ColorGradient const* gradient : {&g, static_cast<ColorGradient const*>(nullptr)}) {
        sn.generateGiniImage(pool, picture, values, gradient);
        for (uint32_t i = 0; i < 12; ++i) {
            float const t = v[i] > 0 ? std::pow(v[i], 0.45454544f) : 0.0f;
            float3 const want
                = gradient ? rgbAt(t) : float3 {std::min(t, 1.0f), std::min(t, 1.0f), std::min(t, 1.0f)};
            EXPECT_NEAR(picture.data[i].x, want.x, 2e-3f) << i;
            EXPECT_NEAR(picture.data[i].y, want.y, 2e-3f) << i;
            EXPECT_NEAR(picture.data[i].z, want.z, 2e-3f) << i;
        }
    }
}

TEST(DiagnosticPictures, LevelPictureColoursByLevel)
{
    RegionPool pool;
    pool.start(4, false);
    SensorNoise sn;
    struct Case {
        uint8_t byte;
        float3 rgb;  // with the three-colour gradient
        float3 grey; // without one
    };
    Case const cases[] = {
        {0x00, {0, 0, 1}, {1, 1, 1}},                   // level 0: last colour
        {0x07, {0, 0, 1}, {1, 1, 1}},                   // level 0 with a quiet count
        {0x09, {0, 0.5f, 0.5f}, {0.75f, 0.75f, 0.75f}}, // level 1: 0.75
        {0x12, {0, 1, 0}, {0.5f, 0.5f, 0.5f}},          // level 2: halfway
        {0x1B, {0.5f, 0.5f, 0}, {0.25f, 0.25f, 0.25f}}, // level 3: 0.25
        {0x24, {1, 0, 0}, {0, 0, 0}},                   // level 4: first colour
        {0x2D, {0, 0, 0}, {0, 0, 0}},                   // level 5: black
        {0x36, {1, 0, 0}, {0, 0, 0}},                   // stopped: first colour
        {0x3F, {1, 0, 0}, {0, 0, 0}},                   // level 7: first colour
        {0xAD, {0, 255, 0}, {0, 255, 0}},               // stop request
        {0xB6, {0, 255, 0}, {0, 255, 0}},               // stopped after a request
    };
    uint32_t const n = uint32_t(std::size(cases));
    sn.levels.allocate({n, 2});
    for (uint32_t i = 0; i < n; ++i) sn.levels(i, 0) = sn.levels(i, 1) = cases[i].byte;
    Vector2d<float3, true> picture({n, 2});
    ColorGradient const g = rgbGradient();
    ColorGradient const empty;
    sn.generateLevelsImage(pool, picture, &g);
    for (uint32_t i = 0; i < n; ++i) expectColour(picture(i, 1), cases[i].rgb, "gradient");
    for (ColorGradient const* none : {static_cast<ColorGradient const*>(nullptr), &empty}) {
        sn.generateLevelsImage(pool, picture, none);
        for (uint32_t i = 0; i < n; ++i) expectColour(picture(i, 0), cases[i].grey, "grey");
    }
    // One colour paints every pixel that is neither black nor green in it.
    float const one[] = {0.3f, 0.6f, 0.9f};
    ColorGradient const single(one, 1, false);
    sn.generateLevelsImage(pool, picture, &single);
    for (uint32_t i = 0; i < n; ++i) {
        bool const own = !(cases[i].byte & 0x80) && SensorNoise::levelOf(cases[i].byte) != 5;
        if (own) expectColour(picture(i, 0), {0.3f, 0.6f, 0.9f}, "one colour");
    }
}

TEST(DiagnosticPictures, PicturesLargerThanTheirSourcesReadNothingOutside)
{
    RegionPool pool;
    pool.start(2, false);
    SensorNoise sn;
    sn.levels.allocate({2, 2});
    sn.levels.fill(0x00);
    ImageFloat values;
    values.allocate({2, 2});
    values.fill(1.0f);
    Vector2d<float3, true> picture({5, 4});
    sn.generateLevelsImage(pool, picture, nullptr);
    expectColour(picture(1, 1), {1, 1, 1}, "inside");
    expectColour(picture(4, 3), {0, 0, 0}, "outside the level map");
    sn.generateGiniImage(pool, picture, values, nullptr);
    expectColour(picture(1, 1), {1, 1, 1}, "inside");
    expectColour(picture(4, 3), {0, 0, 0}, "outside the values");
    Vector2d<uint32_t, true> counts({6, 6});
    counts.fill(3);
    Viewport::GenerateTotalSamplesImage(pool, picture, counts, nullptr, 0); // the picture is smaller
    expectColour(picture(4, 3), {1, 1, 1}, "counts");
}
