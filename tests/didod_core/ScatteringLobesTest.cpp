// The lobe interface answers, the Oren-Nayar and subsurface lobes and the medium block read from nodes
// of the core library, the GGX distribution's edge cases and the phase-function samplers' edge cases.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <utility>

#include "didod/core/scattering/BsdfOrenNayar.h"
#include "didod/core/scattering/BssdfRW.h"
#include "didod/core/scattering/LobeMath.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scattering/MediumParams.h"
#include "didod/core/scattering/Microfacet.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/scattering/PhaseFunctions.h"
#include "didod/core/spectral/ColorMatching.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;
using hv::String;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;

namespace {

Scene coreScene()
{
    Scene scene;
    EXPECT_TRUE(scene.loadDefs(String("")));
    return scene;
}

// A wavelength set whose basis rows make every RGB colour r + g + b at every wavelength... except that
// the rows differ per channel so the conversion order is visible.
SpectralConversion::VectorizedData::Sample testWavelengths()
{
    SpectralConversion::VectorizedData::Sample s {};
    for (int j = 0; j < 8; ++j) {
        s.wavelengths[j] = 400.0f + 40.0f * j;
        s.bins[j] = uint32_t(j * 30);
        s.reflectanceR[j] = j < 3 ? 1.0f : 0.0f;
        s.reflectanceG[j] = j >= 3 && j < 6 ? 1.0f : 0.0f;
        s.reflectanceB[j] = j >= 6 ? 1.0f : 0.0f;
    }
    return s;
}

} // namespace

TEST(ScatteringLobes, InterfaceAnswers)
{
    BsdfOrenNayar on;
    BssdfRW rw;
    Bsdf const* lobes[] = {&on, &rw};
    for (Bsdf const* l : lobes) {
        EXPECT_EQ(l->zeroA(), 0.0);
        EXPECT_EQ(l->zeroB(), 0.0);
        l->noOp();
        EXPECT_FALSE(l->isInterface());
        EXPECT_FALSE(l->isCoating());
        EXPECT_EQ(l->minSmoothness(), 0.0f);
        EXPECT_EQ(l->maxSmoothness(), 0.0f);
        EXPECT_FALSE(l->hasTexturedReflectance()) << "empty handles are not connected";
    }
    EXPECT_TRUE(on.reflects());
    EXPECT_FALSE(on.transmits());
    EXPECT_FALSE(rw.reflects());
    EXPECT_TRUE(rw.transmits());
    EXPECT_EQ(on.prepare(), int(sizeof(BsdfOrenNayar::HitData)));
    EXPECT_EQ(rw.prepare(), int(sizeof(BssdfRW::HitData)));
    // Blocks side by side: each lobe's block starts with the common header.
    EXPECT_GE(sizeof(BsdfOrenNayar::HitData), sizeof(LobeHitHeader) + 9 * sizeof(float));
    EXPECT_GE(sizeof(BssdfRW::HitData), sizeof(LobeHitHeader) + 32 * sizeof(float));
}

