#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "didod/core/scattering/ComplexIor.h"
#include "didod/core/spectral/ColorMatching.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "hv_core/math/Types.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

hv::BufRef pairs(std::vector<hv::math::Vec2d>& v)
{
    hv::BufRef b;
    b.ptr = v.data();
    b.type = hv::DataType::Vec2d;
    b.count = v.size();
    return b;
}

float gridWavelength(int j)
{
    float f = float(j) * 0.003921569f;
    return (1.0f - f) * 380.0f + f * 725.0f;
}

} // namespace

TEST(ScatteringComplexIor, BuildCountsSamplesInsideTheVisibleRange)
{
    ComplexIorTable t;
    // Exactly four inside (the ends count), any number outside.
    std::vector<hv::math::Vec2d> four
        = {{{300, 9}}, {{380, 1.0}}, {{500, 1.2}}, {{600, 1.4}}, {{725, 1.6}}, {{900, 9}}};
    std::vector<hv::math::Vec2d> none;
    EXPECT_TRUE(t.build(pairs(four), pairs(none)));
    for (float k : t.kTable) EXPECT_EQ(k, 0.0f) << "an empty k list means no extinction";
    EXPECT_NEAR(t.nTable[0], 1.0f, 1e-6);
    EXPECT_NEAR(t.nTable[255], 1.6f, 1e-6);
    for (int j = 0; j < 256; ++j) {
        float l = gridWavelength(j);
        double ref = l < 500 ? 1.0 + 0.2 * (l - 380) / 120
                             : (l < 600 ? 1.2 + 0.2 * (l - 500) / 100 : 1.4 + 0.2 * (l - 600) / 125);
        EXPECT_NEAR(t.nTable[j], ref, 2e-4) << j;
    }

    std::vector<hv::math::Vec2d> three
        = {{{200, 2}}, {{379.9, 2}}, {{380, 1}}, {{550, 1}}, {{725, 1}}, {{725.1, 1}}};
    EXPECT_FALSE(t.build(pairs(three), pairs(four)));
    EXPECT_EQ(t.n.count(), 0u);
    EXPECT_EQ(t.k.count(), 0u);
    for (int j = 0; j < 256; ++j) EXPECT_TRUE(t.nTable[j] == 0 && t.kTable[j] == 0);
}

TEST(ScatteringComplexIor, ValuesBeyondTheSamplesRepeatTheEnds)
{
    ComplexIorTable t;
    // Unordered on purpose: the table is built from the points in wavelength order.
    std::vector<hv::math::Vec2d> n = {{{600, 2.0}}, {{450, 1.5}}, {{500, 1.5}}, {{550, 2.0}}};
    std::vector<hv::math::Vec2d> k = {{{420, 3.0}}, {{700, 4.0}}};
    ASSERT_TRUE(t.build(pairs(n), pairs(k)));
    for (int j = 0; j < 256; ++j) {
        float l = gridWavelength(j);
        if (l <= 450) {
            EXPECT_NEAR(t.nTable[j], 1.5f, 1e-6);
        }
        if (l >= 600) {
            EXPECT_NEAR(t.nTable[j], 2.0f, 1e-6);
        }
        if (l <= 420) {
            EXPECT_NEAR(t.kTable[j], 3.0f, 1e-6);
        }
        if (l >= 700) {
            EXPECT_NEAR(t.kTable[j], 4.0f, 1e-6);
        }
    }
    // A rebuild starts from a cleared table.
    std::vector<hv::math::Vec2d> none;
    ASSERT_TRUE(t.build(pairs(n), pairs(none)));
    for (float v : t.kTable) EXPECT_EQ(v, 0.0f);
}

TEST(ScatteringComplexIor, BadListsAreRefused)
{
    ComplexIorTable t;
    std::vector<double> flat = {400, 1.5, 500, 1.5, 600, 1.5, 700, 1.5};
    hv::BufRef wrongType;
    wrongType.ptr = flat.data();
    wrongType.type = hv::DataType::Double;
    wrongType.count = flat.size();
    EXPECT_FALSE(t.build(wrongType, hv::BufRef()));
    EXPECT_FALSE(t.build(hv::BufRef(), hv::BufRef()));
    // Non-finite points are dropped and do not count.
    std::vector<hv::math::Vec2d> withNan
        = {{{400, 1.5}}, {{450, NAN}}, {{500, 1.5}}, {{600, 1.6}}, {{INFINITY, 2}}};
    EXPECT_FALSE(t.build(pairs(withNan), hv::BufRef()));
}

TEST(ScatteringComplexIor, LowExtinctionQuery)
{
    std::vector<hv::math::Vec2d> n = {{{400, 1.5}}, {{500, 1.5}}, {{600, 1.5}}, {{700, 1.5}}};
    std::vector<hv::math::Vec2d> kHigh = {{{400, 0.5}}, {{700, 0.02}}};
    std::vector<hv::math::Vec2d> kLow = {{{400, 0.5}}, {{700, 0.005}}};
    std::vector<hv::math::Vec2d> none, few = {{{400, 1.5}}};
    EXPECT_FALSE(complexIorHasLowExtinction(pairs(n), pairs(kHigh)));
    EXPECT_TRUE(complexIorHasLowExtinction(pairs(n), pairs(kLow)));
    EXPECT_TRUE(complexIorHasLowExtinction(pairs(n), pairs(none)));
    EXPECT_FALSE(complexIorHasLowExtinction(pairs(few), pairs(none))) << "a failed build answers false";
}

