#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/simd/Simd.h"
#include "didod/core/spectral/ColorMatching.h"
#include "didod/core/spectral/Spectrum.h"

using namespace hv::didod;

// The tables are compressed into the library by didod/core/color/EmbeddedTables.cmake; a build that
// does not include that file has none, and says so here instead of failing every colour test.
#define REQUIRE_COLOUR_TABLES()                                                                              \
    if (!colorMatchingTableLoaded()) GTEST_SKIP() << "colour tables are not embedded in this build"

TEST(SpectralSpectrum, GridWavelengthsAndStatistics)
{
    Spectrum s(256, 380, 725);
    EXPECT_FLOAT_EQ(s.wavelengthAt(0), 380);
    EXPECT_FLOAT_EQ(s.wavelengthAt(255), 725);
    EXPECT_NEAR(s.wavelengthAt(1), 381.352941, 1e-4);
    double lo, hi;
    s.minMax(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    s.fill(1);
    EXPECT_DOUBLE_EQ(s.integral(), 345);
    EXPECT_DOUBLE_EQ(s.mean(), 1);
    s.resize(256, 380, 725);
    EXPECT_EQ(s.sum(), 0);
    Spectrum empty;
    EXPECT_EQ(empty.sum(), 0);
    EXPECT_TRUE(std::isnan(empty.mean()));
    EXPECT_TRUE(std::isnan(empty.integral()));
    empty.minMax(lo, hi);
    EXPECT_EQ(lo, 3.4028234663852886e38);
    EXPECT_EQ(hi, -3.4028234663852886e38);
}

TEST(SpectralSpectrum, ArithmeticAndAssign)
{
    Spectrum a(4, 400, 700), b(4, 400, 700);
    for (int i = 0; i < 4; ++i) {
        a.values[i] = i + 1;
        b.values[i] = 2;
    }
    a.multiply(b);
    a.scale(0.5);
    EXPECT_EQ(a.sum(), 10);
    Spectrum c;
    c.assign(a);
    EXPECT_EQ(c.count(), 4u);
    EXPECT_EQ(c.values[3], 4);
    EXPECT_EQ(c.maxWavelength, 700);
}

TEST(SpectralSpectrum, ResamplingClampsToTheCurveEnds)
{
    TabulatedCurve curve;
    hv::didod::Vector<std::pair<double, double>, true> pts(2);
    pts[0] = {400, 1};
    pts[1] = {500, 3};
    curve.fromPoints(pts);
    Spectrum s;
    s.resampleFrom(3, curve, 350, 550);
    EXPECT_DOUBLE_EQ(s.values[0], 1);
    EXPECT_DOUBLE_EQ(s.values[1], 2);
    EXPECT_DOUBLE_EQ(s.values[2], 3);
}

TEST(SpectralSpectrum, CurveEvaluation)
{
    float v[3] = {1, 5, 2}, w[3] = {400, 500, 600};
    TabulatedCurve c;
    c.fromArrays(v, w, 3);
    EXPECT_EQ(c.evaluate(500), 5);
    EXPECT_EQ(c.evaluate(300), 1);
    EXPECT_EQ(c.evaluate(650), 2);
    EXPECT_DOUBLE_EQ(c.evaluate(550), 3.5);
#if HV_DCHECK_ON
    TabulatedCurve none;
    EXPECT_DEATH((void)none.evaluate(500), "Check failed: count\\(\\) > 0");
    Spectrum four(4, 400, 700), two(2, 400, 700);
    EXPECT_DEATH(four.multiply(two), "Check failed");
#endif
    TabulatedCurve even(3, 400, 600);
    EXPECT_DOUBLE_EQ(even.wavelengths[1], 500);
    EXPECT_EQ(even.values[2], 0);
}

TEST(SpectralSpectrum, NearestIndicesAndSampling)
{
    Spectrum s(5, 400, 800); // 400, 500, ..., 800
    for (int i = 0; i < 5; ++i) s.values[i] = i * 10;
    float w[8] = {350, 450, 520, 600, 640, 790, 900, 950};
    uint32_t idx[8];
    s.nearestSampleIndices(idx, w);
    EXPECT_EQ(idx[0], 0u); // below the first sample
    EXPECT_EQ(idx[1], 1u); // halfway: the upper one
    EXPECT_EQ(idx[2], 1u); // 520 is nearer 500; sample 2 is used up by this wavelength
    EXPECT_EQ(idx[3], 2u); // each sample position serves one wavelength, so the walk lags behind
    EXPECT_EQ(idx[4], 3u);
    EXPECT_EQ(idx[5], 0u); // no sample position left
    float out[8];
    s.sampleAt(out, w);
    EXPECT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[1], 5);
    EXPECT_FLOAT_EQ(out[2], 12);
    EXPECT_FLOAT_EQ(out[5], 39);
    EXPECT_EQ(out[6], 40); // beyond the samples: the last value
    Spectrum one(1, 500, 500);
    one.values[0] = 7;
    one.sampleAt(out, w);
    EXPECT_EQ(out[7], 7);
    Spectrum none;
    none.sampleAt(out, w);
    EXPECT_EQ(out[3], 0);
}

