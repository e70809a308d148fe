#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/spectral/ColorMatching.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "didod/core/spectral/SpectralFit.h"

using namespace hv::didod;

namespace {

#define REQUIRE_BASIS()                                                                                      \
    if (!spectralBasisTable().loaded || !colorMatchingTableLoaded())                                         \
    GTEST_SKIP() << "colour tables are not embedded in this build"

double gridLambda(int i) { return 380.0 + 345.0 * i / 255.0; }

// Riemann sum on the standard grid with the normalised weights.
float3 gridXyz(float const* curve, float const* light = nullptr)
{
    double x = 0, y = 0, z = 0, step = 345.0 / 255.0;
    for (int i = 0; i < 256; ++i) {
        float l = float(gridLambda(i));
        double v = double(curve[i]) * (light ? light[i] : 1.0f) * step * kColorMatchingNormD;
        x += colorMatchX(l) * v;
        y += colorMatchY(l) * v;
        z += colorMatchZ(l) * v;
    }
    return {float(x), float(y), float(z)};
}

void expectNear(float3 a, float3 b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

TEST(SpectralBasis, StoredTableKeepsTheFitsProperties)
{
    REQUIRE_BASIS();
    auto const& t = spectralBasisTable().rows;
    float white[256];
    float lo = 10, hi = 0;
    for (int i = 0; i < 256; ++i) {
        double s = double(t[0][i]) + t[1][i] + t[2][i];
        EXPECT_NEAR(s, 1.0, 1e-6) << i;
        for (int r = 0; r < 3; ++r) {
            EXPECT_GE(t[r][i], 0);
            EXPECT_LE(t[r][i], 1);
        }
        for (int r = 3; r < 6; ++r) EXPECT_GE(t[r][i], 0);
        white[i] = t[3][i] + t[4][i] + t[5][i];
        lo = std::min(lo, white[i]);
        hi = std::max(hi, white[i]);
    }
    EXPECT_NEAR(lo, 0.7138, 5e-4);
    EXPECT_NEAR(hi, 1.2905, 5e-4);
    float3 primaries[3] = {linearSrgbToXyz({0, 0, 1}) * 0.9679f, linearSrgbToXyz({0, 1, 0}) * 0.9679f,
        linearSrgbToXyz({1, 0, 0}) * 0.9679f};
    for (int k = 0; k < 3; ++k) {
        expectNear(gridXyz(t[3 + k]), primaries[k], 1e-4);
        expectNear(gridXyz(t[k], white), primaries[k], 1e-4);
    }
    expectNear(gridXyz(white), linearSrgbToXyz({1, 1, 1}) * 0.9679f, 1e-4);
    // Listed values of the illuminant rows.
    EXPECT_NEAR(t[3][0], 1.234988, 1e-4);
    EXPECT_NEAR(t[4][128], 1.038393, 1e-4);
    EXPECT_NEAR(t[5][255], 1.116166, 1e-4);
}

TEST(SpectralConversion, ReflectanceSpectraAreBoundedAndReproduceTheirRgb)
{
    REQUIRE_BASIS();
    Spectrum s(256, 380, 725);
    SpectralConversion::reflectanceSpectrumFromRgb(s, {1, 1, 1});
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(s.values[i], 1, 1e-6);
    SpectralConversion::reflectanceSpectrumFromRgb(s, {2, 2, 2});
    for (int i = 0; i < 256; ++i) EXPECT_EQ(s.values[i], 1);
    SpectralConversion::reflectanceSpectrumFromRgb(s, {-1, 0, 0});
    for (int i = 0; i < 256; ++i) EXPECT_EQ(s.values[i], 0);
    SpectralConversion::reflectanceSpectrumFromRgb(s, {0, 0, 0});
    EXPECT_EQ(s.sum(), 0);

    auto const& t = spectralBasisTable().rows;
    float white[256];
    for (int i = 0; i < 256; ++i) white[i] = t[3][i] + t[4][i] + t[5][i];
    float f[256];
    for (float r : {0.0f, 0.3f, 1.0f})
        for (float g : {0.0f, 0.5f, 1.0f})
            for (float b : {0.0f, 0.2f, 0.9f}) {
                SpectralConversion::reflectanceSpectrumFromRgbF(f, {r, g, b});
                float3 rgb = xyzToLinearSrgb(gridXyz(f, white) / 0.9679f);
                EXPECT_NEAR(rgb.x, r, 1e-3);
                EXPECT_NEAR(rgb.y, g, 1e-3);
                EXPECT_NEAR(rgb.z, b, 1e-3);
            }
}

TEST(SpectralConversion, IlluminantSpectrumIsUnboundedAboveLikeItsSamples)
{
    REQUIRE_BASIS();
    Spectrum s(256, 380, 725);
    SpectralConversion::illuminantSpectrumFromRgb(s, {1, 1, 1});
    auto const& t = spectralBasisTable().rows;
    int above = 0;
    for (int i = 0; i < 256; ++i) {
        float w = t[3][i] + t[4][i] + t[5][i];
        EXPECT_FLOAT_EQ(float(s.values[i]), w);
        above += w > 1;
    }
    EXPECT_GT(above, 100); // a white light keeps its shape above 1
    uint32_t bins[8] = {0, 30, 60, 90, 120, 150, 200, 255};
    float out[8];
    SpectralConversion::illuminantSamplesFromRgb(out, bins, {1, 1, 1});
    EXPECT_NEAR(out[0], 1.2905, 5e-4);
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(out[k], float(s.values[bins[k]]));
    SpectralConversion::illuminantSpectrumFromRgb(s, {-1, -1, -1});
    EXPECT_EQ(s.sum(), 0);
}

TEST(SpectralConversion, ScalarAndAvx2SampleConversionsAgree)
{
    REQUIRE_BASIS();
    if (!simd::avx2Fma()) GTEST_SKIP() << "no AVX2 here";
    uint32_t bins[8] = {0, 7, 40, 111, 143, 200, 239, 255};
    for (float3 c : {float3 {0.2f, 0.7f, 0.1f}, float3 {1.5f, -0.3f, 0.9f}, float3 {1, 1, 1}}) {
        float a[8], b[8];
        detail::reflectanceSamplesScalar(a, bins, c);
        detail::reflectanceSamplesAvx2(b, bins, c);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(a[k], b[k]);
        detail::illuminantSamplesScalar(a, bins, c);
        detail::illuminantSamplesAvx2(b, bins, c);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(a[k], b[k]);
        float fa[256], fb[256];
        detail::reflectanceSpectrumScalar(fa, c);
        detail::reflectanceSpectrumAvx2(fb, c);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(fa[i], fb[i]);
        detail::illuminantSpectrumScalar(fa, c);
        detail::illuminantSpectrumAvx2(fb, c);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(fa[i], fb[i]);
    }
    float r[256], na[256], ka[256], nb[256], kb[256];
    for (int i = 0; i < 256; ++i) r[i] = float(i) / 240.0f; // up to 1.06, cut to 0.999
    detail::metalIorScalar(na, ka, r);
    detail::metalIorAvx2(nb, kb, r);
    for (int i = 0; i < 256; ++i) {
        EXPECT_NEAR(na[i], nb[i], 1e-6f * std::fabs(na[i]) + 1e-7f) << i;
        EXPECT_NEAR(ka[i], kb[i], 1e-6f * std::fabs(ka[i]) + 1e-7f) << i;
    }
    // Overlapping arrays take the one-sample path: the mapping in place gives the same n.
    float inPlace[256];
    std::copy(r, r + 256, inPlace);
    metalIorFromReflectivity(inPlace, ka, inPlace);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(inPlace[i], na[i]);
}

TEST(SpectralConversion, ColourMatchingRowsAndModes)
{
    REQUIRE_BASIS();
    SpectralConversion c(2);
    ASSERT_EQ(c.colorMatching.size, 256u);
    EXPECT_NEAR(c.colorMatching[0].x, 5.94e-5, 0.01e-5);
    EXPECT_NEAR(c.colorMatching[0].y, 6.44e-6, 0.01e-6);
    EXPECT_NEAR(c.colorMatching[0].z, 2.62e-4, 0.01e-4);
    EXPECT_EQ(c.minWavelength, 380);
    EXPECT_EQ(c.maxWavelength, 725);
    EXPECT_EQ(c.fits.size, 0u);
    SpectralConversion other(1);
    ASSERT_EQ(other.colorMatching.size, 256u);
    for (auto const& r : other.colorMatching) EXPECT_EQ(r, (float3 {0, 0, 0}));
}

TEST(SpectralConversion, MetalIorFromReflectivity)
{
    REQUIRE_BASIS();
    float r[256], n[256], k[256];
    for (int i = 0; i < 256; ++i) r[i] = i < 80 ? 0.0f : (i < 160 ? 0.5f : 1.0f);
    metalIorFromReflectivity(n, k, r);
    EXPECT_NEAR(n[0], 1, 1e-5);
    EXPECT_EQ(k[0], 0);
    EXPECT_NEAR(n[100], 0.3333, 1e-4);
    EXPECT_NEAR(k[100], 0.9428, 1e-4);
    EXPECT_NEAR(n[200], 0.0005, 1e-4);
    EXPECT_NEAR(k[200], 1.0, 1e-3);
}

TEST(SpectralSampleTable, RecordsAreStratifiedAndCarryTheirBasisValues)
{
    REQUIRE_BASIS();
    SpectralConversion conv(2);
    SpectralConversion::VectorizedData data;
    SpectralConversion::VectorizedData::build(data, conv.colorMatching, 0);
    ASSERT_EQ(data.samples.size, 8192u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data.samples.data) % 32, 0u);
    float w0[8] = {401.5625f, 444.6875f, 487.8125f, 530.9375f, 574.0625f, 617.1875f, 660.3125f, 703.4375f};
    uint32_t b0[8] = {15, 47, 79, 111, 143, 175, 207, 239};
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(data.samples[0].wavelengths[k], w0[k]);
        EXPECT_EQ(data.samples[0].bins[k], b0[k]);
    }
    EXPECT_FLOAT_EQ(data.samples[1].wavelengths[0], 390.78125f);
    EXPECT_EQ(data.samples[1].bins[0], 7u);
    auto const& t = spectralBasisTable().rows;
    for (uint32_t r = 0; r < 8192; ++r) {
        auto const& s = data.samples[r];
        for (int k = 0; k < 8; ++k) {
            ASSERT_GE(s.wavelengths[k], 380 + 43.125f * k);
            ASSERT_LE(s.wavelengths[k], 380 + 43.125f * (k + 1));
            ASSERT_LE(s.bins[k], 255u);
            ASSERT_NEAR(s.reflectanceWhite[k], 1, 1e-6);
            ASSERT_EQ(s.illuminantWhite[k], s.illuminantR[k] + s.illuminantG[k] + s.illuminantB[k]);
            ASSERT_EQ(s.reflectanceB[k], t[0][s.bins[k]]);
            ASSERT_EQ(s.colorMatchingY[k], conv.colorMatching[s.bins[k]].y);
        }
    }
    auto* storage = data.samples.data;
    auto first = data.samples[4000];
    SpectralConversion::VectorizedData::build(data, conv.colorMatching, 0);
    EXPECT_EQ(data.samples.data, storage);
    EXPECT_EQ(std::memcmp(&first, &data.samples[4000], sizeof first), 0);
}

