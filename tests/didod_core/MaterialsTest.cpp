// The render materials: white furnace of the Lambert material and of blends (by sampling and
// by quadrature), sampled against evaluated densities, both precisions (the Lambert's alike to the
// rounding), its clamped spectral reflectance, the Lambert materials
// kept per node (an empty node has its own), priorities, the built-in materials and the
// volumetric medium.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/materials/MaterialComposition.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/materials/MaterialLayer.h"
#include "didod/core/materials/MaterialVolumetric.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scene/LambertMaterials.h"
#include "didod/core/scene/Scene.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;
using hv::String;

namespace {

// Reflectance rows that split the 8 wavelengths between R, G and B, so white is 1 everywhere.
WavelengthSet splitWavelengths()
{
    WavelengthSet s {};
    for (int j = 0; j < 8; ++j) {
        s.wavelengths[j] = 400.0f + 40.0f * j;
        s.reflectanceR[j] = s.illuminantR[j] = j < 3 ? 1.0f : 0.0f;
        s.reflectanceG[j] = s.illuminantG[j] = j >= 3 && j < 6 ? 1.0f : 0.0f;
        s.reflectanceB[j] = s.illuminantB[j] = j >= 6 ? 1.0f : 0.0f;
    }
    return s;
}

hv::didod_sdk::Scene coreScene()
{
    hv::didod_sdk::Scene scene;
    EXPECT_TRUE(scene.loadDefs(String("")));
    return scene;
}

double3 fromAngles(double cosT, double phi)
{
    double s = std::sqrt(std::max(0.0, 1 - cosT * cosT));
    return {s * std::cos(phi), s * std::sin(phi), cosT};
}

// Directional albedo by a midpoint quadrature of the evaluated value (weight x pdf) over the
// hemisphere, in (cos theta, phi); and the integral of the evaluated pdf.
void quadrature(const Material& m, const void* data, double3 given, double out[8], double& pdfIntegral)
{
    const int n = 200, p = 64;
    for (int j = 0; j < 8; ++j) out[j] = 0;
    pdfIntegral = 0;
    const double dA = (1.0 / n) * (2 * hv::math::kPi / p);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < p; ++k) {
            LobeValue v;
            m.evaluate(v, data, fromAngles((i + 0.5) / n, (k + 0.5) * 2 * hv::math::kPi / p), given);
            pdfIntegral += v.pdf * dA;
            for (int j = 0; j < 8; ++j) out[j] += v.weight[j] * v.pdf * dA;
        }
}

struct Sampled {
    double mean[8] = {};
    double maxPdfError = 0;
    double maxPrecisionError = 0;
};

Sampled sampleMany(const Material& m, const void* data, double3 given, int count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    Sampled s;
    for (int i = 0; i < count; ++i) {
        // Numbers a float holds exactly, so both precisions see the same ones.
        const float ux = float(uni(rng)), uy = float(uni(rng));
        double2 u {double(ux), double(uy)};
        LobeSample ls;
        if (!m.sample(ls, data, given, u)) continue;
        for (int j = 0; j < 8; ++j) s.mean[j] += ls.weight[j];
        LobeValue v;
        m.evaluate(v, data, ls.direction, given);
        s.maxPdfError = std::max(s.maxPdfError, std::fabs(v.pdf - ls.pdf) / ls.pdf);
        LobeSampleF lf;
        float3 gf {float(given.x), float(given.y), float(given.z)};
        if (float(u.x) >= 1.0f) continue;
        if (m.sampleF(lf, data, gf, {float(u.x), float(u.y)}))
            s.maxPrecisionError
                = std::max(s.maxPrecisionError, std::fabs(double(lf.weight[0]) - ls.weight[0]));
    }
    for (double& v : s.mean) v /= count;
    return s;
}

} // namespace

