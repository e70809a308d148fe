// Glass under a smooth coat as camera paths and light paths see it: a slab of it walked through in both
// transport modes passes and reflects the same light at every incident angle, bare glass the light of
// Fresnel's equations summed over the slab's internal reflections; at one surface the two modes draw
// the same directions and densities, a refraction's weights differ by the squared index ratio in the
// light-path weights alone and a reflection's not at all, and beyond the critical angle the interior
// mirrors all the light in both modes. A rough stack's sampled weights and densities are those it
// evaluates, in each mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "tests/didod_core/LobeWavelengths.h"
#include "didod/core/materials/MaterialLayer.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/math/Constants.h"
#include "hv_core/random/PcgRng.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

constexpr int kWavelength = 3;

// Unpolarised Fresnel reflectance at cosine c from index 1 into eta.
double fresnel(double c, double eta)
{
    const double sinT2 = (1 - c * c) / (eta * eta);
    const double cosT = std::sqrt(1 - sinT2);
    const double rs = (c - eta * cosT) / (c + eta * cosT), rp = (eta * c - cosT) / (eta * c + cosT);
    return 0.5 * (rs * rs + rp * rp);
}

double3 at(double cosine) { return {std::sqrt(1 - cosine * cosine), 0, cosine}; }

// A dielectric of index glassIor (and roughness) under one coat of index coatIor, with a hit block.
struct CoatedGlass {
    sdk::Scene scene;
    std::unique_ptr<MaterialStd> material;
    WavelengthSet ws = lobeTestWavelengths();
    PcgRandomManager source {9};
    MaterialHit hit;
    void* data = nullptr;

    CoatedGlass(double coatIor, double opacity, double glassIor, double roughness = 0)
    {
        EXPECT_TRUE(scene.loadDefs(String("")));
        sdk::Node glass = scene.createNode(String("dielectric"), String("glass"), String());
        glass["ior"].setReal(glassIor);
        glass["roughness"].setReal(roughness);
        sdk::Node coat = scene.createNode(String("layer"), String("coat"), String());
        coat["ior"].setReal(coatIor);
        coat["roughness"].setReal(roughness);
        coat["surfaceOpacity"].setReal(opacity);
        if (!glass.hasInput(String("layer"), sdk::AttrType::Null))
            glass.createInput(String("layer"), sdk::AttrType::Node);
        EXPECT_TRUE(glass["layer"].setNode(coat));
        material = std::make_unique<MaterialStd>();
        EXPECT_TRUE(material->readParams(glass));
        data = std::aligned_alloc(32, size_t((material->hitDataSize() + 31) / 32 * 32 + 32));
    }
    ~CoatedGlass() { std::free(data); }
    CoatedGlass(const CoatedGlass&) = delete;
    CoatedGlass& operator=(const CoatedGlass&) = delete;

    // Without the hit's source a sample draws its further numbers from its own two (so that a sample
    // made again with the same numbers is the same sample).
    bool setup(bool fromOutside, bool lightPath, bool ownNumbers = false)
    {
        hit = MaterialHit();
        hit.wavelengthSet = &ws;
        hit.random = ownNumbers ? nullptr : &source;
        hit.wavelengthIndex = kWavelength;
        hit.lightPath = lightPath;
        hit.flags = fromOutside ? MaterialHit::kFromOutside : 0;
        return material->setupHit(data, hit);
    }
};

// What a slab of the material (both faces coated, outward normals) passes and reflects of light
// that meets it from outside at a cosine, walked surface by surface in one transport mode. Every
// path is kept with its weight, zero where it ended inside (the depth limit), so that the walks of
// the two modes, drawn from the same numbers, pair up path by path.
struct SlabPaths {
    std::vector<double> passed, reflected;
};