TEST(ScatteringLobes, OrenNayarFromNodes)
{
    Scene scene = coreScene();
    Node node = scene.createNode(String("orenNayar"), String("on"), String());
    ASSERT_FALSE(node.isNullHandle());
    struct Row {
        double gd, s;
    };
    for (Row r : {Row {0, 0}, Row {100, 4}, Row {50, 0.5}, Row {150, 4}, Row {-20, 0}}) {
        node["gd"].setReal(r.gd);
        BsdfOrenNayar on;
        EXPECT_TRUE(on.readParams(node));
        EXPECT_NEAR(on.s, r.s, 1e-12) << "gd " << r.gd;
    }
    // Empty handles read as the empty value.
    BsdfOrenNayar none;
    EXPECT_TRUE(none.readParams(Node()));
    EXPECT_EQ(none.s, 0.0);

    node["gd"].setReal(100.0);
    node["reflectance"].setRgba({0.2, 0.5, 0.9, 1});
    BsdfOrenNayar on;
    on.readParams(node);
    auto ws = testWavelengths();
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    BsdfOrenNayar::HitData data {};
    on.setupHit(&data, hit, nullptr, nullptr, 0, false);
    EXPECT_EQ(data.hit, &hit);
    EXPECT_FLOAT_EQ(data.s, 4.0f);
    for (int j = 0; j < 8; ++j) EXPECT_FLOAT_EQ(data.reflectance[j], j < 3 ? 0.2f : (j < 6 ? 0.5f : 0.9f));

    // s = 4: A and B of the model; equal polar angles give A + (B / pi) sin t tan t.
    double A = 1 - 2 / 4.33, B = 1.8 / 4.09;
    EXPECT_NEAR(A, 0.538106, 1e-6);
    EXPECT_NEAR(B, 0.440098, 1e-6);
    double c = 0.6, t = std::acos(c);
    EXPECT_NEAR(
        BsdfOrenNayar::roughnessFactor(4, c, c), A + B / hv::math::kPi * std::sin(t) * std::tan(t), 1e-12);
    EXPECT_NEAR(BsdfOrenNayar::roughnessFactorF(4, 0.6f, 0.6f),
        A + B / hv::math::kPi * std::sin(t) * std::tan(t), 1e-5);
    // Lambertian below s = 1e-6.
    LobeSample out;
    data.s = 5e-7f;
    BsdfOrenNayar::eval(out, {0.6, 0, 0.8}, {0, 0.6, 0.8}, data);
    EXPECT_NEAR(out.pdf, 0.8 / hv::math::kPi, 1e-12);
    EXPECT_FLOAT_EQ(out.weight[0], 0.2f);
    // Grazing new direction: zero density, nothing else written.
    out.weight[0] = -1;
    BsdfOrenNayar::eval(out, {1, 0, 5e-7}, {0, 0, 1}, data);
    EXPECT_EQ(out.pdf, 0.0);
    EXPECT_EQ(out.weight[0], -1.0f);
    LobeSampleF outF;
    EXPECT_FALSE(BsdfOrenNayar::sampleF(outF, data, 0.5f, {1.5f, 0.2f}));
    EXPECT_TRUE(BsdfOrenNayar::sampleF(outF, data, 0.5f, {0.3f, 0.2f}));
    EXPECT_GT(outF.direction.z, 0.0f);
    EXPECT_EQ(outF.smoothness, 0.0f);
    EXPECT_EQ(outF.enteredIor, nullptr);
    // A given direction too close to grazing, or u1 at 1, gives an invalid double sample.
    EXPECT_FALSE(BsdfOrenNayar::sample(out, data, {1, 0, 1e-7}, {0.3, 0.3}));
    EXPECT_FALSE(BsdfOrenNayar::sample(out, data, {0, 0, 1}, {1.0, 0.3}));
}

// The qualitative model with its azimuth term, A + B max(0, cos(p1 - p2)) sin(max) tan(min), written
// here from its definition.
double orenNayarWithAzimuth(double s, double t1, double t2, double dphi)
{
    double A = 1 - 0.5 * s / (s + 0.33), B = 0.45 * s / (s + 0.09);
    return A + B * std::max(0.0, std::cos(dphi)) * std::sin(std::max(t1, t2)) * std::tan(std::min(t1, t2));
}