TEST(Materials, WhiteLambertConservesEnergy)
{
    WavelengthSet set = splitWavelengths();
    MaterialLambert white(hv::didod_sdk::Node(), {1, 1, 1});
    MaterialHit hit;
    hit.wavelengthSet = &set;
    alignas(32) uint8_t data[64];
    ASSERT_LE(white.hitDataSize(), int(sizeof(data)));
    ASSERT_TRUE(white.setupHit(data, hit));
    for (double cosGiven : {1.0, 0.7, 0.2, 0.01}) {
        double3 given = fromAngles(cosGiven, 0.3);
        double q[8], pdfInt;
        quadrature(white, data, given, q, pdfInt);
        EXPECT_NEAR(pdfInt, 1.0, 1e-4);
        Sampled s = sampleMany(white, data, given, 20000, 7);
        for (int j = 0; j < 8; ++j) {
            EXPECT_NEAR(q[j], 1.0, 1e-4) << j;
            EXPECT_NEAR(s.mean[j], 1.0, 1e-6) << j; // every weight is the reflectance
        }
        EXPECT_LT(s.maxPdfError, 1e-12);
        EXPECT_LT(s.maxPrecisionError, 1e-7) << "both precisions give the same weights";
        float a[8];
        ASSERT_TRUE(white.albedo(a, data, given));
        EXPECT_EQ(a[0], 1.0f);
    }
    // From below the surface nothing is sampled.
    LobeSample ls;
    EXPECT_FALSE(white.sample(ls, data, {0, 0, -1}, {0.5, 0.5}));
}

TEST(Materials, LambertReflectanceIsTheClampedBasisSum)
{
    // Rows that take the sum below 0 and above 1 at some wavelengths.
    WavelengthSet set {};
    for (int j = 0; j < 8; ++j) {
        set.reflectanceR[j] = 0.4f * float(j) - 0.6f;
        set.reflectanceG[j] = 1.5f - 0.3f * float(j);
        set.reflectanceB[j] = j % 2 ? 0.9f : -0.2f;
    }
    for (float3 rgb :
        {float3 {0.7f, 0.5f, 0.3f}, float3 {1, 1, 1}, float3 {0, 0, 0}, float3 {0.05f, 0.9f, 0.6f}}) {
        MaterialLambert m(hv::didod_sdk::Node(), rgb);
        MaterialHit hit;
        hit.wavelengthSet = &set;
        MaterialLambert::HitData d;
        ASSERT_TRUE(m.setupHit(&d, hit));
        for (int j = 0; j < 8; ++j) {
            const float sum
                = rgb.x * set.reflectanceR[j] + rgb.y * set.reflectanceG[j] + rgb.z * set.reflectanceB[j];
            EXPECT_EQ(d.reflectance[j], std::min(std::max(sum, 0.0f), 1.0f)) << j;
        }
        // Without wavelengths every value is the grey level.
        hit.wavelengthSet = nullptr;
        ASSERT_TRUE(m.setupHit(&d, hit));
        for (float v : d.reflectance) EXPECT_EQ(v, (rgb.x + rgb.y + rgb.z) / 3.0f);
    }
}

