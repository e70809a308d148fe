// The tone mappers against double-precision references of their curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <vector>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/tonemap/FalseColor.h"
#include "didod/core/tonemap/Tonemapping.h"

namespace {

using namespace hv::didod;

void expectNear(float3 a, float3 b, float tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// A colour of linear sRGB (v, v, v).
float3 grey(float v) { return linearSrgbToXyz({v, v, v}); }

} // namespace

TEST(Tonemapping, ReinhardCompressesLuminanceOnly)
{
    const float3 colours[]
        = {{0.2f, 0.3f, 0.1f}, {5.0f, 4.0f, 6.0f}, {0.0f, 0.0f, 0.0f}, {80.0f, 100.0f, 20.0f}};
    for (const float exposure : {0.5f, 1.0f, 3.0f}) {
        for (const float burn : {0.0f, 0.3f, 1.0f}) {
            Reinhard r;
            r.exposure = exposure;
            r.burn = burn;
            for (const float3 c : colours) {
                const double l = double(exposure) * c.y;
                const double f = (1.0 + burn * l) / (1.0 + l);
                const float3 want {float(f * exposure * c.x), float(f * l), float(f * exposure * c.z)};
                expectNear(r.apply(c), want, 1e-5f * (1.0f + want.y), "reference");
            }
        }
    }
    Reinhard r;
    r.burn = 0.0f;
    EXPECT_FLOAT_EQ(r.apply({0.5f, 1.0f, 2.0f}).y, 0.5f);
    const float3 bright = r.apply({2e6f, 1e6f, 5e5f});
    EXPECT_NEAR(bright.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(bright.x / bright.y, 2.0f); // chromaticity kept
    EXPECT_FLOAT_EQ(bright.z / bright.y, 0.5f);
}

TEST(Tonemapping, FilmicHableMapsTheWhitePointToOne)
{
    FilmicHable h;
    const auto curve = [&](double x) {
        const double a = 0.15, b = 0.5, c = 0.1, d = 0.2, e = 0.02, f = 0.3;
        return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f;
    };
    const double white = 11.2;
    h.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, float(white));
    EXPECT_NEAR(h.whiteScale, 1.0 / curve(white), 1e-6);
    EXPECT_EQ(h.whiteScale, 1.3790643f);
    // W / exposure on every channel comes out as the white of luminance 1.
    expectNear(xyzToLinearSrgb(h.apply(grey(float(white / 2.0)))), {1, 1, 1}, 1e-4f, "white point");
    // A channel below 0 gives h(0) x whiteScale, 0 up to rounding.
    const float3 out = xyzToLinearSrgb(h.apply(linearSrgbToXyz({-0.5f, 0.25f, 1.0f})));
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.y, float(curve(0.5) / curve(white)), 1e-4f);
    EXPECT_NEAR(out.z, float(curve(2.0) / curve(white)), 1e-4f);
}

TEST(Tonemapping, Aces2FollowsItsFitAndLeavesBlackSlightlyNegative)
{
    const auto fit = [](double v) {
        return (v * (v + 0.0245786) - 0.000090537) / (v * (0.983729 * v + 0.4329510) + 0.238081);
    };
    const double in[3][3]
        = {{0.59719, 0.35458, 0.04823}, {0.07600, 0.90834, 0.01566}, {0.02840, 0.13383, 0.83777}};
    const double out[3][3]
        = {{1.60475, -0.53108, -0.07367}, {-0.10208, 1.10813, -0.00605}, {-0.00327, -0.07276, 1.07602}};
    const auto reference = [&](float3 rgb, double s) {
        const double v[3] = {rgb.x * s, rgb.y * s, rgb.z * s};
        double a[3], r[3];
        for (int i = 0; i < 3; ++i) a[i] = fit(in[i][0] * v[0] + in[i][1] * v[1] + in[i][2] * v[2]);
        for (int i = 0; i < 3; ++i) r[i] = out[i][0] * a[0] + out[i][1] * a[1] + out[i][2] * a[2];
        return float3 {float(r[0]), float(r[1]), float(r[2])};
    };
    Aces2 aces;
    expectNear(xyzToLinearSrgb(aces.apply({0, 0, 0})), reference({0, 0, 0}, 1), 1e-7f, "black");
    EXPECT_NEAR(xyzToLinearSrgb(aces.apply({0, 0, 0})).x, -0.00038f, 2e-6f);
    for (const float s : {1.0f, 0.25f, 4.0f}) {
        aces.exposure = s;
        for (const float3 rgb :
            {float3 {0.18f, 0.18f, 0.18f}, float3 {1.0f, 0.5f, 0.1f}, float3 {10, 2, 0}}) {
            expectNear(xyzToLinearSrgb(aces.apply(linearSrgbToXyz(rgb))), reference(rgb, s), 2e-4f, "colour");
        }
    }
}