TEST(ScatteringLobes, OrenNayarIsTheAzimuthMeanOfTheModelAndKeepsEnergy)
{
    // The lobe's weight is the model averaged over the azimuth difference (midpoint rule in phi).
    for (double s : {0.04, 0.5, 4.0}) {
        for (double c1 : {0.95, 0.6, 0.2, 0.02}) {
            for (double c2 : {1.0, 0.7, 0.3, 0.05}) {
                double t1 = std::acos(c1), t2 = std::acos(c2), mean = 0;
                int const n = 4096;
                for (int i = 0; i < n; ++i)
                    mean += orenNayarWithAzimuth(s, t1, t2, 2 * hv::math::kPi * (i + 0.5) / n) / n;
                EXPECT_NEAR(BsdfOrenNayar::roughnessFactor(s, c1, c2), mean, 1e-7 * (1 + mean));
                EXPECT_NEAR(
                    BsdfOrenNayar::roughnessFactorF(float(s), float(c1), float(c2)), mean, 2e-5 * (1 + mean));
            }
        }
    }
    // White furnace with reflectance 1: the directional albedo, integrated over the hemisphere from the
    // evaluated weight and density, stays at most 1 from moderate roughness on; at low roughness the
    // qualitative model itself gains at most 1.5 % towards grazing (the polar-difference form gained
    // 13 % at cos 0.3 for s = 0.5).
    BsdfOrenNayar::HitData data {};
    std::fill(data.reflectance, data.reflectance + 8, 1.0f);
    for (double s : {0.04, 0.5, 4.0}) {
        data.s = float(s);
        for (double cg : {1.0, 0.5, 0.3, 0.05, 0.01}) {
            double3 given {std::sqrt(1 - cg * cg), 0, cg};
            double albedo = 0;
            int const nt = 2000, np = 8;
            for (int i = 0; i < nt; ++i) {
                double t = (i + 0.5) * (hv::math::kPi / 2) / nt;
                for (int j = 0; j < np; ++j) {
                    double p = 2 * hv::math::kPi * (j + 0.5) / np;
                    LobeSample out;
                    BsdfOrenNayar::eval(out,
                        {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)}, given, data);
                    albedo += out.weight[0] * out.pdf * std::sin(t) * (hv::math::kPi / 2 / nt)
                        * (2 * hv::math::kPi / np);
                }
            }
            EXPECT_LE(albedo, s >= 0.5 ? 1.0 + 1e-4 : 1.016) << "s " << s << " cos " << cg;
            EXPECT_GT(albedo, 0.5) << "s " << s << " cos " << cg;
        }
    }
}

TEST(ScatteringLobes, SubsurfaceFromNodes)
{
    Scene scene = coreScene();
    Node node = scene.createNode(String("subsurface"), String("sss"), String());
    ASSERT_FALSE(node.isNullHandle());
    node["color"].setRgba({2, 0.5, -1, 1});
    node["radius"].setRgba({1, 0, 3, 1});
    node["scale"].setReal(10.0);
    node["anisotropy"].setReal(1.0);
    BssdfRW rw;
    rw.readParams(node);
    EXPECT_FLOAT_EQ(rw.colorValue[0], 1.0f);
    EXPECT_FLOAT_EQ(rw.colorValue[1], 0.5f);
    EXPECT_FLOAT_EQ(rw.colorValue[2], -1.0f);
    EXPECT_FLOAT_EQ(rw.radiusValue[2], 1.0f);
    EXPECT_FLOAT_EQ(rw.anisotropyValue, 0.999999f);
    EXPECT_FLOAT_EQ(rw.scaleValue, 10.0f);

    auto ws = testWavelengths();
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    float ior[8] = {1.3f, 1.3f, 1.3f, 1.3f, 1.3f, 1.3f, 1.3f, 1.3f};
    BssdfRW::HitData d {};
    rw.setupHit(&d, hit, ior, nullptr, 0, false);
    EXPECT_EQ(hit.mediumKind, MaterialHit::SubsurfaceWalk);
    EXPECT_EQ(hit.flags & MaterialHit::kSubsurface, MaterialHit::kSubsurface);
    EXPECT_FLOAT_EQ(hit.mediumAnisotropy, 0.999999f);
    EXPECT_EQ(hit.mediumSigmaT, d.sigmaT);
    EXPECT_EQ(hit.mediumSigmaS, d.sigmaS);
    EXPECT_EQ(d.otherIor, d.iorCopy);
    EXPECT_FLOAT_EQ(d.iorCopy[4], 1.3f);
    // Red wavelengths: colour 1 (a body that absorbs nothing), radius 1 at scale 10 (d = 0.1).
    EXPECT_NEAR(d.sigmaT[0], 10.0f, 1e-4);
    EXPECT_NEAR(d.sigmaS[0] / d.sigmaT[0], 1.0, 1e-6);
    // Green: colour 0.5, radius 0: d = 1e-6; the albedo of the walk's phase function (Schlick's k of the
    // anisotropy, mean cosine 1 / k + (1 - k^2) / (2 k^2) ln((1 - k) / (1 + k))).
    EXPECT_NEAR(d.sigmaT[4], 1e6f, 1.0f);
    double const k = schlickK(0.999999f);
    double const meanCosine = 1 / k + (1 - k * k) / (2 * k * k) * std::log((1 - k) / (1 + k));
    EXPECT_NEAR(d.sigmaS[4] / d.sigmaT[4], subsurfaceSingleScatteringAlbedo(0.5f, float(meanCosine)), 1e-6);
    // Blue: colour -1 clamps to 0, a purely absorbing medium.
    EXPECT_EQ(d.sigmaS[7], 0.0f);
    EXPECT_EQ(d.albedo[7], 0.0f);

    // With the other side's IOR given, no coefficients are computed.
    MaterialHit hit2;
    hit2.wavelengthSet = &ws;
    hit2.mediumSigmaT = ior;
    float other[8] = {};
    rw.setupHit(&d, hit2, ior, other, 0, false);
    EXPECT_EQ(hit2.mediumSigmaT, nullptr);
    EXPECT_EQ(d.otherIor, other);
    EXPECT_EQ(hit2.mediumKind, MaterialHit::SubsurfaceWalk);
    EXPECT_FLOAT_EQ(hit2.mediumAnisotropy, 0.999999f);
}

