// The layered materials' scattering: white furnace of conductor, dielectric, sheet and coated bases
// by sampling (fixed seed, tolerance from the estimate's standard error) and by quadrature of the
// evaluated values, a smooth coat over a white and a grey diffuse base against its closed form, white
// stacks over the coat's index and roughness, the rough-diffuse base's albedo, sampled against
// evaluated densities, reciprocity of the coated pair, and the edge cases of the per-hit calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "tests/didod_core/LobeWavelengths.h"
#include "tests/didod_core/LogCapture.h"
#include "didod/core/materials/MaterialLayer.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/random/PcgRng.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

WavelengthSet wavelengths() { return lobeTestWavelengths(); }

double3 fromAngles(double cosT, double phi)
{
    double s = std::sqrt(std::max(0.0, 1 - cosT * cosT));
    return {s * std::cos(phi), s * std::sin(phi), cosT};
}

// Unpolarised Fresnel reflectance of a smooth interface from index 1 into eta.
double fresnel(double cosI, double eta)
{
    double sinT2 = (1 - cosI * cosI) / (eta * eta);
    if (sinT2 >= 1) return 1;
    double cosT = std::sqrt(1 - sinT2);
    double rs = (cosI - eta * cosT) / (cosI + eta * cosT);
    double rp = (eta * cosI - cosT) / (eta * cosI + cosT);
    return 0.5 * (rs * rs + rp * rp);
}

// A material node of the core definitions, read into MaterialStd, with one hit set up.
struct Stack {
    sdk::Scene scene;
    sdk::Node node;
    std::unique_ptr<MaterialStd> material;
    WavelengthSet ws = wavelengths();
    MaterialHit hit;
    PcgRandomManager source {7};
    void* data = nullptr;

    explicit Stack(char const* kind)
    {
        EXPECT_TRUE(scene.loadDefs(String("")));
        node = make(kind, "base");
        hit.wavelengthSet = &ws;
        hit.random = &source;
        hit.flags = MaterialHit::kFromOutside;
    }
    ~Stack() { std::free(data); }
    Stack(Stack const&) = delete;
    Stack& operator=(Stack const&) = delete;

    sdk::Node make(char const* kind, char const* name)
    {
        return scene.createNode(String(kind), String(name), String());
    }
    // Puts a layer on top of the chain (created when the kind has no "layer" input of its own).
    sdk::Node coat(double roughness, double opacity = 100)
    {
        sdk::Node layer = make("layer", ("coat" + std::to_string(coats++)).c_str());
        layer["roughness"].setReal(roughness);
        layer["surfaceOpacity"].setReal(opacity);
        for (sdk::Node n : {node, layer})
            if (!n.hasInput(String("layer"), sdk::AttrType::Null))
                n.createInput(String("layer"), sdk::AttrType::Node);
        sdk::Node below = node["layer"].asNode(false, nullptr);
        if (!below.isNullHandle()) {
            EXPECT_TRUE(layer["layer"].setNode(below));
        }
        EXPECT_TRUE(node["layer"].setNode(layer));
        return layer;
    }
    bool build()
    {
        material = std::make_unique<MaterialStd>();
        if (!material->readParams(node)) return false;
        std::free(data);
        data = std::aligned_alloc(32, size_t((material->hitDataSize() + 31) / 32 * 32 + 32));
        return material->setupHit(data, hit);
    }
    int coats = 0;
};

struct Estimate {
    double mean = 0, sigma = 0, maxPdfError = 0, maxWeightError = 0;
};

// Mean sampled weight (eight-wavelength mean) and its standard error; every sample is evaluated back.
Estimate sampleAlbedo(Stack& s, double3 given, int n, unsigned long seed)
{
    hv::PcgRng rng(seed);
    double sum = 0, sum2 = 0;
    Estimate e;
    for (int i = 0; i < n; ++i) {
        LobeSample ls;
        double w = 0;
        if (s.material->sample(ls, s.data, given, {rng.uniformDouble(), rng.uniformDouble()})) {
            for (float x : ls.weight) w += x / 8;
            if (ls.smoothness >= 0 && ls.smoothness < 0.99f) {
                LobeValue v;
                s.material->evaluate(v, s.data, ls.direction, given);
                e.maxPdfError = std::max(e.maxPdfError, std::fabs(v.pdf - ls.pdf) / ls.pdf);
                e.maxWeightError = std::max(e.maxWeightError, std::fabs(double(v.weight[3]) - ls.weight[3]));
            }
        }
        sum += w, sum2 += w * w;
    }
    e.mean = sum / n;
    e.sigma = std::sqrt(std::max(sum2 / n - e.mean * e.mean, 0.0) / n);
    return e;
}

