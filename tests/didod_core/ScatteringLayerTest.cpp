// Layer weights (both forms against a double-precision reference written here) and the base-lobe
// evaluation of the layer material.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "didod/core/materials/MaterialLayer.h"
#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/BsdfOrenNayar.h"
#include "didod/core/scattering/LayerBaseLobe.h"
#include "didod/core/scattering/LayerWeights.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/simd/Simd.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod;

namespace {

float reference(float tau, float w, double add, double mul)
{
    return std::min(float(double(w) * (std::exp(-double(tau)) + add) * mul), 1.0f);
}

int ulps(float a, float b)
{
    if (a == b) return 0;
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    if ((ia < 0) != (ib < 0)) return 1 << 30;
    return std::abs(ia - ib);
}

} // namespace

TEST(ScatteringLayer, AttenuationEdgeCases)
{
    float tau0[8] = {}, one[8] = {1, 1, 1, 1, 1, 1, 1, 1}, out[8];
    double3 a {0.3, 0, -0.5}, b {0, 0.2, 0.7};
    layerAttenuation(out, tau0, one, a, b);
    for (float v : out) EXPECT_EQ(v, 1.0f); // min(1 + 1 / 1.2, 1)
    float big[8], w[8];
    for (int j = 0; j < 8; ++j) big[j] = 800, w[j] = 0.1f * j - 0.2f;
    layerAttenuation(out, big, w, a, b);
    for (int j = 0; j < 8; ++j) EXPECT_FLOAT_EQ(out[j], std::min(float(double(w[j]) / 1.2), 1.0f)) << j;
    EXPECT_LT(out[0], 0) << "no lower limit";
    layerAttenuationCos(out, big, w, 0.5, 0.7);
    EXPECT_FLOAT_EQ(out[7], std::min(float(double(w[7]) / 1.2), 1.0f));
    layerAttenuationPair(out, big, w, a, b);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    // The pair forms double only when the cosines differ by more than 1e-16.
    float tau[8] = {0.5f, 1, 2, 3, 0.5f, 1, 2, 3}, half[8] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
    layerAttenuationPairCos(out, tau, half, 0.5, 0.5);
    EXPECT_FLOAT_EQ(out[0], float(0.2 * std::exp(-0.5)));
    layerAttenuationPairCos(out, tau, half, 0.5, 0.6);
    EXPECT_FLOAT_EQ(out[0], float(2 * double(0.2f) * std::exp(-0.5)));
    layerAttenuationPair(out, tau, half, {0, 0, 0.5}, {0, 0, 0.5});
    EXPECT_FLOAT_EQ(out[1], float(double(0.2f) * std::exp(-1.0)));
    // The output may be an input bundle.
    float t2[8] = {0.5f, 1, 2, 3, 0.5f, 1, 2, 3};
    layerAttenuationCos(t2, t2, half, 0.5, 0.7);
    EXPECT_FLOAT_EQ(t2[2], reference(2, 0.2f, 1 / 1.2, 1));
}

TEST(ScatteringLayer, Avx2AgreesWithScalar)
{
    if (!simd::avx2Fma()) GTEST_SKIP() << "no AVX2 here";
    hv::PcgRng rng(11);
    int worst = 0;
    for (int t = 0; t < 20000; ++t) {
        float tau[8], w[8], s[8], v[8];
        for (int j = 0; j < 8; ++j) {
            tau[j] = 40 * rng.uniformFloat() * rng.uniformFloat() - 0.5f;
            w[j] = 2 * rng.uniformFloat() - 0.3f;
        }
        double add = t % 3 == 0 ? 0 : 1 / (0.01 + 2 * rng.uniformDouble()), mul = t % 2 ? 1 : 2;
        detail::layerWeights8Scalar(s, tau, w, add, mul);
        detail::layerWeights8Avx2(v, tau, w, add, mul);
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(s[j], reference(tau[j], w[j], add, mul)) << "the scalar form is the reference";
            worst = std::max(worst, ulps(s[j], v[j]));
        }
    }
    EXPECT_LE(worst, 2) << "AVX2 against scalar, in float ulps";
}

TEST(ScatteringLayer, BaseLobeEvaluation)
{
    WavelengthSet ws {};
    for (int j = 0; j < 8; ++j) ws.bins[j] = uint32_t(j * 30), ws.wavelengths[j] = 400.0f + 40.0f * j;
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    BsdfMSA msa;
    BsdfOrenNayar on;
    uint8_t flags[2] = {0, 0};
    LobeSample out;

    // An Oren-Nayar base fills the record and answers 0.
    LayerBaseLobes layer {&on, &msa, &on};
    BsdfOrenNayar::HitData od {};
    std::fill(od.reflectance, od.reflectance + 8, 0.5f);
    double3 in {0, 0.6, 0.8}, outDir {0.3, 0, std::sqrt(0.91)};
    EXPECT_EQ(evalLayerBaseLobe(out, in, outDir, flags, layer, &od), 0.0f);
    EXPECT_NEAR(out.pdf, 0.8 * 0.3183098861837907, 1e-12);
    EXPECT_FLOAT_EQ(out.weight[0], 0.5f);

    // A microfacet base answers 1 - max roughness, or 0 below the density cut-off.
    msa.microfacet.transmitting = 0;
    std::fill(msa.microfacet.ior, msa.microfacet.ior + 256, 0.0f);
    std::fill(msa.microfacet.extinction, msa.microfacet.extinction + 256, 1.0f);
    msa.microfacet.roughness[0] = 0.3f, msa.microfacet.roughness[1] = 0.4f;
    msa.microfacet.roughnessConstant = 1;
    LobeHitData d;
    msa.setupHit(&d, hit, nullptr, nullptr, 0, false);
    layer.base = &msa;
    EXPECT_FLOAT_EQ(evalLayerBaseLobe(out, in, outDir, flags, layer, &d), 0.6f);
    LobeValue direct;
    msa.eval(direct, in, outDir, d, false, -1, false);
    EXPECT_EQ(out.pdf, direct.pdf) << "rotation 0 leaves the direction alone";
    EXPECT_EQ(evalLayerBaseLobe(out, in, {1, 0, -0.01}, flags, layer, &d), 0.0f);
    // A rotation turns dirOut by minus the angle first.
    d.rotation = 0.7f;
    evalLayerBaseLobe(out, in, outDir, flags, layer, &d);
    double s = std::sin(-0.35), c = std::cos(-0.35);
    double3 turned {(1 - 2 * s * s) * outDir.x - 2 * s * c * outDir.y,
        2 * s * c * outDir.x + (1 - 2 * s * s) * outDir.y, outDir.z};
    msa.eval(direct, in, turned, d, false, -1, false);
    EXPECT_NEAR(out.pdf, direct.pdf, 1e-6 * direct.pdf);
}

TEST(ScatteringLayer, MaterialLayerEvaluatesItsBaseLobe)
{
    MaterialLayer layer;
    layer.base = &layer.baseOrenNayar;
    BsdfOrenNayar::HitData od {};
    std::fill(od.reflectance, od.reflectance + 8, 0.25f);
    uint8_t flags[2] = {0, 0};
    LobeSample out;
    EXPECT_EQ(layer.evalBaseLobe(out, {0, 0, 1}, {0, 0.6, 0.8}, flags, &od), 0.0f);
    EXPECT_NEAR(out.pdf, 0.3183098861837907, 1e-12);
    EXPECT_FLOAT_EQ(out.weight[3], 0.25f);
}