namespace {

// The albedo under uniform diffuse light of a half-space of isotropic scatterers of single-scattering
// albedo a, index-matched: 1 - 2 sqrt(1 - a) times the first moment of Chandrasekhar's H-function,
// solved by iterating 1 / H(mu) = sqrt(1 - a) + a / 2 int mu' H(mu') / (mu + mu') dmu' on 32 Gauss-Legendre
// nodes of [0, 1].
double isotropicHalfSpaceAlbedo(double a)
{
    constexpr int n = 32;
    double x[n], w[n];
    for (int i = 0; i < n; ++i) {
        double z = std::cos(hv::math::kPi * (i + 0.75) / (n + 0.5)), dp = 1;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = z;
            for (int m = 2; m <= n; ++m) {
                double const p2 = ((2 * m - 1) * z * p1 - (m - 1) * p0) / m;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            double const step = p1 / dp;
            z -= step;
            if (std::fabs(step) < 1e-15) break;
        }
        x[i] = 0.5 * (z + 1);
        w[i] = 1 / ((1 - z * z) * dp * dp);
    }
    double const s = std::sqrt(std::max(1 - a, 0.0));
    double H[n], next[n];
    std::fill(H, H + n, 1.0);
    for (int it = 0; it < 5000; ++it) {
        double change = 0;
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int j = 0; j < n; ++j) sum += w[j] * x[j] * H[j] / (x[i] + x[j]);
            next[i] = 1 / (s + 0.5 * a * sum);
            change = std::max(change, std::fabs(next[i] - H[i]));
        }
        std::copy(next, next + n, H);
        if (change < 1e-10) break;
    }
    double moment = 0;
    for (int i = 0; i < n; ++i) moment += w[i] * x[i] * H[i];
    return 1 - 2 * s * moment;
}

// The same albedo by an analog random walk (fixed seed) with the Schlick phase function of parameter k,
// entered along cosine-distributed directions; with its standard error.
std::pair<double, double> schlickHalfSpaceAlbedo(double a, double k, int walks)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    double sum = 0, sum2 = 0;
    for (int i = 0; i < walks; ++i) {
        double const u = U(rng), phi0 = 2 * hv::math::kPi * U(rng);
        double3 d {std::sqrt(1 - u) * std::cos(phi0), std::sqrt(1 - u) * std::sin(phi0), -std::sqrt(u)};
        double z = 0, weight = 1, out = 0;
        for (int e = 0; e < 100000 && weight > 1e-6; ++e) {
            z += -std::log(1 - U(rng)) * d.z;
            if (z >= 0) {
                out = weight;
                break;
            }
            weight *= a;
            double const x = 2 * U(rng) - 1, c = (x + k) / (1 + k * x);
            double const st = std::sqrt(std::max(1 - c * c, 0.0)), phi = 2 * hv::math::kPi * U(rng);
            double3 const t = std::fabs(d.z) < 0.999 ? normalize(cross(d, double3 {0, 0, 1}))
                                                     : normalize(cross(d, double3 {1, 0, 0}));
            double3 const b = cross(d, t);
            d = normalize(d * c + (t * std::cos(phi) + b * std::sin(phi)) * st);
        }
        sum += out;
        sum2 += out * out;
    }
    double const mean = sum / walks;
    return {mean, std::sqrt(std::max(sum2 / walks - mean * mean, 0.0) / walks)};
}

} // namespace