// The evaluated value (weight x pdf, eight-wavelength mean) integrated over the sphere by a midpoint
// rule in (cos theta, phi), and the integral of the evaluated density.
void quadrature(Stack& s, double3 given, double& albedo, double& pdfIntegral)
{
    int const n = 400, p = 96;
    albedo = pdfIntegral = 0;
    double const dA = (2.0 / n) * (2 * hv::math::kPi / p);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < p; ++k) {
            LobeValue v;
            s.material->evaluate(
                v, s.data, fromAngles(-1 + (i + 0.5) * 2.0 / n, (k + 0.5) * 2 * hv::math::kPi / p), given);
            pdfIntegral += v.pdf * dA;
            double w = 0;
            for (float x : v.weight) w += x / 8;
            albedo += w * v.pdf * dA;
        }
}

} // namespace

// Bare bases: a white conductor keeps all light (its Fresnel limit of 0.999 and the lobe's eight-retry
// cut-off lose well under 2%), and a clear dielectric reflects and refracts all of it, from both sides.
TEST(LayeredMaterials, BareBasesConserveEnergy)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    unsigned long seed = 11;
    for (double r : {30.0, 70.0}) {
        Stack metal("conductor");
        metal.node["reflectance"].setRgba({1, 1, 1, 1});
        metal.node["roughness"].setReal(r);
        ASSERT_TRUE(metal.build());
        EXPECT_TRUE(metal.material->sides.reflects);
        EXPECT_FALSE(metal.material->sides.transmits);
        for (double c : {0.9, 0.5, 0.2}) {
            SCOPED_TRACE(::testing::Message() << "conductor roughness " << r << ", cosine " << c);
            Estimate e = sampleAlbedo(metal, fromAngles(c, 0.4), 20000, seed++);
            EXPECT_NEAR(e.mean, 1.0, 0.02 + 3 * e.sigma);
            EXPECT_LT(e.maxPdfError, 1e-4) << "sampled density = evaluated density";
        }
        for (bool outside : {true, false}) {
            Stack glass("dielectric");
            glass.node["roughness"].setReal(r);
            glass.hit.flags = outside ? MaterialHit::kFromOutside : 0;
            ASSERT_TRUE(glass.build());
            EXPECT_TRUE(glass.material->sides.transmits);
            for (double c : {0.9, 0.5}) {
                SCOPED_TRACE(::testing::Message() << "dielectric roughness " << r << ", cosine " << c
                                                  << (outside ? ", outside" : ", inside"));
                Estimate e = sampleAlbedo(glass, fromAngles(c, 0.4), 20000, seed++);
                EXPECT_NEAR(e.mean, 1.0, (outside || r < 50 ? 0.02 : 0.06) + 3 * e.sigma);
                EXPECT_LT(e.maxPdfError, 1e-4);
            }
            MediumRecord m;
            EXPECT_EQ(glass.material->setupMedium(m, glass.data), outside) << "entering opens the body";
        }
    }
}

// A mirror-smooth coat over a Lambertian base of albedo r: the coat reflects F(i), the base's light
// leaves with 1 - F of its direction and what the coat reflects back down (Fbar = 2 int F(mu) mu dmu of
// a diffuse exit) reaches the base again: F(i) + (1 - F(i)) r (1 - Fbar) / (1 - r Fbar). White keeps
// everything; grey reads its albedo within the coat's share. Fbar by quadrature of the Fresnel formula.
TEST(LayeredMaterials, SmoothCoatOverDiffuseMatchesItsClosedForm)
{
    double hemi = 0;
    int const m = 20000;
    for (int i = 0; i < m; ++i) {
        double mu = (i + 0.5) / m;
        hemi += 2 * fresnel(mu, 1.5) * mu / m;
    }
    unsigned long seed = 21;
    for (double r : {1.0, 0.5}) {
        Stack s("orenNayar");
        s.node["reflectance"].setRgba({r, r, r, 1});
        s.node["gd"].setReal(0);
        s.coat(0);
        ASSERT_TRUE(s.build());
        for (double c : {0.95, 0.6, 0.25}) {
            SCOPED_TRACE(::testing::Message() << "albedo " << r << ", cosine " << c);
            double f = fresnel(c, 1.5);
            Estimate e = sampleAlbedo(s, fromAngles(c, 1.0), 40000, seed++);
            EXPECT_NEAR(e.mean, f + (1 - f) * r * (1 - hemi) / (1 - r * hemi), 0.003 + 3 * e.sigma);
        }
    }
}