TEST(SpectralColorMatching, TableValuesAndInterpolation)
{
    REQUIRE_COLOUR_TABLES();
    EXPECT_FLOAT_EQ(colorMatchY(555), 0.99911f);
    EXPECT_FLOAT_EQ(colorMatchX(580), 1.01416f);
    EXPECT_FLOAT_EQ(colorMatchZ(460), 1.74537f);
    EXPECT_FLOAT_EQ(colorMatchY(555.5f), (colorMatchY(555) + colorMatchY(556)) / 2);
    EXPECT_EQ(colorMatchZ(900), 0);
    EXPECT_FLOAT_EQ(colorMatchX(300), 1.222e-7f);
    EXPECT_FLOAT_EQ(colorMatchY(360), 1.3398e-8f);
    EXPECT_FLOAT_EQ(colorMatchX(830), 1.55314e-6f);
    EXPECT_FLOAT_EQ(colorMatchY(830), 6.297e-7f);
    // Every 5 nm point is the published value; Sprague keeps the curve smooth in between.
    EXPECT_FLOAT_EQ(colorMatchX(600), 1.12399f);
    EXPECT_GT(colorMatchX(601), colorMatchX(602));
    for (float l = 360; l <= 830; l += 1) EXPECT_GE(colorMatchZ(l), 0);
}

TEST(SpectralColorMatching, SpectrumAndCurveIntegrals)
{
    REQUIRE_COLOUR_TABLES();
    Spectrum ones(471, 360, 830);
    ones.fill(1);
    float3 xyz = ones.toXyz();
    EXPECT_NEAR(xyz.y, 1.004, 1e-3);
    EXPECT_NEAR(ones.toY(), xyz.y, 1e-5);
    EXPECT_EQ(Spectrum().toXyz(), (float3 {0, 0, 0}));
    TabulatedCurve c(2, 500, 501);
    c.values[0] = c.values[1] = 1;
    float3 cx = curveToXyz(c);
    EXPECT_FLOAT_EQ(cx.x, (colorMatchX(500) + colorMatchX(501)) * 0.008605983f);
    EXPECT_EQ(curveToXyz(TabulatedCurve()), (float3 {0, 0, 0}));
}

TEST(SpectralColorMatching, Luminance)
{
    REQUIRE_COLOUR_TABLES();
    Spectrum zeros(256, 380, 725);
    EXPECT_EQ(zeros.luminance(), 0);
    EXPECT_TRUE(std::isnan(Spectrum().luminance()));
    Spectrum ones(256, 380, 725);
    ones.fill(1);
    double ref = 0;
    for (int i = 0; i < 256; ++i) {
        double l = ones.wavelengthAt(i), d = 0.001 * l - 0.559;
        ref += 1.019 * std::exp(-285.4 * d * d);
    }
    EXPECT_NEAR(ones.luminance(), 345 * 683 * ref / 256, 1e-3 * 345 * 683 * ref / 256);
    hv::didod::Array<float, 256> grid;
    for (auto& v : grid) v = 1;
    EXPECT_NEAR(gridLuminance(grid), ref, 1e-3 * ref);
}

TEST(SpectralColorMatching, EightSampleSums)
{
    REQUIRE_COLOUR_TABLES();
    float w[8], v[8];
    for (int k = 0; k < 8; ++k) {
        w[k] = 400 + 40 * k;
        v[k] = 0.5f + 0.1f * k;
    }
    float3 s = samplesToXyz(v, w);
    double rx = 0;
    for (int k = 0; k < 8; ++k) rx += colorMatchX(w[k]) * v[k];
    EXPECT_NEAR(s.x, rx * 40 * 0.008605983, 1e-6);
    float same[8] = {500, 500, 500, 500, 500, 500, 500, 500};
    EXPECT_EQ(samplesToXyz(v, same), (float3 {0, 0, 0}));

    float3 table[256];
    for (int i = 0; i < 256; ++i) table[i] = {float(i), 0.5f * i, 1.0f / (i + 1)};
    uint32_t bins[8] = {3, 17, 40, 99, 128, 200, 230, 255};
    float gathered[24];
    gatherColorMatching(gathered, table, bins);
    float3 a = binnedSamplesToXyz(v, bins, table), b = gatheredSamplesToXyz(v, gathered);
    EXPECT_NEAR(a.x, b.x, 1e-3);
    EXPECT_NEAR(a.z, b.z, 1e-6);
    double ref = 0;
    for (int k = 0; k < 8; ++k) ref += v[k] * table[bins[k]].y;
    EXPECT_NEAR(a.y, ref, 1e-3);
}

TEST(SpectralColorMatching, ScalarAndAvx2KernelsAgree)
{
    if (!simd::avx2Fma()) GTEST_SKIP() << "no AVX2 here";
    float w[8], v[8];
    for (int k = 0; k < 8; ++k) {
        w[k] = 390 + 43 * k;
        v[k] = 1.0f - 0.07f * k;
    }
    float3 table[256];
    for (int i = 0; i < 256; ++i) table[i] = {std::sin(i * 0.1f), 0.01f * i, 2.0f};
    uint32_t bins[8] = {0, 5, 6, 77, 130, 131, 254, 255};
    float g[24];
    gatherColorMatching(g, table, bins);
    auto close = [](float3 a, float3 b) {
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
    };
    EXPECT_TRUE(close(
        detail::binnedSamplesToXyzScalar(v, bins, table), detail::binnedSamplesToXyzAvx2(v, bins, table)));
    EXPECT_TRUE(close(detail::gatheredSamplesToXyzScalar(v, g), detail::gatheredSamplesToXyzAvx2(v, g)));
    EXPECT_NEAR(detail::samplesLuminanceScalar(v, w), detail::samplesLuminanceAvx2(v, w), 1e-6);
    float grid[256];
    for (int i = 0; i < 256; ++i) grid[i] = 0.5f + 0.5f * std::cos(i * 0.05f);
    EXPECT_NEAR(detail::gridLuminanceScalar(grid), detail::gridLuminanceAvx2(grid), 1e-4);
}