TEST(SpectralSampleTable, MeanOfEightSampleSumsMatchesTheGridIntegral)
{
    REQUIRE_BASIS();
    SpectralConversion conv(2);
    SpectralConversion::VectorizedData data;
    SpectralConversion::VectorizedData::build(data, conv.colorMatching, 0);
    auto smooth = [](double l) { return 0.6 + 0.3 * std::sin((l - 380) / 60.0); };
    double mx = 0, my = 0, mz = 0;
    for (auto const& s : data.samples) {
        float v[8];
        for (int k = 0; k < 8; ++k) v[k] = float(smooth(s.wavelengths[k]));
        float3 xyz = binnedSamplesToXyz(v, s.bins, conv.colorMatching.data);
        mx += xyz.x;
        my += xyz.y;
        mz += xyz.z;
    }
    float curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = float(smooth(gridLambda(i)));
    float3 ref = gridXyz(curve);
    EXPECT_NEAR(mx / 8192, ref.x, 0.01 * ref.x);
    EXPECT_NEAR(my / 8192, ref.y, 0.01 * ref.y);
    EXPECT_NEAR(mz / 8192, ref.z, 0.01 * ref.z);
    uint32_t threads = 4;
    threadCountHook(&threads);
    EXPECT_EQ(threads, 4u);
    EXPECT_EQ(colorModuleValue(), 0u);
}