TEST(Materials, LambertSingleFormsAreTheDoubleFormsRounded)
{
    WavelengthSet set = splitWavelengths();
    MaterialLambert m(hv::didod_sdk::Node(), {0.7f, 0.5f, 0.3f});
    MaterialHit hit;
    hit.wavelengthSet = &set;
    MaterialLambert::HitData d;
    ASSERT_TRUE(m.setupHit(&d, hit));
    const float s = std::sqrt(0.5f);
    struct Row {
        float3 given;
        float2 u;
    };
    // Below the surface, a first number at the top of [0, 1) (density about 1e-4) and ordinary ones.
    for (Row r : {Row {{0, 0, 1}, {0.25f, 0.75f}}, Row {{s, 0, s}, {0.0f, 0.0f}},
             Row {{0.6f, 0, 0.8f}, {0.9f, 0.1f}}, Row {{0.6f, 0, -0.8f}, {0.3f, 0.3f}},
             Row {{0, 0, 1}, {0.99999994f, 0.5f}}, Row {{-0.48f, 0.6f, 0.64f}, {0.5f, 0.999f}}}) {
        LobeSample ls;
        LobeSampleF lf;
        const bool ok = m.sample(ls, &d, {r.given.x, r.given.y, r.given.z}, {r.u.x, r.u.y});
        ASSERT_EQ(m.sampleF(lf, &d, r.given, r.u), ok) << r.u.x;
        if (!ok) continue;
        EXPECT_EQ(lf.pdf, float(ls.pdf));
        EXPECT_EQ(lf.direction.x, float(ls.direction.x));
        EXPECT_EQ(lf.direction.y, float(ls.direction.y));
        EXPECT_EQ(lf.direction.z, float(ls.direction.z));
        EXPECT_EQ(lf.enteredIor, nullptr);
        EXPECT_EQ(lf.smoothness, 0.0f);
        EXPECT_EQ(lf.wavelengthIndex, kAllWavelengths);
        for (int j = 0; j < 8; ++j) EXPECT_EQ(lf.weight[j], ls.weight[j]);
        // The pair evaluated both ways, and with either direction below the surface.
        const float3 dir = lf.direction;
        for (float3 a : {dir, float3 {dir.x, dir.y, -dir.z}})
            for (float3 b : {r.given, float3 {r.given.x, r.given.y, -r.given.z}}) {
                LobeValue v;
                LobeValueF vf;
                vf.pdf = -1;
                m.evaluate(v, &d, {a.x, a.y, a.z}, {b.x, b.y, b.z});
                m.evaluateF(vf, &d, a, b);
                EXPECT_EQ(vf.pdf, float(v.pdf));
                for (int j = 0; j < 8; ++j) EXPECT_EQ(vf.weight[j], v.weight[j]);
            }
    }
}

TEST(Materials, LambertKeepsItsDefaultReflectance)
{
    hv::didod_sdk::Scene scene = coreScene();
    hv::didod_sdk::Node node = scene.createNode(String("lambert"), String("l"), String());
    ASSERT_FALSE(node.isNullHandle());
    MaterialLambert m(hv::didod_sdk::Node(), {0.2f, 0.3f, 0.4f});
    EXPECT_EQ(m.reflectanceRgb.y, 0.3f);
    node["reflectance"].setRgba({0.9, 0.1, 0.5, 1});
    ASSERT_TRUE(m.readParams(node));
    EXPECT_FLOAT_EQ(m.reflectanceRgb.x, 0.9f);
    EXPECT_TRUE(m.changed);
    EXPECT_EQ(m.node, node);
    ASSERT_TRUE(m.readParams(hv::didod_sdk::Node()));
    EXPECT_EQ(m.reflectanceRgb.x, 0.2f);
    EXPECT_EQ(m.reflectanceRgb.z, 0.4f);
    // Values beyond [0, 1] are clamped.
    node["reflectance"].setRgba({2, -1, 0.5, 1});
    m.readParams(node);
    EXPECT_EQ(m.reflectanceRgb.x, 1.0f);
    EXPECT_EQ(m.reflectanceRgb.y, 0.0f);
}

TEST(Materials, AnEmptyNodeGetsALambertOfItsOwn)
{
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node node = sdk.createNode(String("lambert"), String("l"), String());
    Scene scene;
    ASSERT_EQ(scene.materials.size, 10u);
    for (Material* m : scene.materials) EXPECT_EQ(m, &scene.defaultMaterial);

    MaterialLambert* none = lambertMaterialFor(scene, hv::didod_sdk::Node());
    ASSERT_NE(none, nullptr);
    EXPECT_NE(none, &scene.defaultMaterial) << "the built-in is never handed out";
    EXPECT_EQ(none->materialIndex, 10);
    EXPECT_EQ(none->reflectanceRgb.x, 0.5f);
    // A smart node written into the entry does not reach the built-in.
    none->smartNode = node;
    EXPECT_TRUE(scene.defaultMaterial.smartNode.isNullHandle());
    EXPECT_EQ(lambertMaterialFor(scene, hv::didod_sdk::Node()), none);

    MaterialLambert* own = lambertMaterialFor(scene, node);
    EXPECT_NE(own, none);
    EXPECT_EQ(own->materialIndex, 11);
    EXPECT_EQ(own->node, node);
    EXPECT_EQ(lambertMaterialFor(scene, node), own);
    EXPECT_EQ(scene.materials.size, 12u);
    EXPECT_TRUE(scene.defaultMaterial.unowned);
}