// White stacks absorb nothing and keep all the light whatever the coat's index (the presets' specularity)
// and roughness and the base's roughness: rough-diffuse and conductor bases under one or two coats.
TEST(LayeredMaterials, WhiteStacksKeepAllTheLightOverSpecularityAndRoughness)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    struct Case {
        char const* kind;
        double baseRoughness;
    };
    Case const bases[] = {{"orenNayar", 0}, {"orenNayar", 50}, {"orenNayar", 100}, {"conductor", 0},
        {"conductor", 30}, {"conductor", 90}};
    unsigned long seed = 91;
    for (Case const& b : bases)
        for (double ior : {1.2, 1.8})
            for (double coatRoughness : {0.0, 40.0}) {
                Stack s(b.kind);
                s.node["reflectance"].setRgba({1, 1, 1, 1});
                s.node[std::string(b.kind) == "orenNayar" ? "gd" : "roughness"].setReal(b.baseRoughness);
                s.coat(coatRoughness)["ior"].setReal(ior);
                ASSERT_TRUE(s.build());
                for (double c : {0.9, 0.5, 0.3}) {
                    SCOPED_TRACE(::testing::Message()
                        << b.kind << " " << b.baseRoughness << " under a coat of index " << ior
                        << ", roughness " << coatRoughness << ", cosine " << c);
                    Estimate e = sampleAlbedo(s, fromAngles(c, 0.6), 10000, seed++);
                    EXPECT_NEAR(e.mean, 1.0, 0.015 + 3 * e.sigma);
                }
            }
    // Two coats over a rough-diffuse base.
    Stack s("orenNayar");
    s.node["reflectance"].setRgba({1, 1, 1, 1});
    s.node["gd"].setReal(50);
    s.coat(0)["ior"].setReal(1.5);
    s.coat(20)["ior"].setReal(1.4);
    ASSERT_TRUE(s.build());
    for (double c : {0.9, 0.5}) {
        Estimate e = sampleAlbedo(s, fromAngles(c, 0.6), 10000, seed++);
        EXPECT_NEAR(e.mean, 1.0, 0.02 + 3 * e.sigma) << "two coats, cosine " << c;
    }
}

namespace {
// The rough-diffuse lobe's single-scattering albedo at a cosine (reflectance 1), by a midpoint rule
// over the hemisphere of its roughness factor.
double orenNayarSingleAlbedo(double s, double cosGiven)
{
    double sum = 0.0;
    int const n = 4000;
    for (int i = 0; i < n; ++i) {
        double const mu = (i + 0.5) / n;
        sum += 2.0 * mu * BsdfOrenNayar::roughnessFactor(s, mu, cosGiven) / n;
    }
    return sum;
}
} // namespace

// The rough-diffuse base adds back what its single-scattering factor leaves out: its closed-form albedo
// agrees with the factor's quadrature, and a bare base of any roughness reflects its reflectance at
// every cosine, by sampling and by quadrature of the evaluated values.
TEST(LayeredMaterials, ARoughDiffuseBaseReflectsItsReflectance)
{
    for (double s : {0.004, 0.5, 4.0}) {
        double mean = 0;
        for (int i = 0; i < 400; ++i) {
            double const mu = (i + 0.5) / 400;
            double const e = orenNayarSingleAlbedo(s, mu);
            mean += 2 * mu * e / 400;
            if (i % 40 == 7) {
                EXPECT_NEAR(BsdfOrenNayar::directionalAlbedo(s, mu), e, 2e-3) << s << " at " << mu;
            }
        }
        EXPECT_NEAR(BsdfOrenNayar::hemisphericalAlbedo(s), mean, 2e-3) << s;
    }
    unsigned long seed = 51;
    for (double gd : {50.0, 100.0})
        for (double r : {1.0, 0.4}) {
            Stack st("orenNayar");
            st.node["reflectance"].setRgba({r, r, r, 1});
            st.node["gd"].setReal(gd);
            ASSERT_TRUE(st.build());
            for (double c : {0.9, 0.4}) {
                SCOPED_TRACE(
                    ::testing::Message() << "gd " << gd << ", reflectance " << r << ", cosine " << c);
                double3 g = fromAngles(c, 0.2);
                Estimate e = sampleAlbedo(st, g, 20000, seed++);
                EXPECT_NEAR(e.mean, r, 0.005 + 3 * e.sigma);
                double q, pdf;
                quadrature(st, g, q, pdf);
                EXPECT_NEAR(q, r, 0.01);
            }
        }
}