// The colour of a subsurface body is the albedo of its walk: a half-space under diffuse light gives
// back its colour, whatever the anisotropy, and a white one absorbs nothing.
TEST(ScatteringLobes, SubsurfaceAlbedoGivesTheColourBack)
{
    for (float g : {-0.9f, -0.5f, 0.0f, 0.5f, 0.9f, 0.999f})
        EXPECT_EQ(subsurfaceSingleScatteringAlbedo(1.0f, g), 1.0f) << g;
    EXPECT_EQ(subsurfaceSingleScatteringAlbedo(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(subsurfaceSingleScatteringAlbedo(1.5f, 0.0f), 1.0f);
    float previous = -1;
    for (int i = 0; i <= 100; ++i) {
        float const a = subsurfaceSingleScatteringAlbedo(i / 100.0f, 0.3f);
        EXPECT_GT(a, previous) << i;
        previous = a;
    }
    for (double A : {0.05, 0.2, 0.4, 0.6, 0.8, 0.9, 0.97, 0.995})
        EXPECT_NEAR(isotropicHalfSpaceAlbedo(subsurfaceSingleScatteringAlbedo(float(A), 0.0f)), A, 0.0015)
            << A;
    // Anisotropic: the mean cosine of the Schlick phase function of k.
    for (double k : {-0.8, 0.6, 0.95})
        for (double A : {0.3, 0.8}) {
            double const g = 1 / k + (1 - k * k) / (2 * k * k) * std::log((1 - k) / (1 + k));
            auto const [albedo, se]
                = schlickHalfSpaceAlbedo(subsurfaceSingleScatteringAlbedo(float(A), float(g)), k, 8000);
            EXPECT_NEAR(albedo, A, 4 * se + 0.015) << "A " << A << " k " << k;
        }
}

TEST(ScatteringLobes, MediumFromColourAndScattering)
{
    if (!colorMatchingTableLoaded()) GTEST_SKIP() << "colour tables are not embedded in this build";
    Scene scene = coreScene();
    Node body = scene.createNode(String("subsurface"), String("body"), String());
    body["color"].setRgba({0.5, 0.5, 0.5, 1});
    float T[256];
    SpectralConversion::reflectanceSpectrumFromRgbF(T, {0.5f, 0.5f, 0.5f});
    auto ws = testWavelengths();

    MediumParams m;
    m.colorInput = body["color"];
    m.depth = 2;
    readMediumParams(m, Node());
    EXPECT_TRUE(m.enabled);
    EXPECT_FLOAT_EQ(m.density, 0.5f);
    for (int i = 0; i < 256; i += 17) EXPECT_NEAR(m.extinctionTable[i], -std::log(T[i]) * 0.5, 1e-5);
    float out[8];
    EXPECT_TRUE(m.evalAbsorption(out, nullptr, ws));
    EXPECT_FLOAT_EQ(out[3], m.extinctionTable[ws.bins[3]]);
    EXPECT_FALSE(m.gatherScattering(out, ws));

    MediumParams m0;
    m0.colorInput = body["color"];
    m0.depth = 0;
    readMediumParams(m0, Node());
    EXPECT_EQ(m0.density, 0.0f);
    for (int i = 0; i < 256; i += 17) EXPECT_FLOAT_EQ(m0.extinctionTable[i], T[i]);
    EXPECT_TRUE(m0.evalColor(out, nullptr, ws));
    EXPECT_FLOAT_EQ(out[5], T[ws.bins[5]]);
    EXPECT_FALSE(m0.evalAbsorption(out, nullptr, ws)) << "no absorption without a depth or a node";

    // A scattering node: albedo 2 in a scene of unit scale (scene scale 10).
    Node sc = scene.createNode(String("scattering"), String("sc"), String());
    sc["albedo"].setReal(2.0);
    sc["anisotropy"].setReal(3.0);
    MediumParams ms;
    ms.colorInput = body["color"];
    ms.depth = 2;
    readMediumParams(ms, sc);
    EXPECT_DOUBLE_EQ(ms.sceneScale, 10.0);
    EXPECT_FLOAT_EQ(ms.anisotropy, 1.0f);
    float S[256];
    SpectralConversion::reflectanceSpectrumFromRgbF(S, {1, 1, 1});
    for (int i = 0; i < 256; i += 17) {
        EXPECT_NEAR(ms.scatteringTable[i], 20 * S[i], 1e-4);
        EXPECT_NEAR(ms.extinctionTable[i], -std::log(T[i]) * 0.5 + 20 * S[i], 1e-4);
    }
    EXPECT_TRUE(ms.gatherScattering(out, ws));
    EXPECT_FLOAT_EQ(out[2], ms.scatteringTable[ws.bins[2]]);

    // White without a node, and an empty colour handle, leave the block disabled.
    Node white = scene.createNode(String("subsurface"), String("white"), String());
    MediumParams mw;
    mw.colorInput = white["color"];
    readMediumParams(mw, Node());
    EXPECT_FALSE(mw.enabled);
    EXPECT_FALSE(mw.evalColor(out, nullptr, ws));
    MediumParams me;
    readMediumParams(me, Node());
    EXPECT_FALSE(me.enabled);

    // Complex-IOR absorption: 4 pi k / lambda per metre.
    ComplexIorTable table;
    std::fill(table.kTable, table.kTable + 256, 1e-6f);
    MediumParams mc;
    mc.complexTable = &table;
    readMediumParams(mc, Node());
    EXPECT_EQ(mc.density, -1.0f);
    EXPECT_TRUE(mc.enabled);
    double lambda = 380 * (1 - 88 / 255.0) + 725 * (88 / 255.0);
    EXPECT_NEAR(mc.extinctionTable[88], 4 * hv::math::kPi * 1e-6 * 1e9 / lambda, 1e-3);
}

TEST(ScatteringMicrofacet, DistributionEdgeCases)
{
    MicrofacetGGX ggx;
    EXPECT_EQ(ggx.kind, 2);
    EXPECT_EQ(ggx.roughness[0], FLT_MAX);
    float one[2] = {1, 1};
    EXPECT_NEAR(ggx.evalD({0, 0, 1}, one), 1 / hv::math::kPi, 1e-15);
    EXPECT_EQ(ggx.evalD({0.999999, 0, 5e-7}, one), 0.0);
    float r[2] = {0.4f, 0.4f};
    double3 m {0, 0, 1};
    EXPECT_GT(ggx.evalG({0.3, 0, 0.95}, {-0.3, 0, 0.95}, m, r), 0.0);
    // A direction above the surface but behind the microfacet.
    double3 tilted {0.8, 0, 0.6}, behind {-0.9, 0, std::sqrt(1 - 0.81)};
    EXPECT_EQ(ggx.evalG({0.3, 0, 0.95}, behind, tilted, r), 0.0) << "one direction behind the microfacet";

    // Along the normal the tangent is (1, 0, 0); the first half of the disk gives m_z = sqrt(1 - u1)
    // before unstretching, which keeps it at r = 1.
    double3 out;
    ggx.sampleVisibleNormal(out, {0, 0, 1}, one, 0.36, 0.2);
    EXPECT_NEAR(out.z, 0.8, 1e-12);
    EXPECT_NEAR(out.x, 0.6 * std::cos(hv::math::kPi * 0.2 * 2), 1e-12);
    // Sampled normals never point below the surface.
    for (double u1 : {0.0, 0.5, 0.999999}) {
        for (double u2 : {0.0, 0.3, 0.7, 0.9999}) {
            ggx.sampleVisibleNormal(out, {0.999, 0, 0.0447}, r, u1, u2);
            EXPECT_GE(out.z, 0.0);
        }
    }

    // Reflection with the masking product just below 1e-6 (single) is rejected with weights untouched.
    float w[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, F[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float rough[2] = {1, 1};
    float3 given {0.99999994f, 0, 0.0003f}, newDir {-0.99999994f, 0, 0.0003f};
    EXPECT_EQ(evalGgxReflectionF(w, F, newDir, given, {0, 0, 1}, rough), 0.0f);
    EXPECT_EQ(w[0], -1.0f);

    // Refraction blend: ratio 1.005 gives e = 0.00495; at 1.02 the masking applies in full.
    float wt[8], T[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float3 g {0.6f, 0, 0.8f}, mm {0, 0, 1};
    float3 t {-0.6f / 1.005f, 0, -std::sqrt(1 - 0.36f / (1.005f * 1.005f))};
    float pdf = evalGgxTransmissionF(wt, T, t, g, mm, r, 1.0f, 1.005f);
    EXPECT_GT(pdf, 0.0f);
    float3 tt = t;
    float gn = 0;
    {
        float ax = r[0] * r[0];
        float tan2 = (tt.x * tt.x) / (tt.z * tt.z) * ax * ax;
        gn = 1.0f / (1.0f + 0.5f * (std::sqrt(1.0f + tan2) - 1.0f));
    }
    EXPECT_NEAR(wt[0], 1 + 0.00495f * (gn - 1), 1e-5);
    float3 t2 {-0.6f / 1.02f, 0, -std::sqrt(1 - 0.36f / (1.02f * 1.02f))};
    evalGgxTransmissionF(wt, T, t2, g, mm, r, 1.0f, 1.02f);
    float ax = r[0] * r[0];
    float tan2 = (t2.x * t2.x) / (t2.z * t2.z) * ax * ax;
    EXPECT_NEAR(wt[0], 1.0f / (1.0f + 0.5f * (std::sqrt(1.0f + tan2) - 1.0f)), 1e-6);
}

TEST(ScatteringMicrofacet, SelectionProbabilityAndRoughnessInputs)
{
    struct Row {
        float x, p;
    };
    for (Row r : {Row {0.0002f, 0.03125f}, Row {0.001f, 0.1f}, Row {0.5f, 0.5f}, Row {0.9f, 0.875f},
             Row {0.9995f, 0.95f}, Row {0.9999f, 0.96875f}, Row {0.9999995f, 1.0f}, Row {5e-7f, 0.0f}}) {
        EXPECT_NEAR(clampSelectionProbability(r.x), r.p, 1e-5) << r.x;
    }

    Scene scene = coreScene();
    Node node = scene.createNode(String("sheet"), String("sheet"), String());
    ASSERT_FALSE(node.isNullHandle());
    struct RoughRow {
        double roughness, anisotropy, rotation;
        float rx, ry, rot;
    };
    RoughRow const rows[] = {{0.1, 0, 0, 0.001f, 0.001f, 0}, {50, 0, 30, 0.5f, 0.5f, 0}, {150, 0, 0, 1, 1, 0},
        {50, 100, 90, 0.28117f, 0.88913f, float(hv::math::kPi / 2)}};
    for (RoughRow const& r : rows) {
        node["roughness"].setReal(r.roughness);
        node["anisotropy"].setReal(r.anisotropy);
        node["rotation"].setReal(r.rotation);
        MicrofacetGGX ggx;
        ggx.roughnessInput = node["roughness"];
        ggx.anisotropyInput = node["anisotropy"];
        ggx.rotationInput = node["rotation"];
        ggx.readRoughness();
        EXPECT_NEAR(ggx.roughness[0], r.rx, 1e-5);
        EXPECT_NEAR(ggx.roughness[1], r.ry, 1e-5);
        EXPECT_NEAR(ggx.rotation, r.rot, 1e-6);
        EXPECT_TRUE(ggx.roughnessConstant);
    }
    // Empty handles: roughness 0 reads as the floor 0.001.
    MicrofacetGGX empty;
    empty.readRoughness();
    EXPECT_FLOAT_EQ(empty.roughness[0], 0.001f);
    EXPECT_TRUE(empty.roughnessConstant);
}

TEST(ScatteringPhase, SamplerEdgeCases)
{
    EXPECT_EQ(schlickK(0), 0.0f);
    // k = 0.995 (1 - (1 - 0.99999829)^2): 0.995 to single precision, so the lobe never becomes a delta.
    EXPECT_EQ(schlickK(1), 0.995f);
    EXPECT_FLOAT_EQ(schlickK(-1), -0.95f);

    float3 out;
    float pdf = sampleSchlickPhase(out, {0, 0, 1}, 0, {0.25f, 0.3f});
    EXPECT_NEAR(out.z, -0.5f, 1e-6);
    EXPECT_NEAR(pdf, 0.07957747f, 1e-8);
    double3 d;
    sampleSchlickPhaseDouble(d, {0, 0, 1}, 0.5f, 0.0, 0.1);
    EXPECT_NEAR(d.z, -1.0, 1e-9);
    sampleSchlickPhaseDouble(d, {0, 0, 1}, 0.5f, 0.9999999, 0.1);
    EXPECT_NEAR(d.z, 1.0, 1e-5);

    // Axis along the normal: the cut is (1 - k) / 2 and every upper sample lies above.
    SchlickSplitSample rec;
    float g = 0.5f, k = schlickK(g);
    sampleSchlickPhaseTruncated(rec, {0, 0, 1}, g, 0.3f, 0.6f);
    EXPECT_NEAR(rec.cut, (1 - k) / 2, 1e-6);
    for (float u : {0.0f, 0.2f, 0.7f, 0.9999f}) {
        sampleSchlickPhaseTruncated(rec, {0, 0, 1}, g, u, 0.6f);
        EXPECT_GE(rec.upper.z, 0.0f);
        EXPECT_LE(rec.lower.z, 0.0f);
        double full;
        double p = sampleSchlickPhaseUpper(full, d, {0, 0, 1}, g, u, 0.6);
        if (p > 0) {
            EXPECT_GE(d.z, 1e-6);
        }
    }
    // A cut at its upper clamp gives no upper part.
    Frame f;
    f.setFromNormal({0, 0, 1});
    splitSchlickSample(rec, f, k, 1, 0, float(0.9999999999999999), 0.5f);
    EXPECT_EQ(rec.upperValue, 0.0f);

    double w, c;
    sampleHgPhaseCos(w, c, 0.0, 0.5);
    EXPECT_NEAR(c, -1.0, 1e-12);
    sampleHgPhaseCos(w, c, 1.0, 0.5);
    EXPECT_NEAR(c, 1.0, 1e-12);
    EXPECT_EQ(w, 1.0);
    EXPECT_DOUBLE_EQ(hgPhaseCos(0.3, 0), 0.07957746833562851);

    // The planar rotation keeps unit length and turns each way by the half of u.
    double2 r1 = rotateSchlickPlanar(1, 0, 0.3f, 0.2), r2 = rotateSchlickPlanar(1, 0, 0.3f, 0.7);
    EXPECT_NEAR(r1.x * r1.x + r1.y * r1.y, 1.0, 1e-12);
    EXPECT_GE(r1.y, 0.0);
    EXPECT_LE(r2.y, 0.0);

    // Diffuse transmission stays below; evaluation above is refused.
    LobeHitHeader h;
    float ior[8] = {};
    h.otherIor = ior;
    LobeSampleF sf;
    sampleDiffuseTransmissionF(sf, h, {0.999f, 0.4f});
    EXPECT_LT(sf.direction.z, 0.0f);
    EXPECT_EQ(sf.enteredIor, ior);
    sampleDiffuseTransmissionF(sf, h, {1.5f, 0.4f});
    EXPECT_EQ(sf.pdf, 0.0f);
    LobeSample s;
    EXPECT_FALSE(sampleDiffuseTransmission(s, h, {0.3, 0.3}, true));
    EXPECT_FALSE(sampleDiffuseTransmission(s, h, {1.0, 0.3}, false));
    LobeValue v;
    EXPECT_FALSE(diffuseTransmissionEval(v, {0, 0.6, 0.8}, {0, 0, 1}));
}