// Colours far above white, up to the float range, stay at each curve's white (its double-precision value
// there), not black: the curves' squares would overflow in float.
TEST(Tonemapping, ColoursFarAboveWhiteStayWhite)
{
    // A grey enters the fit as itself (the input matrix's rows sum to 1); the fit's limit 1 / 0.983729
    // leaves through the output matrix.
    const double out[3][3]
        = {{1.60475, -0.53108, -0.07367}, {-0.10208, 1.10813, -0.00605}, {-0.00327, -0.07276, 1.07602}};
    double acesWhite[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) acesWhite[i] += out[i][k] / 0.983729;
    FilmicHable h;
    h.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, 11.2f);
    const double hableWhite = (1.0 - 0.02 / 0.3) * h.whiteScale; // the curve's limit, white-scaled
    for (const float v : {1e9f, 1e20f, 1e30f, 1e36f}) {
        SCOPED_TRACE(v);
        Aces2 aces;
        const float3 a = xyzToLinearSrgb(aces.apply(grey(v)));
        EXPECT_NEAR(a.x, acesWhite[0], 1e-3);
        EXPECT_NEAR(a.y, acesWhite[1], 1e-3);
        EXPECT_NEAR(a.z, acesWhite[2], 1e-3);
        expectNear(xyzToLinearSrgb(h.apply(grey(v))), float3 {1, 1, 1} * float(hableWhite), 1e-3f, "filmic");
    }
}

TEST(Tonemapping, FalseColorRampOfTheLuminance)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float luminance, gamma;
        float3 rgb;
    } cases[] = {
        {0.0f, 1, {0, 0, 0}}, {0.05f, 1, {0, 0, 0.5f}}, {0.1f, 1, {0, 0, 1}},
        {0.55f, 1, {0, 1, 0.5f}},                      // hue 150
        {1.0f, 1, {1, 1, 0}}, {1.5f, 1, {1, 0.5f, 0}}, // hue 30
        {2.0f, 1, {1, 0, 0}}, {7.0f, 1, {1, 0, 0}}, {nan, 1, {1, 0, 0}}, {-1.0f, 1, {0, 0, 0}},
        {-1.0f, 0.5f, {1, 0, 0}}, // a non-integer power of a negative: not a number
        {0.5f, 2, {0, 0.5f, 1}},  // b = 0.25: hue 210
    };
    for (const auto& c : cases) {
        FalseColor fc;
        fc.setup(1.0f, c.gamma);
        for (const float3 in :
            {float3 {c.luminance, c.luminance, c.luminance}, float3 {0.9f, c.luminance, 0.1f}}) {
            expectNear(xyzToLinearSrgb(fc.apply(in)), c.rgb, 2e-4f, "ramp");
        }
    }
    FalseColor scaled;
    scaled.setup(4.0f, 1.0f);
    expectNear(
        xyzToLinearSrgb(scaled.apply({0, 0.25f, 0})), {1, 1, 0}, 2e-4f, "exposure scales the luminance");
}

// Rows give the bits of apply per pixel, with AVX2 (blocks of eight) and the scalar tail alike, in
// place or not, over ordinary, negative, huge, infinite and NaN colours and the false-colour ramp's
// branch edges.
TEST(Tonemapping, RowsGiveTheValuesOfApply)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float3> in;
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 997; ++i) in.push_back({8 * next() - 1, 8 * next() - 1, 8 * next() - 1});
    for (float y :
        {0.0f, -0.0f, 0.1f, 0.09999999f, 1.0f, 0.99999994f, 2.0f, 2.5f, -3.0f, 1e30f, inf, -inf, nan}) {
        in.push_back({0.3f, y, 0.2f});
        in.push_back({y, y, y});
    }
    Reinhard reinhard;
    reinhard.exposure = 1.7f;
    Aces2 aces;
    aces.exposure = 0.8f;
    FilmicHable filmic;
    filmic.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, 11.2f);
    FalseColor falseColor, falseGamma;
    falseColor.setup(1.3f, 1.0f);
    falseGamma.setup(0.9f, 0.45f);
    const Tonemapping* mappers[] = {&reinhard, &aces, &filmic, &falseColor, &falseGamma};
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); };
    for (const Tonemapping* t : mappers) {
        for (size_t count : {in.size(), size_t(8), size_t(7), size_t(0)}) {
            std::vector<float3> out(count), inPlace(in.begin(), in.begin() + ptrdiff_t(count));
            t->applyRow(in.data(), out.data(), count);
            t->applyRow(inPlace.data(), inPlace.data(), count);
            int bad = 0;
            for (size_t i = 0; i < count; ++i) {
                const float3 want = t->apply(in[i]);
                for (const float3& got : {out[i], inPlace[i]}) {
                    if (!(same(got.x, want.x) && same(got.y, want.y) && same(got.z, want.z)) && bad++ < 3) {
                        ADD_FAILURE() << typeid(*t).name() << " pixel " << i << " (" << in[i].x << ", "
                                      << in[i].y << ", " << in[i].z << "): " << got.x << " " << got.y << " "
                                      << got.z << " against " << want.x << " " << want.y << " " << want.z;
                    }
                }
            }
        }
    }
}