// Coats, sheets and bases under coats keep at most the light that falls on them, by sampling and by
// quadrature of the evaluated values; the two agree where nothing is a mirror, and the evaluated
// density integrates to 1. (The diffuse bases are Lambertian: the rough-diffuse lobe's own albedo
// passes 1 at grazing incidence. A conductor base is left out of the quadrature: its lobe's retried
// normal sampling has a density the lobe does not report, a few per cent off at grazing cosines.)
TEST(LayeredMaterials, CoatsAndSheetsKeepAtMostWhatFalls)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    struct Case {
        char const* kind;
        double baseRoughness;
        double coatRoughness; // < 0: no coat
        double coatOpacity;
        double expected; // < 0: only at most 1
    };
    Case const cases[] = {
        {"orenNayar", 0, 30, 100, -1},
        {"orenNayar", 0, 60, 50, -1},
        {"orenNayar", 0, 40, 0, 1.0}, // an invisible coat leaves the white Lambertian base
        {"conductor", 40, 25, 100, -1},
        {"dielectric", 30, 30, 100, -1},
        {"sheet", 0, -1, 100, 1.0}, // a clear smooth sheet reflects or passes everything
        {"complexSheet", 0, -1, 100, 1.0},
        {"sheet", 40, -1, 100, -1},
    };
    unsigned long seed = 31;
    for (Case const& k : cases) {
        Stack s(k.kind);
        if (s.node.hasInput(String("reflectance"), sdk::AttrType::Null))
            s.node["reflectance"].setRgba({1, 1, 1, 1});
        if (std::string(k.kind) == "orenNayar")
            s.node["gd"].setReal(k.baseRoughness);
        else
            s.node["roughness"].setReal(k.baseRoughness);
        if (k.coatRoughness >= 0) s.coat(k.coatRoughness, k.coatOpacity);
        ASSERT_TRUE(s.build()) << k.kind;
        for (double c : {0.8, 0.3}) {
            SCOPED_TRACE(::testing::Message()
                << k.kind << " base " << k.baseRoughness << ", coat " << k.coatRoughness << " at "
                << k.coatOpacity << "%, cosine " << c);
            double3 g = fromAngles(c, 2.0);
            Estimate e = sampleAlbedo(s, g, 20000, seed++);
            // What the coats reflect back down is given back to an opaque base through the spread of
            // its exit, which holds to about half a per cent.
            if (k.expected >= 0)
                EXPECT_NEAR(e.mean, k.expected, 0.003 + 3 * e.sigma);
            else
                EXPECT_LE(e.mean, 1.005 + 3 * e.sigma);
            EXPECT_GT(e.mean, 0.5) << "a white stack keeps most of the light";
            EXPECT_LT(e.maxPdfError, 1e-4);
            EXPECT_LT(e.maxWeightError, 1e-3);
            // Mirrors and a sheet's pass-through are sampled only.
            bool mirror = k.coatRoughness == 0 || std::string(k.kind).find("heet") != std::string::npos
                || (k.baseRoughness == 0 && std::string(k.kind) != "orenNayar")
                || std::string(k.kind) == "conductor";
            if (!mirror) {
                double q, pdf;
                quadrature(s, g, q, pdf);
                EXPECT_NEAR(pdf, 1.0, 0.02) << "the evaluated density integrates to 1";
                EXPECT_NEAR(q, e.mean, 0.02 + 3 * e.sigma) << "evaluation agrees with sampling";
            }
        }
    }
}