TEST(Materials, PriorityQueriesAgree)
{
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node node = sdk.createNode(String("lambert"), String("l"), String());
    MaterialLambert fresh;
    EXPECT_EQ(fresh.priority, Material::kNoPriority);
    EXPECT_FALSE(fresh.hasPriority());
    EXPECT_EQ(fresh.materialIndex, -1);
    for (long p : {-1000000L, -3L, 0L, 7L, 1000000L, 5000000L}) {
        node["priority"].setInt(p);
        MaterialLambert m(node);
        EXPECT_TRUE(m.hasPriority()) << p;
        EXPECT_NE(m.priority, Material::kNoPriority) << p;
        EXPECT_LE(std::labs(m.priority), 1000000) << p;
    }
    Material big;
    big.priority = Material::kPriorityLimit;
    EXPECT_FALSE(big.hasPriority());
    big.priority = Material::kPriorityLimit - 1;
    EXPECT_TRUE(big.hasPriority());
}

TEST(Materials, BlendsAreTheirWeightedMembers)
{
    WavelengthSet set = splitWavelengths();
    MaterialLambert white(hv::didod_sdk::Node(), {1, 1, 1});
    MaterialLambert red(hv::didod_sdk::Node(), {1, 0, 0});
    struct Row {
        bool ordered;
        double a, b;
        double expectR, expectG; // albedo at a red and at a green wavelength
    };
    for (Row r : {Row {true, 0.5, 0.5, 0.75, 0.5}, Row {true, 1.0, 1.0, 1.0, 1.0},
             Row {false, 0.3, 0.4, 0.7, 0.3}, Row {false, 0.9, 0.6, 1.0, 0.6}}) {
        MaterialComposition blend;
        blend.setMembers({{&white, r.a}, {&red, r.b}}, r.ordered);
        MaterialHit hit;
        hit.wavelengthSet = &set;
        alignas(32) uint8_t data[256];
        ASSERT_LE(blend.hitDataSize(), int(sizeof(data)));
        ASSERT_TRUE(blend.setupHit(data, hit));
        double3 given = fromAngles(0.6, 1.0);
        double q[8], pdfInt;
        quadrature(blend, data, given, q, pdfInt);
        EXPECT_NEAR(q[0], r.expectR, 1e-4);
        EXPECT_NEAR(q[4], r.expectG, 1e-4);
        EXPECT_LE(q[4], 1.0 + 1e-4);
        Sampled s = sampleMany(blend, data, given, 40000, 11);
        // Each weight is bounded by 1 here, so the mean's error is below 4 / sqrt(n).
        EXPECT_NEAR(s.mean[0], r.expectR, 0.02);
        EXPECT_NEAR(s.mean[4], r.expectG, 0.02);
        EXPECT_LT(s.maxPdfError, 1e-9);
        float a[8];
        ASSERT_TRUE(blend.albedo(a, data, given));
        EXPECT_NEAR(a[0], r.expectR, 1e-6);
    }
}