SlabPaths walkSlab(CoatedGlass& g, bool lightPath, double cosine, int n, unsigned long seed)
{
    hv::PcgRng rng(seed);
    SlabPaths out;
    for (int i = 0; i < n; ++i) {
        double3 travel = at(cosine);
        travel.z = -travel.z;
        bool inside = false;
        double weight = 1, passed = 0, reflected = 0;
        for (int depth = 0; depth < 48 && weight > 0; ++depth) {
            if (!g.setup(!inside, lightPath)) break;
            // The frame's normal faces the ray at either face (the two faces are mirror images).
            const double flip = travel.z < 0 ? 1 : -1;
            const double3 given {-travel.x, -travel.y, -travel.z * flip};
            LobeSample s;
            const double u0 = rng.uniformDouble(), u1 = rng.uniformDouble();
            if (!g.material->sample(s, g.data, given, {u0, u1})) break;
            weight *= s.weight[kWavelength];
            if (s.direction.z < 0) inside = !inside;
            travel = {s.direction.x, s.direction.y, s.direction.z * flip};
            if (!inside) {
                (travel.z < 0 ? passed : reflected) = weight;
                break;
            }
        }
        out.passed.push_back(passed);
        out.reflected.push_back(reflected);
    }
    return out;
}

struct Mean {
    double mean = 0, se = 0;
};

Mean meanOf(const std::vector<double>& a, const std::vector<double>* minus = nullptr)
{
    double s = 0, s2 = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double x = minus ? a[i] - (*minus)[i] : a[i];
        s += x, s2 += x * x;
    }
    const double n = double(a.size()), m = s / n;
    return {m, std::sqrt(std::max(s2 / n - m * m, 0.0) / n)};
}

} // namespace

TEST(CoatedGlassTransport, ASlabPassesAndReflectsTheSameLightOnCameraAndLightPaths)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    unsigned long seed = 31;
    for (double glassIor : {1.5, 3.0})
        for (double opacity : {0.0, 100.0}) {
            CoatedGlass g(3.0, opacity, glassIor);
            for (double c : {0.95, 0.6, 0.25}) {
                SCOPED_TRACE(::testing::Message()
                    << "coat 3 at " << opacity << "% over glass " << glassIor << ", cosine " << c);
                const SlabPaths camera = walkSlab(g, false, c, 20000, seed);
                const SlabPaths light = walkSlab(g, true, c, 20000, seed++);
                for (bool pass : {true, false}) {
                    const auto& a = pass ? camera.passed : camera.reflected;
                    const auto& b = pass ? light.passed : light.reflected;
                    const Mean d = meanOf(a, &b), m = meanOf(a);
                    EXPECT_NEAR(d.mean, 0.0, 4 * d.se + 1e-6 * m.mean) << (pass ? "passed" : "reflected");
                    if (opacity > 0) continue;
                    // Bare glass: incoherent internal reflections between two faces of reflectance F.
                    const double F = fresnel(c, glassIor);
                    const double expected = pass ? (1 - F) / (1 + F) : 2 * F / (1 + F);
                    EXPECT_NEAR(m.mean, expected, 4 * m.se + 1e-3) << (pass ? "passed" : "reflected");
                }
            }
        }
}