// The luminance the render threads see for white: a reflectance of 1 gives Y = 1, while each
// illuminant row gives its primary's Y (the rows of the sRGB to XYZ matrix) at the basis's scale (the
// D65 white times 0.9679, met on the fitting grid of spacing 345 / 255 nm) times 255 / 256, since
// each of the 256 bins the sample table reads spans 345 / 256 nm. illuminantRowLuminance states the
// same exactly, from the bins; lights divide by its sum.
TEST(SpectralSampleTable, WhiteReflectanceIsOneAndTheIlluminantRowsTheirPrimariesAtTheBasisScaleOnTheBinWidth)
{
    REQUIRE_BASIS();
    SpectralConversion conv(2);
    SpectralConversion::VectorizedData data;
    SpectralConversion::VectorizedData::build(data, conv.colorMatching, 0);
    double reflectance = 0, illuminant = 0, rows[3] = {0, 0, 0};
    for (auto const& s : data.samples)
        for (int k = 0; k < 8; ++k) {
            double const y = s.colorMatchingY[k];
            reflectance += y * s.reflectanceWhite[k];
            illuminant += y * s.illuminantWhite[k];
            rows[0] += y * s.illuminantR[k];
            rows[1] += y * s.illuminantG[k];
            rows[2] += y * s.illuminantB[k];
        }
    double const n = double(data.samples.size), scale = 0.9679 * 255.0 / 256.0;
    EXPECT_NEAR(reflectance / n, 1.0, 1e-4);
    EXPECT_NEAR(illuminant / n, scale, 2e-4);
    double3 const exact = illuminantRowLuminance();
    double const primaries[3] = {0.2126729, 0.7151522, 0.072175};
    double const fromRows[3] = {exact.x, exact.y, exact.z};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(rows[c] / n, primaries[c] * scale, 2e-4 * primaries[c]) << c;
        EXPECT_NEAR(fromRows[c], primaries[c] * scale, 2e-4 * primaries[c]) << c;
    }
}