TEST(Materials, BuiltInsAndTheVolumetricMedium)
{
    MaterialAperture aperture;
    EXPECT_EQ(aperture.priority, Material::kNoPriority);
    EXPECT_TRUE(aperture.opensNoVolume);
    MaterialHit hit;
    LobeSample ls;
    EXPECT_FALSE(aperture.setupHit(nullptr, hit));
    EXPECT_FALSE(aperture.sample(ls, nullptr, {0, 0, 1}, {0.5, 0.5}));

    MaterialBoolean cut;
    ASSERT_TRUE(cut.sample(ls, nullptr, {0.6, 0, 0.8}, {0.1, 0.2}));
    EXPECT_EQ(ls.direction.x, -0.6);
    EXPECT_EQ(ls.smoothness, -1.0f);
    float t[8];
    EXPECT_FALSE(cut.shadowTransmission(t, nullptr, nullptr, {0, 0, 1}));
    EXPECT_EQ(t[0], 1.0f);

    MaterialShadow shadow;
    EXPECT_EQ(shadow.reflectanceRgb.x, 1.0f);
    shadow.shadowTransmission(t, nullptr, nullptr, {0, 0, 1});
    EXPECT_EQ(t[3], 0.0f) << "an opaque surface stops shadow rays";

    MaterialLayer layer;
    EXPECT_FALSE(layer.isParticipatingMedium());
    EXPECT_EQ(alignof(MaterialLayer), 32u);

    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node node = sdk.createNode(String("volumetricMaterial"), String("v"), String());
    ASSERT_FALSE(node.isNullHandle());
    node["density"].setReal(2.5);
    node["color"].setRgba({0.5, 0.5, 0.5, 1});
    node["anisotropy"].setReal(3);
    MaterialVolumetric vol(node);
    EXPECT_TRUE(vol.isParticipatingMedium());
    WavelengthSet set = splitWavelengths();
    hit.wavelengthSet = &set;
    alignas(32) uint8_t data[64];
    vol.setupHit(data, hit);
    MediumRecord rec;
    ASSERT_TRUE(vol.shadowTransmission(t, &rec, data, {0, 0, 1}));
    EXPECT_FLOAT_EQ(rec.sigmaT[2], 2.5f);
    EXPECT_FLOAT_EQ(rec.sigmaS[2], 1.25f);
    EXPECT_LT(rec.anisotropy, 1.0f);
    EXPECT_EQ(rec.material, &vol);
}

TEST(Materials, LayeredMaterialsReadTheirLayerChain)
{
    hv::didod_sdk::Scene sdk = coreScene();
    LogCapture log;
    MaterialLayer fromNull;
    EXPECT_FALSE(fromNull.readParams(hv::didod_sdk::Node()));
    EXPECT_TRUE(log.contains("Cannot retrieve layer from null material."));
    hv::didod_sdk::Node lambert = sdk.createNode(String("lambert"), String("l"), String());
    EXPECT_FALSE(fromNull.readParams(lambert));
    EXPECT_TRUE(log.contains("Cannot create MaterialLayerOld from a lambert."));
    hv::didod_sdk::Node emitter = sdk.createNode(String("emitter"), String("e"), String());
    EXPECT_FALSE(fromNull.readParams(emitter));
    EXPECT_TRUE(log.contains("Cannot create MaterialLayerOld from an emitter."));

    // A base with a chain of two layers.
    hv::didod_sdk::Node base = sdk.createNode(String("orenNayar"), String("base"), String());
    hv::didod_sdk::Node top = sdk.createNode(String("layer"), String("top"), String());
    hv::didod_sdk::Node under = sdk.createNode(String("layer"), String("under"), String());
    for (hv::didod_sdk::Node n : {base, top, under})
        if (!n.hasInput(String("layer"), hv::didod_sdk::AttrType::Null))
            n.createInput(String("layer"), hv::didod_sdk::AttrType::Node);
    log.clear();
    MaterialLayer bare(base);
    EXPECT_TRUE(log.contains("Cannot render base material with no layers."));
    MaterialStd bareStd(base);
    EXPECT_TRUE(bareStd.hasBase);
    EXPECT_TRUE(bareStd.layers.empty());

    ASSERT_TRUE(base["layer"].setNode(top));
    ASSERT_TRUE(top["layer"].setNode(under));
    MaterialLayer layered;
    EXPECT_TRUE(layered.readParams(base));
    ASSERT_EQ(layered.layers.size(), 2u);
    EXPECT_EQ(layered.layers[0], top);
    EXPECT_EQ(layered.layers[1], under);

    // A layer input naming a node that is no layer: the chain ends before it (a render names it as
    // it starts).
    ASSERT_TRUE(under["layer"].setNode(lambert));
    EXPECT_TRUE(layered.readParams(base));
    EXPECT_EQ(layered.layers.size(), 2u);

    // The standard material refuses a node with neither a base nor a layer.
    hv::didod_sdk::Node blend = sdk.createNode(String("blendMaterial"), String("b"), String());
    log.clear();
    MaterialStd none(blend);
    EXPECT_TRUE(log.contains("No Substrate or Layer defined in the material."));
    EXPECT_EQ(alignof(MaterialStd), 32u);
}