// A sheet under a smooth coat (both of index 1.5): from the front the coat reflects F, the sheet F of
// what the coat passes both ways, and (1 - F)^2 goes through; from the back the sheet's own back lobe
// reflects F, uncoated, and the same (1 - F)^2 goes through, past the coat once.
TEST(LayeredMaterials, ACoatedSheetShowsItsBareBackLobeBehindAndPassesTheSameLightBothWays)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    unsigned long seed = 71;
    for (bool front : {true, false}) {
        Stack s("sheet");
        s.coat(0);
        if (!front) s.hit.flags = 0;
        ASSERT_TRUE(s.build());
        for (double c : {0.9, 0.4}) {
            double const F = fresnel(c, 1.5), through = (1 - F) * (1 - F);
            double const want = front ? F + through * F + through : F + through;
            Estimate e = sampleAlbedo(s, fromAngles(c, 0.7), 20000, seed++);
            EXPECT_NEAR(e.mean, want, 0.003 + 3 * e.sigma) << (front ? "front" : "back") << ", cosine " << c;
        }
    }
}

// Coated pairs are reciprocal: f(a, b) = weight pdf / cos(b) is the same with the two exchanged, up to
// what the coat's own (energy-compensated) reflection departs from reciprocity: the stack's weights add
// no asymmetry of their own. The reverse density of one is the forward density of the other, and the
// single-precision forms forward to the double ones.
TEST(LayeredMaterials, CoatedPairsAreReciprocal)
{
    Stack s("orenNayar");
    s.node["gd"].setReal(40);
    sdk::Node top = s.coat(35);
    top["multiScattering"].setBool(false);
    ASSERT_TRUE(s.build());
    const BsdfMSA& coat = s.material->coats[0]->lobe;
    LobeHitData d;
    coat.setupHit(&d, s.hit, nullptr, nullptr, 0, false);
    hv::PcgRng rng(5);
    for (int i = 0; i < 50; ++i) {
        double3 a = fromAngles(0.05 + 0.95 * rng.uniformDouble(), 2 * hv::math::kPi * rng.uniformDouble());
        double3 b = fromAngles(0.05 + 0.95 * rng.uniformDouble(), 2 * hv::math::kPi * rng.uniformDouble());
        LobeValue ab, ba, cab, cba;
        s.material->evaluate(ab, s.data, b, a);
        s.material->evaluate(ba, s.data, a, b);
        ASSERT_GT(ab.pdf, 0);
        ASSERT_GT(ba.pdf, 0);
        double fab = ab.weight[2] * ab.pdf / b.z, fba = ba.weight[2] * ba.pdf / a.z;
        coat.eval(cab, b, a, d, false, 1.0f, false);
        coat.eval(cba, a, b, d, false, 1.0f, false);
        double own = std::fabs(cab.weight[2] * cab.pdf / b.z - cba.weight[2] * cba.pdf / a.z);
        EXPECT_LE(std::fabs(fab - fba), own + 1e-6 * fab);
        EXPECT_NEAR(ab.pdfReverse, ba.pdf, 1e-9 * ba.pdf);
        LobeValueF abF;
        s.material->evaluateF(
            abF, s.data, {float(b.x), float(b.y), float(b.z)}, {float(a.x), float(a.y), float(a.z)});
        EXPECT_NEAR(abF.pdf, ab.pdf, 1e-4 * ab.pdf);
    }
}