TEST(SpectralFit, SmoothSpectrumMeetsAReachableTarget)
{
    REQUIRE_BASIS();
    uint32_t n = 40;
    double step = 345.0 / (n - 1), sx = 0, sy = 0, sz = 0;
    for (uint32_t i = 0; i < n; ++i) {
        float l = float(380 + i * step);
        sx += colorMatchX(l) * step;
        sy += colorMatchY(l) * step;
        sz += colorMatchZ(l) * step;
    }
    double v = 0.4;
    testing::internal::CaptureStdout();
    Spectrum s;
    s.fitToXyz(n, {float(v * sx), float(v * sy), float(v * sz)}, 380, 725);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.count(), n);
    for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(s.values[i], v, 2e-3) << i;
}

TEST(SpectralFit, BasisCurvesAddUpAndStayNonNegative)
{
    REQUIRE_BASIS();
    float const k = 0.9679f;
    float3 r = linearSrgbToXyz({1, 0, 0}) * k, g = linearSrgbToXyz({0, 1, 0}) * k,
           b = linearSrgbToXyz({0, 0, 1}) * k;
    Spectrum i1, i2, i3, w, r1, r2, r3;
    testing::internal::CaptureStdout();
    fitSpectralBasis(i1, i2, i3, w, r1, r2, r3, 24, 380, 725, b, g, r, r + g + b);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(w.count(), 24u);
    for (uint32_t i = 0; i < 24; ++i) {
        EXPECT_NEAR(i1.values[i] + i2.values[i] + i3.values[i], w.values[i], 1e-6);
        for (Spectrum* c : {&i1, &i2, &i3, &w, &r1, &r2, &r3}) EXPECT_GE(c->values[i], -1e-9);
        EXPECT_LE(r1.values[i] + r2.values[i] + r3.values[i], 1 + 1e-6);
    }
}

TEST(SpectralFit, FitTableHasOneEntryPerGridPoint)
{
    REQUIRE_BASIS();
    SpectralConversion conv(2);
    ChromaticityCorners corners({0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3127f, 0.329f});
    testing::internal::CaptureStdout();
    conv.buildFitTable(corners, 16, 3, 380, 725);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(conv.entryCount, 6u);
    EXPECT_EQ(conv.steps, 3u);
    EXPECT_EQ(conv.sampleCount, 16u);
    ASSERT_EQ(conv.fits.size, 6u);
    for (auto const& f : conv.fits) EXPECT_EQ(f.size, 16u);
    EXPECT_EQ(conv.corners.xy[6], 0.3127f);
}