// One surface of smooth coat 3 over smooth glass of index 1.5 and 3, from outside and from inside
// (below and beyond the critical angle), sampled with the same numbers in both modes.
TEST(CoatedGlassTransport, OneSurfaceDiffersBetweenTheModesByTheIndexRatioOfARefraction)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    for (double glassIor : {1.5, 3.0}) {
        CoatedGlass g(3.0, 100.0, glassIor);
        const double critical = std::sqrt(1 - 1 / (glassIor * glassIor));
        for (bool outside : {true, false})
            for (double c : {0.97, 0.5 * (1 + critical), 0.6 * critical, 0.1}) {
                SCOPED_TRACE(::testing::Message()
                    << "glass " << glassIor << (outside ? " outside" : " inside") << ", cosine " << c);
                const bool total = !outside && c < critical;
                int refracted = 0, mirrored = 0;
                for (int k = 0; k < 64; ++k) {
                    const double2 u {(k + 0.5) / 64, 0.37};
                    LobeSample cam, lit;
                    ASSERT_TRUE(g.setup(outside, false, true));
                    const bool a = g.material->sample(cam, g.data, at(c), u);
                    ASSERT_TRUE(g.setup(outside, true, true));
                    const bool b = g.material->sample(lit, g.data, at(c), u);
                    ASSERT_EQ(a, b);
                    if (!a) continue;
                    EXPECT_NEAR(cam.direction.z, lit.direction.z, 1e-12);
                    EXPECT_NEAR(cam.pdf, lit.pdf, 1e-9 * cam.pdf);
                    EXPECT_NEAR(cam.pdfReverse, lit.pdfReverse, 1e-9 * cam.pdfReverse);
                    // Light paths carry (eta_given / eta_new)^2 in their forward weight, camera paths
                    // its inverse in the reverse one.
                    double ratio = 1;
                    if (cam.direction.z < 0) {
                        ++refracted;
                        ratio = outside ? 1 / glassIor : glassIor;
                        ratio *= ratio;
                    } else {
                        ++mirrored;
                        // A surface seen from inside is the bare glass: a mirror there keeps what
                        // Fresnel leaves it, all of it beyond the critical angle.
                        if (total) {
                            EXPECT_NEAR(cam.weight[kWavelength], 1.0, 1e-6);
                        }
                        EXPECT_NEAR(cam.direction.z, c, 1e-4); // a smooth lobe is a very narrow one
                    }
                    EXPECT_NEAR(lit.weight[kWavelength], ratio * cam.weight[kWavelength],
                        1e-5 * lit.weight[kWavelength]);
                    EXPECT_NEAR(cam.weightReverse[kWavelength], lit.weightReverse[kWavelength] / ratio,
                        1e-5 * cam.weightReverse[kWavelength]);
                }
                EXPECT_GT(mirrored, 0);
                if (total) {
                    EXPECT_EQ(refracted, 0);
                } else {
                    EXPECT_GT(refracted, 0);
                }
            }
    }
}

// Rough coat over rough glass of index 3 (and 1.5): in each mode and from each side, what a sample
// answers is what the stack evaluates for its pair, and a reflection pair evaluated the other way round
// in the other mode is the same (f_light(a, b) = f_camera(b, a)). A refraction's two modes are those of
// the refraction back from the surface's other side (LayeredMaterials.ARefractionsReverseValuesAreThose
// OfTheRefractionBack).
TEST(CoatedGlassTransport, RoughStacksSampleWhatTheyEvaluateInBothModes)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    for (double glassIor : {1.5, 3.0}) {
        CoatedGlass g(3.0, 100.0, glassIor, 30.0);
        hv::PcgRng rng(17);
        for (bool outside : {true, false})
            for (bool light : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                    << "glass " << glassIor << (outside ? " outside" : " inside")
                    << (light ? ", light path" : ", camera path"));
                int compared = 0;
                for (int k = 0; k < 400; ++k) {
                    const double c = 0.1 + 0.9 * rng.uniformDouble();
                    const double3 given = at(c);
                    LobeSample s;
                    ASSERT_TRUE(g.setup(outside, light));
                    if (!g.material->sample(s, g.data, given, {rng.uniformDouble(), rng.uniformDouble()}))
                        continue;
                    if (!(s.pdf > 1e-3) || s.smoothness < 0) continue;
                    LobeValue v;
                    g.material->evaluate(v, g.data, s.direction, given);
                    ASSERT_GT(v.pdf, 0);
                    EXPECT_NEAR(v.pdf, s.pdf, 1e-4 * s.pdf);
                    EXPECT_NEAR(
                        v.weight[kWavelength], s.weight[kWavelength], 1e-4 * s.weight[kWavelength] + 1e-6);
                    // A reflection's pair the other way round in the other mode: the adjoint is the
                    // radiance form transposed.
                    // (Not at grazing exits, where f = weight x pdf / cosine divides by almost 0.)
                    if (s.direction.z > 0.01) {
                        LobeValue back;
                        ASSERT_TRUE(g.setup(outside, !light));
                        g.material->evaluate(back, g.data, given, s.direction);
                        const double f = v.weight[kWavelength] * v.pdf / s.direction.z;
                        const double fBack = back.weight[kWavelength] * back.pdf / given.z;
                        EXPECT_NEAR(fBack, f, 1e-4 * f + 1e-6);
                    }
                    ++compared;
                }
                EXPECT_GT(compared, 100);
            }
    }
}