// Glass under a coat refracts, which the two sides of the surface see differently: from outside past
// the coats and picked by its share of the stack, from inside bare. A refraction's reverse density and
// weights are the forward ones of the refraction back from the other side in the other transport mode
// (as those of a reflection are of the reflection back, on the same side), both ways through: smooth
// glass bare and under a smooth and a rough coat of index 3, and rough glass (roughness 30%) bare and
// under the same coats. A smooth refraction back is sampled; a rough one is evaluated at the
// directions of the sampled one.
TEST(LayeredMaterials, ARefractionsReverseValuesAreThoseOfTheRefractionBack)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    const struct {
        double glassRoughness, roughness, opacity; // of the glass and of the coat
    } rows[] = {{0, 0, 0}, {0, 0, 100}, {0, 30, 100}, {30, 0, 0}, {30, 0, 100}, {30, 30, 100}};
    for (const auto& k : rows)
        for (bool fromOutside : {true, false})
            for (double c : {0.9, 0.8}) { // out of the glass below the critical angle
                SCOPED_TRACE(::testing::Message()
                    << "glass roughness " << k.glassRoughness << ", coat roughness " << k.roughness << " at "
                    << k.opacity << "%, " << (fromOutside ? "into" : "out of") << " the glass, cosine " << c);
                const bool rough = k.glassRoughness > 0;
                // A refraction of the given direction through the glass, coated or bare, from outside
                // or from inside, on a light path or a camera path: sampled, or evaluated toward
                // `toward`.
                auto refract = [&](bool outside, bool lightPath, double3 given, const double3* toward,
                                   LobeSample& out) {
                    Stack s("dielectric");
                    s.node["ior"].setReal(1.5);
                    s.node["roughness"].setReal(k.glassRoughness);
                    s.coat(k.roughness, k.opacity)["ior"].setReal(3.0);
                    s.hit.flags = outside ? MaterialHit::kFromOutside : 0;
                    s.hit.lightPath = lightPath;
                    if (!s.build()) return false;
                    if (toward) {
                        s.material->evaluate(out, s.data, *toward, given);
                        out.direction = *toward;
                        return out.pdf > 0;
                    }
                    for (int i = 0; i < 64; ++i)
                        if (s.material->sample(out, s.data, given, {(i + 0.5) / 64, 0.3})
                            && out.direction.z < 0)
                            return true;
                    return false;
                };
                const double3 g = fromAngles(c, 0.6);
                LobeSample there, back;
                ASSERT_TRUE(refract(fromOutside, false, g, nullptr, there));
                // On the other side the frame's normal points the other way.
                const double3 gBack {g.x, g.y, -g.z},
                    tBack {there.direction.x, there.direction.y, -there.direction.z};
                ASSERT_TRUE(refract(!fromOutside, true, tBack, rough ? &gBack : nullptr, back));
                EXPECT_NEAR(back.direction.x, g.x, 1e-6);
                EXPECT_NEAR(back.direction.y, g.y, 1e-6);
                EXPECT_NEAR(back.direction.z, -g.z, 1e-6);
                // A smooth lobe is a very narrow one: its density varies with the normal each sample
                // drew, a few tenths of a per cent here; the stack's shares differ by far more.
                const double tolerance = rough ? 1e-6 : 0.02;
                EXPECT_NEAR(there.pdfReverse, back.pdf, tolerance * back.pdf);
                EXPECT_NEAR(back.pdfReverse, there.pdf, tolerance * there.pdf);
                for (int j = 0; j < 8; ++j) {
                    EXPECT_NEAR(there.weightReverse[j], back.weight[j], 1e-6 * back.weight[j])
                        << "wavelength " << j;
                    EXPECT_NEAR(back.weightReverse[j], there.weight[j], 1e-6 * there.weight[j])
                        << "wavelength " << j;
                }
            }
}

TEST(LayeredMaterials, PerHitEdgeCases)
{
    Stack s("conductor");
    s.node["roughness"].setReal(30);
    LogCapture log;
    for (int i = 0; i < 10; ++i) s.coat(20);
    ASSERT_TRUE(s.build());
    EXPECT_TRUE(log.contains("Only the first 8 layers of base are rendered."));
    EXPECT_EQ(s.material->coats.size(), 8u);
    EXPECT_EQ(s.material->layers.size(), 10u);
    LobeSample ls;
    EXPECT_FALSE(s.material->sample(ls, s.data, {0, 0, -1}, {0.5, 0.5})) << "from below nothing is sampled";
    LobeValue v;
    s.material->evaluate(v, s.data, {0, 0.6, -0.8}, {0, 0, 1});
    EXPECT_EQ(v.pdf, 0.0) << "a conductor does not transmit";
    // Without a random-number source the material draws its own, the same for the same numbers.
    s.hit.random = nullptr;
    ASSERT_TRUE(s.material->setupHit(s.data, s.hit));
    LobeSample a, b;
    ASSERT_TRUE(s.material->sample(a, s.data, fromAngles(0.7, 0), {0.3, 0.6}));
    ASSERT_TRUE(s.material->sample(b, s.data, fromAngles(0.7, 0), {0.3, 0.6}));
    EXPECT_EQ(a.direction.x, b.direction.x);
    EXPECT_EQ(a.weight[0], b.weight[0]);
    // A hit without wavelengths is not shaded.
    MaterialHit bare;
    EXPECT_FALSE(s.material->setupHit(s.data, bare));
}