// A material reads its hits' evaluation context when a connection sits anywhere in its node graph: on
// its own inputs, in a layer of its chain, or in a member of a blend; plain values read none of it.
TEST(Materials, TheContextIsReadWhereAnInputIsConnected)
{
    hv::didod_sdk::Scene sdk = coreScene();
    auto make = [&](const char* kind, const char* name) {
        return sdk.createNode(String(kind), String(name), String());
    };
    hv::didod_sdk::Node pattern = make("checker", "pattern");
    const hv::didod_sdk::Output texture = pattern.output(String("outColor"));

    hv::didod_sdk::Node plain = make("lambert", "plain");
    plain["reflectance"].setRgba({0.5, 0.5, 0.5, 1});
    hv::didod_sdk::Node textured = make("lambert", "textured");
    ASSERT_TRUE(textured["reflectance"].connect(texture));

    // A base under two layers; the lower layer's transmittance is textured in the second chain.
    auto chain = [&](const char* name, bool connect) {
        hv::didod_sdk::Node base = make("orenNayar", name);
        hv::didod_sdk::Node top = make("layer", (std::string(name) + "Top").c_str());
        hv::didod_sdk::Node under = make("layer", (std::string(name) + "Under").c_str());
        for (hv::didod_sdk::Node n : {base, top})
            if (!n.hasInput(String("layer"), hv::didod_sdk::AttrType::Null))
                n.createInput(String("layer"), hv::didod_sdk::AttrType::Node);
        EXPECT_TRUE(base["layer"].setNode(top));
        EXPECT_TRUE(top["layer"].setNode(under));
        if (connect) {
            EXPECT_TRUE(under["transmittance"].connect(texture));
        }
        return base;
    };
    const hv::didod_sdk::Node plainChain = chain("plainChain", false),
                              texturedChain = chain("texChain", true);

    auto blendOf = [&](const char* name, const hv::didod_sdk::Node& member) {
        hv::didod_sdk::Node blend = make("blendMaterial", name);
        hv::didod_sdk::Input el = blend["materials"].appendElement();
        hv::didod_sdk::Input mat = el["material"];
        mat = member;
        return blend;
    };
    const hv::didod_sdk::Node plainBlend = blendOf("plainBlend", plain),
                              texturedBlend = blendOf("texBlend", textured);

    MaterialLambert lambert;
    EXPECT_TRUE(lambert.readParams(plain));
    EXPECT_FALSE(lambert.readsContext);
    EXPECT_TRUE(lambert.readParams(textured));
    EXPECT_TRUE(lambert.readsContext);
    MaterialStd layered;
    EXPECT_TRUE(layered.readParams(plainChain));
    EXPECT_FALSE(layered.readsContext);
    EXPECT_TRUE(layered.readParams(texturedChain));
    EXPECT_TRUE(layered.readsContext);
    MaterialComposition blend;
    blend.readParams(plainBlend);
    EXPECT_FALSE(blend.readsContext);
    blend.readParams(texturedBlend);
    EXPECT_TRUE(blend.readsContext);
    // A normal map alone is a connection too.
    hv::didod_sdk::Node bumped = make("lambert", "bumped");
    hv::didod_sdk::Node map = make("normalMap", "map");
    ASSERT_FALSE(map.isNullHandle());
    ASSERT_TRUE(bumped["normal"].connect(map.output(String("outNormal"))));
    EXPECT_TRUE(lambert.readParams(bumped));
    EXPECT_TRUE(lambert.readsContext);
}