TEST(ScatteringComplexIor, IndicesFromColours)
{
    if (!colorMatchingTableLoaded()) GTEST_SKIP() << "colour tables are not embedded in this build";
    ComplexIorTable t;
    t.n.resize(256, 380, 725);
    t.k.resize(256, 380, 725);
    float3 refl {0.95f, 0.64f, 0.54f};
    Spectrum r(256, 380, 725);
    SpectralConversion::reflectanceSpectrumFromRgb(r, refl);

    // Each pair reaches the reflectivity at normal incidence; tint 1 gives n_min, 0 gives n_max.
    auto normalR
        = [](double n, double k) { return ((n - 1) * (n - 1) + k * k) / ((n + 1) * (n + 1) + k * k); };
    for (float tint : {0.0f, 0.4f, 1.0f}) {
        complexIorFromReflectivityAndEdgeTint(t, 256, refl, {tint, tint, tint});
        for (int i = 0; i < 256; i += 15) {
            double rr = std::min(r.values[i], 0.999);
            EXPECT_NEAR(normalR(t.n.values[i], t.k.values[i]), rr, 2e-4 * std::max(1.0, t.n.values[i]));
            if (tint == 1) {
                EXPECT_NEAR(t.n.values[i], (1 - rr) / (1 + rr), 1e-5);
            }
            if (tint == 0) {
                EXPECT_NEAR(t.n.values[i], (1 + std::sqrt(rr)) / (1 - std::sqrt(rr)), 1e-3);
            }
        }
    }
    // Reflectivity above 0.999 acts as 0.999, and white gives finite indices in the one-colour form too.
    complexIorFromReflectivityAndEdgeTint(t, 256, {2, 2, 2}, {0.5f, 0.5f, 0.5f});
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(std::isfinite(t.n.values[i]) && std::isfinite(t.k.values[i]));
    for (float tint : {0.0f, 0.3f, 1.0f}) {
        complexIorFromReflectivity(t, 256, {1, 1, 1}, tint);
        for (int i = 0; i < 256; ++i)
            EXPECT_TRUE(std::isfinite(t.n.values[i]) && std::isfinite(t.k.values[i]));
        complexIorFromReflectivity(t, 256, refl, tint);
        for (int i = 0; i < 256; i += 15)
            EXPECT_NEAR(
                normalR(t.n.values[i], t.k.values[i]), r.values[i], 2e-4 * std::max(1.0, t.n.values[i]));
    }
    // Only the first count samples change.
    t.n.fill(-1);
    complexIorFromReflectivity(t, 10, refl, 0.5f);
    EXPECT_NE(t.n.values[9], -1);
    EXPECT_EQ(t.n.values[10], -1);
}

TEST(ScatteringComplexIor, MatchReflectanceIor)
{
    auto normalR = [](double a, double b) { return std::pow((a - b) / (a + b), 2); };
    EXPECT_NEAR(matchReflectanceIor(1.0f, 1.5f, 1.0f), 1.5f, 1e-5);
    EXPECT_NEAR(matchReflectanceIor(1.5f, 1.0f, 1.0f), 1.0f, 1e-5);
    EXPECT_NEAR(matchReflectanceIor(1.33f, 1.8f, 0.0f), 1.33f, 1e-5);
    for (double w : {0.1, 0.5, 0.9}) {
        float x = matchReflectanceIor(1.2f, 2.0f, float(w));
        EXPECT_NEAR(normalR(1.2, x), w * normalR(1.2, 2.0), 1e-6);
        EXPECT_GE(x, 1.2f);
        x = matchReflectanceIor(1.5f, 1.1f, float(w));
        EXPECT_NEAR(normalR(1.5, x), w * normalR(1.5, 1.1), 1e-6);
        EXPECT_LE(x, 1.5f);
    }
}

TEST(ScatteringComplexIor, LayerStack)
{
    LayerStack s;
    float wl[8] = {400, 450, 500, 550, 600, 650, 700, 725}, out[8];
    s.reflectance(out, wl);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    float a[8] = {0.2f, -0.3f, 0.1f, 0.4f, 0.5f, -0.6f, 0.7f, 0.0f},
          b[8] = {0.1f, 0.1f, -0.2f, 0.3f, 0.0f, 0.2f, 0.3f, 0.9f};
    ASSERT_TRUE(s.addLayer(a, b, 120.0f));
    s.reflectance(out, wl);
    for (int j = 0; j < 8; ++j) EXPECT_FLOAT_EQ(out[j], 0.5f * (std::fabs(a[j]) + std::fabs(b[j])));

    float a2[8] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f},
          b2[8] = {-0.2f, -0.2f, -0.2f, -0.2f, -0.2f, -0.2f, -0.2f, -0.2f};
    ASSERT_TRUE(s.addLayer(a2, b2, 0.0f));
    s.reflectance(out, wl);
    using C = std::complex<double>;
    for (int j = 0; j < 8; ++j) {
        C e = std::exp(C(0, 4 * hv::math::kPi * 120.0 / wl[j]));
        C ra = (C(a[j]) + C(a2[j]) * e) / (1.0 + C(a[j]) * C(a2[j]) * e);
        C rb = (C(b[j]) + C(b2[j]) * e) / (1.0 + C(b[j]) * C(b2[j]) * e);
        EXPECT_NEAR(out[j], 0.5 * (std::abs(ra) + std::abs(rb)), 1e-5);
    }
    EXPECT_TRUE(s.addLayer(a, b, 0));
    EXPECT_FALSE(s.addLayer(a, b, 0)) << "three layers at most";
    EXPECT_EQ(s.count, 3u);
}
