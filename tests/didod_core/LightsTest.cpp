// Emitters against analytic power and irradiance, their sampling densities (chi-square against
// the stated density), the spread and cone limits, the sun, the colour dome, the image dome's
// importance sampling and the directional-light record and light shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <OpenImageIO/imagebufalgo.h>

#include "tests/didod_core/SamplingStats.h"
#include "didod/core/lights/EmitterArea.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/lights/Ibl.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/texture/TextureImage.h"
#include "didod_sdk/api/Handles.h"
#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;
using hv::String;

namespace {

hv::didod_sdk::Scene coreScene()
{
    hv::didod_sdk::Scene scene;
    EXPECT_TRUE(scene.loadDefs(String("")));
    return scene;
}

struct Uniform {
    std::mt19937_64 rng;
    std::uniform_real_distribution<double> d {0.0, 1.0};
    explicit Uniform(uint64_t seed) : rng(seed) { }
    double operator()() { return d(rng); }
};

// Chi-square of sampled emission directions against the emitter's stated density over a
// (cos theta, phi) grid; the expected cell masses come from a midpoint quadrature of
// emissionPdf. Also checks that each sample's pdf is emissionPdf of its direction.
double emissionChiSquare(
    const Emitter& e, int count, uint64_t seed, double zmin = -1, int nc = 40, int np = 16)
{
    std::vector<double> counts(size_t(nc * np), 0), probs(size_t(nc * np), 0);
    const double dz = (1 - zmin) / nc;
    for (int i = 0; i < nc; ++i)
        for (int k = 0; k < np; ++k) {
            double sum = 0;
            for (int a = 0; a < 16; ++a)
                for (int b = 0; b < 4; ++b) {
                    double z = zmin + (i + (a + 0.5) / 16) * dz,
                           phi = (k + (b + 0.5) / 4) * 2 * hv::math::kPi / np;
                    double s = std::sqrt(1 - z * z);
                    sum += e.emissionPdf({s * std::cos(phi), s * std::sin(phi), z});
                }
            probs[size_t(i * np + k)] = sum / 64 * dz * (2 * hv::math::kPi / np);
        }
    Uniform u(seed);
    for (int n = 0; n < count; ++n) {
        EmissionSample s;
        if (!e.sampleEmission(s, {u(), u()}, nullptr)) continue;
        EXPECT_NEAR(s.pdf, e.emissionPdf(s.direction), 1e-9 * s.pdf);
        double phi = std::atan2(s.direction.y, s.direction.x);
        if (phi < 0) phi += 2 * hv::math::kPi;
        int i = std::clamp(int((s.direction.z - zmin) / dz), 0, nc - 1),
            k = std::min(int(phi / (2 * hv::math::kPi) * np), np - 1);
        counts[size_t(i * np + k)] += 1;
    }
    // The quadrature is not exact where a density edge crosses a cell: merge cells below 5
    // expected samples so the test is of the distribution, not of the edge.
    std::vector<double> c2, p2;
    double cAcc = 0, pAcc = 0, total = 0;
    for (double p : probs) total += p;
    EXPECT_NEAR(total, 1.0, 1e-3);
    for (size_t i = 0; i < probs.size(); ++i) {
        cAcc += counts[i], pAcc += probs[i] / total;
        if (pAcc * count >= 5) {
            c2.push_back(cAcc), p2.push_back(pAcc);
            cAcc = pAcc = 0;
        }
    }
    if (pAcc > 0 || cAcc > 0) {
        if (p2.empty()) {
            c2.push_back(0), p2.push_back(0);
        }
        c2.back() += cAcc, p2.back() += pAcc;
    }
    return sampling_stats::chiSquareP(c2, p2);
}

// Monte-Carlo power of a point-like emitter: the mean of intensity / pdf.
double pointPower(const Emitter& e, int count, uint64_t seed, double& stdError)
{
    Uniform u(seed);
    double sum = 0, sum2 = 0;
    for (int n = 0; n < count; ++n) {
        EmissionSample s;
        double x = e.sampleEmission(s, {u(), u()}, nullptr) ? s.values[0] / s.pdf : 0;
        sum += x, sum2 += x * x;
    }
    double mean = sum / count;
    stdError = std::sqrt(std::max(sum2 / count - mean * mean, 0.0) / count);
    return mean;
}

// Luminance (normalised, Y = cd m^-2 / 683) of what an emitter gives the wavelength sets: the mean
// over the shared sample table of sum y-bar_k x value_k. The table's rows are the CIE 1964 y-bar times
// the stratum width and the norm, so this is the photometric integral the film takes of a spectrum.
struct SetLuminance {
    SpectralConversion conversion {2};
    SpectralConversion::VectorizedData table;
    SetLuminance() { SpectralConversion::VectorizedData::build(table, conversion.colorMatching, 0); }
    template <class F>
    double operator()(F&& fill) const
    {
        double sum = 0;
        for (auto const& s : table.samples) {
            float v[8];
            fill(v, &s);
            for (int k = 0; k < 8; ++k) sum += double(s.colorMatchingY[k]) * v[k];
        }
        return sum / double(table.samples.size);
    }
};

} // namespace

TEST(Lights, AreaEmitterPowerMatchesItsUnits)
{
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node node = sdk.createNode(String("emitter"), String("e"), String());
    ASSERT_FALSE(node.isNullHandle());
    struct Row {
        const char* unit;
        double energy, spread, area;
        double expected; // radiometric power
    };
    const double cos45 = std::cos(hv::math::kPi / 4);
    for (Row r :
        {Row {"lumen", 683, 180, 2, 1.0}, Row {"watt", 5, 180, 0.5, 5},
            Row {"lumen", 100, 90, 3, 100 / 683.0}, Row {"lux", 683, 180, 4, 4.0},
            Row {"lux", 683, 30, 1, 1.0}, Row {"nit", 683, 90, 2, 2 * hv::math::kPi * (1 - cos45 * cos45)}}) {
        node["unit"].setString(String(r.unit));
        node["energy"].setReal(r.energy);
        node["spread"].setReal(r.spread);
        EmitterArea e(node);
        e.setEmittingArea(r.area);
        // Monte-Carlo power: area x the mean of L cos / pdf over sampled directions.
        Uniform u(3);
        double sum = 0;
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            EmissionSample s;
            ASSERT_TRUE(e.sampleEmission(s, {u(), u()}, nullptr));
            sum += s.values[0] * s.direction.z / s.pdf;
        }
        // L cos / pdf is constant for this sampler, so the estimate is exact to the float radiance.
        EXPECT_NEAR(sum / n * r.area, r.expected, 1e-6 * r.expected) << r.unit << " " << r.spread;
        EXPECT_NEAR(e.power(), r.expected, 1e-9 * r.expected) << r.unit;
        EXPECT_GT(emissionChiSquare(e, 100000, 5, e.cosSpread), 1e-3) << r.unit << " " << r.spread;
        // Nothing outside the spread, exactly.
        const double half = r.spread / 2 * hv::math::kPi / 180;
        double3 outside {std::sin(half + 1e-6), 0, std::cos(half + 1e-6)};
        if (r.spread < 180) {
            EXPECT_EQ(e.importanceAt(outside), 0.0);
            EXPECT_EQ(e.emissionPdf(outside), 0.0);
            EXPECT_FALSE(e.emitsToward(outside));
        }
        EXPECT_EQ(e.importanceAt({0, 0, -1}), 0.0);
        EXPECT_TRUE(e.emitsToward({0, 0, 1}));
        EXPECT_FLOAT_EQ(e.emissionRoughness(), float(std::min(1 - r.spread / 180, 0.994)));
    }
}

TEST(Lights, PointAndConePowerAndDensities)
{
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node point = sdk.createNode(String("pointLight"), String("p"), String());
    hv::didod_sdk::Node spot = sdk.createNode(String("spotLight"), String("s"), String());
    ASSERT_FALSE(point.isNullHandle());
    ASSERT_FALSE(spot.isNullHandle());
    struct Row {
        const char* unit;
        double intensity, multiplier;
        double expected; // radiometric power of the point; the cone's for lumen and watt
    };
    for (Row r :
        {Row {"lumen", 683, 2, 2}, Row {"watt", 3, 1, 3}, Row {"candela", 683, 1, 4 * hv::math::kPi}}) {
        point["unit"].setString(String(r.unit));
        point["intensity"].setReal(r.intensity);
        point["multiplier"].setReal(r.multiplier);
        EmitterPoint p(point);
        double err;
        EXPECT_NEAR(pointPower(p, 2000, 1, err), r.expected, 1e-6 * r.expected) << r.unit;
        EXPECT_NEAR(p.power(), r.expected, 1e-9 * r.expected);
        EXPECT_GT(emissionChiSquare(p, 50000, 2), 1e-3);
    }
    struct Cone {
        double angle, softness;
    };
    for (Cone c : {Cone {60, 0}, Cone {90, 20}, Cone {40, 20}, Cone {170, 100}}) {
        spot["unit"].setString(String("lumen"));
        spot["intensity"].setReal(683);
        spot["multiplier"].setReal(1);
        spot["coneAngle"].setReal(c.angle);
        spot["softness"].setReal(c.softness);
        EmitterCone e(spot);
        double err;
        double mc = pointPower(e, 200000, 9, err);
        // Fixed seed; the tolerance is five standard errors of the estimate.
        EXPECT_NEAR(mc, 1.0, 5 * err + 1e-6) << c.angle << " " << c.softness;
        EXPECT_NEAR(e.power(), 1.0, 1e-12);
        EXPECT_GT(emissionChiSquare(e, 200000, 4, e.cosOuter, 80, 8), 1e-3) << c.angle << " " << c.softness;
        double half = c.angle / 2 * hv::math::kPi / 180;
        EXPECT_EQ(e.importanceAt({std::sin(half + 1e-7), 0, std::cos(half + 1e-7)}), 0.0);
        EXPECT_EQ(e.importanceAt({0, 0, 1}), 1.0);
        EXPECT_FALSE(e.emitsToward({0, 0, -1}));
    }
}

// Emitters that say their emission reads only the cosine to the normal give the same bits for every
// direction of that cosine; the others say nothing of the kind.
TEST(Lights, EmissionAboutTheNormalDependsOnTheCosineAlone)
{
    EmitterArea hemisphere;
    EmitterArea narrow;
    narrow.cosSpread = 0.5;
    EmitterCone disk;
    disk.setCone(70, 20);
    disk.setShapeArea(2.0);
    EmitterCone spot;
    spot.setCone(50, 10);
    EmitterPoint point;
    Emitter const* const about[] = {&hemisphere, &narrow, &disk, &spot, &point};
    for (Emitter const* e : about) {
        ASSERT_TRUE(e->emissionAboutNormal);
        for (double z : {-0.4, 0.0, 0.3, 0.5, 0.52, 0.8, 0.9, 0.95, 1.0}) {
            float onAxis[8];
            e->emittedRadiance(onAxis, double3 {0.0, 0.0, z}, nullptr);
            if (z == 1.0) {
                EXPECT_GT(onAxis[0], 0.0f) << "emits along its normal";
            }
            double const s = std::sqrt(std::max(0.0, 1.0 - z * z));
            for (double phi : {0.3, 2.0, 4.5}) {
                float off[8];
                e->emittedRadiance(off, double3 {s * std::cos(phi), s * std::sin(phi), z}, nullptr);
                for (int k = 0; k < 8; ++k) EXPECT_EQ(off[k], onAxis[k]) << z << " " << phi;
            }
        }
    }
    EXPECT_FALSE(EmitterDirectional().emissionAboutNormal);
    EXPECT_FALSE(Emitter().emissionAboutNormal);
}

TEST(Lights, DirectionalIrradianceAndTheSun)
{
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node node = sdk.createNode(String("directionalLight"), String("d"), String());
    ASSERT_FALSE(node.isNullHandle());
    for (double size : {0.5, 10.0, 120.0, 500.0, 0.0}) {
        node["size"].setReal(size);
        node["intensity"].setReal(683);
        node["multiplier"].setReal(3);
        EmitterDirectional e(node);
        EXPECT_FALSE(e.fixedPlacement());
        EXPECT_FALSE(e.isSun());
        double expectSize = std::clamp(size, 1e-4, 120.0) * hv::math::kPi / 180;
        EXPECT_NEAR(e.angularSize(), expectSize, 1e-15);
        // Irradiance at normal incidence: the mean of L cos / pdf over the cone.
        Uniform u(13);
        double sum = 0;
        const int n = 50000;
        for (int i = 0; i < n; ++i) {
            EmissionSample s;
            ASSERT_TRUE(e.sampleEmission(s, {u(), u()}, nullptr));
            EXPECT_GT(e.importanceAt(s.direction), 0.0);
            sum += s.values[0] * s.direction.z / s.pdf;
        }
        // L cos / pdf = cos x const: within 1 - cos(half) of the stated value, plus noise.
        double half = expectSize / 2;
        EXPECT_NEAR(sum / n, 3.0, 3.0 * (1 - std::cos(half)) + 0.01) << size;
        EXPECT_NEAR(e.power(), 3.0, 1e-9);
        EXPECT_EQ(e.importanceAt({std::sin(half * 1.001), 0, std::cos(half * 1.001)}), 0.0);
    }
    // The sun at the zenith: 5778 K through a clear atmosphere, about 100 klx, warm white.
    float3 rgb;
    double lux;
    sunLight(hv::math::kPi / 2, rgb, lux);
    EXPECT_GT(lux, 80000);
    EXPECT_LT(lux, 130000);
    // Its colour is of unit luminance as the wavelength sets see it (and so within the fitted
    // primaries' rounding of Rec. 709's weights).
    if (spectralBasisTable().loaded) {
        EXPECT_NEAR(
            SetLuminance()([&](float* v, auto const* set) { illuminantValues(v, rgb, set); }), 1.0, 3e-4);
    }
    EXPECT_NEAR(rgbLuminance(rgb), 1.0, 1e-4);
    EXPECT_GE(rgb.x, rgb.z);
    double lowLux;
    float3 low;
    sunLight(5 * hv::math::kPi / 180, low, lowLux);
    EXPECT_LT(lowLux, lux / 2);
    EXPECT_GT(low.x / low.z, rgb.x / rgb.z) << "a low sun is redder";
    sunLight(-10 * hv::math::kPi / 180, low, lowLux);
    EXPECT_EQ(lowLux, 0.0);

    EmitterDirectional none;
    EXPECT_FALSE(none.fixedPlacement());
    EXPECT_TRUE(none.sunNode.isNullHandle());
    EXPECT_EQ(none.environment, nullptr);
}

// Every unit against its photometric definition at 683 lm/W, whatever the hue: luminance L (nit);
// a Lambertian exitance M or flux Phi over area A: L = M / pi = Phi / (pi A); intensity I (candela)
// = Phi / (4 pi) for a point; illuminance E = L pi sin^2(a / 2) for a cone of directions of angle a;
// the normalised unit: L = 683 x the amount. The colour sets the hue only.
TEST(Lights, IlluminantValuesAreTheRowSumsWithinFloatRounding)
{
    // Against the rows' sum r R + g G + b B made here in long double, cut at 0, times the scale over
    // the rows' white luminance, at every record of the standard table (a picture's colour may have a
    // negative channel, whose sums below 0 are cut).
    SpectralConversion::VectorizedData const* table = SpectralConversion::VectorizedData::standard();
    ASSERT_NE(table, nullptr);
    double3 const y = illuminantRowLuminance();
    long double const norm = 1.0L / (y.x + y.y + y.z);
    float3 const colours[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.9f, 0.6f, 0.3f},
        {0.02f, 1.0f, 3.0f}, {0.2f, -0.5f, 0.1f}};
    int cut = 0;
    for (float3 const c : colours)
        for (double scale : {1.0, 392.6990816987241, 1e-3}) {
            float out[8];
            illuminantValues(out, c, nullptr, scale);
            for (float v : out) EXPECT_FLOAT_EQ(v, float(rgbLuminance(c) * scale));
            for (auto const& set : table->samples) {
                illuminantValues(out, c, &set, scale);
                for (int j = 0; j < 8; ++j) {
                    long double const r = c.x * (long double)set.illuminantR[j];
                    long double const g = c.y * (long double)set.illuminantG[j];
                    long double const b = c.z * (long double)set.illuminantB[j];
                    long double const k = scale * norm;
                    long double const ref = std::max(r + g + b, 0.0L) * k;
                    if (ref == 0.0L) {
                        ++cut;
                        ASSERT_EQ(out[j], 0.0f) << c.x << " " << c.y << " " << c.z;
                        continue;
                    }
                    long double const bound = 4e-7L * (std::fabs(r) + std::fabs(g) + std::fabs(b)) * k;
                    ASSERT_NEAR(double(out[j]), double(ref), double(bound))
                        << c.x << " " << c.y << " " << c.z;
                }
            }
        }
    EXPECT_GT(cut, 0) << "the negative channel's sums fall below 0 somewhere";
}

TEST(Lights, EmittersShowThePhotometricAmountOfTheirUnitsThroughTheSampleTable)
{
    if (!spectralBasisTable().loaded) GTEST_SKIP() << "colour tables are not embedded in this build";
    SetLuminance const luminance;
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node area = sdk.createNode(String("emitter"), String("e"), String());
    hv::didod_sdk::Node point = sdk.createNode(String("pointLight"), String("p"), String());
    hv::didod_sdk::Node directional = sdk.createNode(String("directionalLight"), String("d"), String());
    ASSERT_FALSE(area.isNullHandle() || point.isNullHandle() || directional.isNullHandle());
    enum Kind { Area, Point, Directional };
    struct Row {
        Kind kind;
        const char* unit;
        double amount, area;
        hv::math::Rgbad colour;
        double expected; // nit (area), candela (point), lux (directional)
    };
    const hv::math::Rgbad white {1, 1, 1, 1}, red {1, 0, 0, 1}, teal {0.1, 0.6, 0.9, 1},
        warm {0.9, 0.5, 0.1, 1};
    const double half = 0.25 * hv::math::kPi / 180; // the directional light's 0.5 degrees
    for (Row r : {Row {Area, "nit", 1000, 1, white, 1000}, Row {Area, "nit", 1000, 2, red, 1000},
             Row {Area, "nit", 250, 1, teal, 250}, Row {Area, "lux", 683, 3, white, 683 / hv::math::kPi},
             Row {Area, "lumen", 2000, 2, warm, 2000 / (hv::math::kPi * 2)},
             Row {Area, "watt", 1, 1, white, 683 / hv::math::kPi},
             Row {Area, "source", 2, 1, teal, 2 * 683.0}, Row {Point, "candela", 500, 1, white, 500},
             Row {Point, "lumen", 4 * hv::math::kPi * 100, 1, red, 100},
             Row {Point, "watt", 1, 1, warm, 683 / (4 * hv::math::kPi)},
             Row {Directional, "lux", 1e5, 1, white, 1e5}, Row {Directional, "lux", 1e4, 1, teal, 1e4}}) {
        SCOPED_TRACE(std::string(r.unit) + " " + std::to_string(r.kind) + " " + std::to_string(r.colour.g));
        double shown = 0;
        auto seen = [&](Emitter const& e) {
            return 683.0 * luminance([&](float* v, auto const* set) {
                e.emittedRadiance(v, {0, 0, 1}, set);
            });
        };
        if (r.kind == Area) {
            area["unit"].setString(String(r.unit));
            area["energy"].setReal(r.amount);
            area["color"].setRgba(r.colour);
            EmitterArea e(area);
            e.setEmittingArea(r.area);
            shown = seen(e);
        } else if (r.kind == Point) {
            point["unit"].setString(String(r.unit));
            point["intensity"].setReal(r.amount);
            point["color"].setRgba(r.colour);
            shown = seen(EmitterPoint(point));
        } else {
            directional["unit"].setString(String(r.unit));
            directional["intensity"].setReal(r.amount);
            directional["size"].setReal(0.5);
            directional["color"].setRgba(r.colour);
            shown = seen(EmitterDirectional(directional)) * hv::math::kPi * std::sin(half) * std::sin(half);
        }
        // The table's 8192 sets cover the 256 bins evenly to about 1e-4.
        EXPECT_NEAR(shown, r.expected, 3e-4 * r.expected);
    }

    // Environments of an RGB radiance: white 1 is the normalised luminance 1 (683 nit).
    hv::didod_sdk::Node node = sdk.createNode(String("colorDome"), String("c"), String());
    ColorDome dome;
    struct DomeRow {
        hv::math::Rgbad colour;
        double intensity;
    };
    for (DomeRow d : {DomeRow {white, 1}, DomeRow {{0.5, 0.5, 0.5, 1}, 4}, DomeRow {teal, 2}}) {
        node["color"].setRgba(d.colour);
        node["intensity"].setReal(d.intensity);
        dome.readParams(node);
        double const y = luminance([&](float* v, auto const* set) {
            dome.radiance(v, set, Environment::Background, {0, 0, 1}, {0, 0});
        });
        // Y of linear sRGB (the rows of the sRGB to XYZ matrix), times the intensity.
        double const expected
            = (0.2126729 * d.colour.r + 0.7151522 * d.colour.g + 0.072175 * d.colour.b) * d.intensity;
        EXPECT_NEAR(y, expected, 3e-4 * expected) << d.colour.g << " x " << d.intensity;
    }
}

TEST(Lights, ColorDomeAndDirectionalRecord)
{
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node node = sdk.createNode(String("colorDome"), String("c"), String());
    ASSERT_FALSE(node.isNullHandle());
    ColorDome dome;
    ASSERT_TRUE(dome.readParams(hv::didod_sdk::Node()));
    float out[8];
    EXPECT_EQ(dome.radiance(out, nullptr, Environment::Background, {0, 0, 1}, {0, 0}), -1);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    node["color"].setRgba({0.5, 0.5, 0.5, 1});
    node["intensity"].setReal(4);
    dome.readParams(node);
    dome.radiance(out, nullptr, Environment::Illumination, {1, 0, 0}, {0, 0});
    EXPECT_NEAR(out[7], 2.0f, 1e-6f);
    EXPECT_EQ(dome.pdf({0, 0, 1}, 0), -1.0f);
    EXPECT_EQ(dome.importanceMap(), nullptr);
    DirectionalLightRecord rec;
    EXPECT_FALSE(dome.sunRecord(rec));

    // A directional emitter instance fills the record; a null instance empties it.
    hv::didod_sdk::Node light = sdk.createNode(String("directionalLight"), String("d"), String());
    light["size"].setReal(2);
    light["intensity"].setReal(683);
    EmitterDirectional e(light);
    Instance inst;
    const double turn[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
    inst.init(nullptr, turn, &e, ElementMaterialMap(), 0);
    DirectionalLightRecord::init(dome, &inst);
    EXPECT_TRUE(dome.directionalLight.valid);
    EXPECT_NEAR(dome.directionalLight.direction[1], 1.0f, 1e-6f);
    EXPECT_NEAR(dome.directionalLight.cosAngle, std::cos(hv::math::kPi / 180), 1e-7);
    EXPECT_NEAR(dome.directionalLight.angularSize, 2 * hv::math::kPi / 180, 1e-7);
    DirectionalLightRecord::init(dome, nullptr);
    EXPECT_FALSE(dome.directionalLight.valid);

    // The light-shape list of a variant holds that role's sun disk.
    Scene scene;
    scene.instances[5] = new Instance();
    scene.instances[5]->init(nullptr, turn, &e, ElementMaterialMap(), 0);
    LightShapeList list;
    list.build(scene, 0);
    EXPECT_EQ(list.count, 0u);
    list.build(scene, 1);
    ASSERT_EQ(list.count, 1u);
    Ray ray;
    ray.origin = {0, 0, 0};
    ray.direction = {0, 2, 0};
    RayHit hit;
    EXPECT_TRUE(intersectLightShapes(list, ray, hit));
    EXPECT_EQ(hit.instance, 5u);
    EXPECT_TRUE(std::isinf(hit.t));
    ray.direction = {0, 1, 0.05};
    EXPECT_FALSE(intersectLightShapes(list, ray, hit));
    EXPECT_TRUE(intersectLightShapesF(list, {0, 0, 0}, {0.001f, 1, 0}, hit));
}

namespace {

// A gradient from dark to bright with a small bright spot.
TextureImage* gradientWithSpot()
{
    TextureImage* image = new TextureImage();
    const uint32_t w = 256, h = 128;
    if (!image->allocate({w, h}, TextureImage::RgbF)) return image;
    float* px = reinterpret_cast<float*>(image->pixels.data);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float v = 0.05f + float(x) / w;
            if (x >= 40 && x < 44 && y >= 30 && y < 34) v = 200;
            for (int c = 0; c < 3; ++c) px[3 * (y * w + x) + c] = v;
        }
    return image;
}

// The world direction of dome point (u, v) of a dome whose rotation is `ibl.rotation`.
double3 worldOf(const Ibl& ibl, double u, double v)
{
    const double t = v * hv::math::kPi, p = u * 2 * hv::math::kPi;
    const double3 d {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
    const auto& r = ibl.rotation;
    return {r[0][0] * d.x + r[0][1] * d.y + r[0][2] * d.z, r[1][0] * d.x + r[1][1] * d.y + r[1][2] * d.z,
        r[2][0] * d.x + r[2][1] * d.y + r[2][2] * d.z};
}

// The dome point (u, v) of a world direction.
void domeOf(const Ibl& ibl, double3 w, double& u, double& v)
{
    const auto& r = ibl.rotation;
    const double3 d {r[0][0] * w.x + r[1][0] * w.y + r[2][0] * w.z,
        r[0][1] * w.x + r[1][1] * w.y + r[2][1] * w.z, r[0][2] * w.x + r[1][2] * w.y + r[2][2] * w.z};
    double p = std::atan2(d.y, d.x);
    if (p < 0) p += 2 * hv::math::kPi;
    u = p / (2 * hv::math::kPi);
    v = std::acos(std::clamp(d.z, -1.0, 1.0)) / hv::math::kPi;
}

// The dome's pdf integrates to 1 over the sphere and its sampled directions follow it (chi-square on
// a 32 x 64 grid of the dome's theta and phi), each sample with the pdf the dome answers for it. The
// midpoint rule runs over the map's cells as the dome's whole-number scale repeats them, where the
// solid-angle pdf times sin(theta) is constant, so it is exact.
void expectSamplingFollowsThePdf(const Ibl& ibl, uint64_t seed)
{
    const int nt = int(EnvironmentMap::kHeight * std::fabs(ibl.scale.y));
    const int np = int(EnvironmentMap::kWidth * std::fabs(ibl.scale.x));
    const int gt = 32, gp = 64;
    std::vector<double> probs(gt * gp, 0), counts(gt * gp, 0);
    double integral = 0;
    for (int i = 0; i < nt; ++i) {
        const double v = (i + 0.5) / nt, t = v * hv::math::kPi;
        for (int k = 0; k < np; ++k) {
            const double u = (k + 0.5) / np;
            const double m = ibl.pdf(worldOf(ibl, u, v), 0) * std::sin(t) * (hv::math::kPi / nt)
                * (2 * hv::math::kPi / np);
            integral += m;
            probs[size_t((i * gt / nt) * gp + k * gp / np)] += m;
        }
    }
    EXPECT_NEAR(integral, 1.0, 1e-3);
    Uniform u(seed);
    const int n = 200000;
    for (int s = 0; s < n; ++s) {
        double3 d;
        float pdf;
        ASSERT_TRUE(ibl.sample(d, pdf, float(u()), {float(u()), float(u())}));
        EXPECT_NEAR(pdf, ibl.pdf(d, EnvironmentMap::cellOf(d)), 1e-3f * pdf);
        double du, dv;
        domeOf(ibl, d, du, dv);
        const int i = std::min(int(dv * gt), gt - 1), k = std::min(int(du * gp), gp - 1);
        counts[size_t(i * gp + k)] += 1;
    }
    double total = 0;
    for (double p : probs) total += p;
    for (double& p : probs) p /= total;
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-3);
}

} // namespace

TEST(Lights, ImageDomeSamplesItsRadiance)
{
    TextureImage* image = gradientWithSpot();
    const uint32_t w = image->width, h = image->height;
    Ibl ibl;
    ibl.setPicture(image);
    ASSERT_NE(ibl.importanceMap(), nullptr);
    expectSamplingFollowsThePdf(ibl, 20261219);

    // The radiance and its cell: the spot is bright.
    float out[8];
    double ts = (31.5 / h) * hv::math::kPi, ps = (41.5 / w) * 2 * hv::math::kPi;
    double3 spot {std::sin(ts) * std::cos(ps), std::sin(ts) * std::sin(ps), std::cos(ts)};
    int32_t cell = ibl.evalRadiance(out, nullptr, Environment::Background, spot);
    EXPECT_EQ(cell, EnvironmentMap::cellOf(spot));
    EXPECT_GT(out[0], 100.0f);
    EXPECT_EQ(ibl.radiance(out, nullptr, Environment::Reflection, spot, {0, 0}), cell);

    // Without a picture: no map, black, untracked pdf.
    Ibl empty;
    EXPECT_EQ(empty.importanceMap(), nullptr);
    EXPECT_EQ(empty.evalRadiance(out, nullptr, 0, {0, 0, 1}), -1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(empty.pdf({0, 0, 1}, 0), -1.0f);
    double3 d;
    float pdf;
    EXPECT_FALSE(empty.sample(d, pdf, 0.5f, {0.5f, 0.5f}));
}

// Repeated and turned, the dome's pdf still integrates to 1 and its samples follow it; the
// radiance is the picture's at the point the repeats take a direction to, whatever the scale.
TEST(Lights, TiledAndTurnedImageDomeSamplesWhatItShows)
{
    struct Case {
        float sx, sy;
        double angle; // about the axis (1, 1, 1) / sqrt 3, in radians
    } const cases[] = {{2, 1, 0.0}, {2, 2, 0.8}, {-2, 3, 2.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.sx << " x " << c.sy << ", turned " << c.angle);
        Ibl ibl;
        ibl.setPicture(gradientWithSpot());
        ibl.scale = {c.sx, c.sy};
        // Rodrigues' rotation about the unit axis a.
        const double a = 1 / std::sqrt(3.0), cs = std::cos(c.angle), sn = std::sin(c.angle);
        const double k[3][3] = {{0, -a, a}, {a, 0, -a}, {-a, a, 0}};
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) {
                double kk = 0;
                for (int j = 0; j < 3; ++j) kk += k[r][j] * k[j][q];
                ibl.rotation[r][q] = (r == q) + sn * k[r][q] + (1 - cs) * kk;
            }
        ASSERT_NE(ibl.importanceMap(), nullptr);
        expectSamplingFollowsThePdf(ibl, 7 + uint64_t(c.angle * 100));

        // The spot's texel centre (41.5, 31.5 of 256 x 128) in the last repeat of each axis.
        const double s = 41.5 / 256, t = 31.5 / 128;
        const double u = c.sx > 0 ? (s + c.sx - 1) / c.sx : (s - 1) / c.sx;
        const double v = (t + c.sy - 1) / c.sy;
        float out[8];
        ibl.evalRadiance(out, nullptr, Environment::Illumination, worldOf(ibl, u, v));
        EXPECT_NEAR(out[0], 200.0f, 1e-3f);
        // The density follows: at the spot's repeat far above a dark texel's (0.05) at its latitude.
        const double dark = c.sx > 0 ? (2.5 / 256 + c.sx - 1) / c.sx : (2.5 / 256 - 1) / c.sx;
        EXPECT_GT(ibl.pdf(worldOf(ibl, u, v), 0), 1000 * ibl.pdf(worldOf(ibl, dark, v), 0));
    }
    // A scale the map cannot sample (0, or more repeats than kMaxRepeats) leaves the dome to the bounces.
    for (float sx : {0.0f, float(Ibl::kMaxRepeats * 2)}) {
        Ibl ibl;
        ibl.setPicture(gradientWithSpot());
        ibl.scale = {sx, 1};
        EXPECT_EQ(ibl.importanceMap(), nullptr);
        EXPECT_EQ(ibl.pdf({0, 0, 1}, 0), -1.0f);
        double3 d;
        float pdf;
        EXPECT_FALSE(ibl.sample(d, pdf, 0.5f, {0.5f, 0.5f}));
    }
}

// Slots showing one picture share its map; a missed ray's multiple-importance weight may take the
// lighting dome's density only where the seen dome draws from the same distribution: the same map,
// rotation and scale. A turned or repeated slot has densities of its own.
TEST(Lights, DomesOfOnePictureSampleAlikeOnlyWhenPlacedAlike)
{
    TextureImage* image = gradientWithSpot();
    Ibl lit, seen, other;
    lit.setPicture(image);
    seen.setPicture(image);
    other.setPicture(image);
    seen.map = lit.map; // as the loader shares it
    ASSERT_NE(lit.importanceMap(), nullptr);
    EXPECT_TRUE(lit.samplesAs(lit));
    EXPECT_TRUE(seen.samplesAs(lit));
    EXPECT_FALSE(other.samplesAs(lit)) << "a map of its own";
    // Turned a quarter about z, or repeated twice across: the shared map, other densities.
    const double3 spot = worldOf(lit, 41.5 / 256, 31.5 / 128);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "turned" : "repeated");
        if (k == 0) {
            const double r[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
            std::copy(&r[0][0], &r[0][0] + 9, &seen.rotation[0][0]);
        } else {
            seen.scale = {2, 1};
        }
        ASSERT_EQ(seen.importanceMap(), lit.importanceMap());
        EXPECT_FALSE(seen.samplesAs(lit));
        EXPECT_FALSE(lit.samplesAs(seen));
        EXPECT_GT(std::fabs(seen.pdf(spot, 0) - lit.pdf(spot, 0)), 0.5f * lit.pdf(spot, 0));
    }
    ColorDome plain;
    EXPECT_TRUE(plain.samplesAs(plain));
    EXPECT_FALSE(plain.samplesAs(lit));
    EXPECT_FALSE(lit.samplesAs(plain));
}

// The node's "xform" turns the dome by its nearest rotation: a scaled or sheared matrix keeps its
// axes' directions (Gram-Schmidt, a mirror stays a mirror) and one without three independent rows
// leaves the dome unturned, so no direction is stretched out of the unit sphere.
TEST(Lights, AnImageDomesTransformIsTakenAsItsRotation)
{
    const double c = std::cos(0.5), s = std::sin(0.5);
    struct Case {
        const char* name;
        hv::math::Mat3d xform;
        double want[3][3]; // dome to world, by columns
    } const cases[] = {
        {"twice a turn about z", hv::math::Mat3d {{2 * c, 2 * s, 0, -2 * s, 2 * c, 0, 0, 0, 2}},
            {{c, -s, 0}, {s, c, 0}, {0, 0, 1}}},
        {"sheared and mirrored", hv::math::Mat3d {{1, 0, 0, 1, 3, 0, 0, 0, -0.5}},
            {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {"of rank one", hv::math::Mat3d {{1, 1, 0, 2, 2, 0, 0, 0, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    hv::didod_sdk::Scene sdk = coreScene();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        hv::didod_sdk::Node n = sdk.createNode(String("imageDome"), String(""), String());
        n["xform"].setMat3(k.xform);
        IblLoader loader;
        Ibl read;
        read.readParams(loader, n, hv::didod_sdk::Node(), 0);
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) EXPECT_NEAR(read.rotation[r][q], k.want[r][q], 1e-12) << r << q;
    }
}

// The range window fades a light in and out over its distances (0 outside, skipped), and the lobe
// factors blend from the rough to the glossy factor over lobe roughness 0.55 to 0.75.
TEST(Lights, RangeWindowAndLobeFactors)
{
    EmitterArea e;
    EXPECT_EQ(e.rangeWindowFactor(-5), 1.0) << "without a window";
    EXPECT_EQ(e.lobeFactor(0.6f), 1.0f) << "without factors";
    e.rangeWindow = true;
    double const r[4] = {1, 3, 10, 20};
    std::copy(r, r + 4, e.range);
    struct Case {
        double d, factor;
    } const window[]
        = {{0.5, 0}, {1, 0}, {2, 0.5}, {3, 1}, {7, 1}, {10, 1}, {15, 0.5}, {20, 0}, {25, 0}, {NAN, 0}};
    for (Case c : window) EXPECT_NEAR(e.rangeWindowFactor(c.d), c.factor, 1e-12) << c.d;
    // Coinciding ends make a hard edge, never a division by zero.
    double const hard[4] = {2, 2, 5, 5};
    std::copy(hard, hard + 4, e.range);
    EXPECT_EQ(e.rangeWindowFactor(1.999), 0.0);
    EXPECT_EQ(e.rangeWindowFactor(2), 1.0);
    EXPECT_EQ(e.rangeWindowFactor(5), 1.0);
    EXPECT_EQ(e.rangeWindowFactor(5.001), 0.0);

    e.lobeFactors = true;
    e.lobeFactorRough = 0.2f;
    e.lobeFactorGlossy = 3.0f;
    struct Lobe {
        float roughness, factor;
    } const lobes[]
        = {{0, 0.2f}, {0.55f, 0.2f}, {0.65f, 0.2f * 0.75f + 3.0f * 0.25f}, {0.75f, 3.0f}, {1, 3.0f}};
    for (Lobe l : lobes) EXPECT_NEAR(e.lobeFactor(l.roughness), l.factor, 1e-5) << l.roughness;
    EXPECT_NEAR(e.lobeFactor(0.7499f), 3.0f, 0.01f) << "continuous at the glossy end";
}

namespace {
// A 2 x 1 rectangle emitting from its object plane z = 0, placed by a transform.
struct EmittingQuad {
    QuadSurface quad;
    Instance instance;
    EmitterRecord record;
    explicit EmittingQuad(double const transform[4][4])
    {
        quad.setSize(2.0f, 1.0f);
        instance.init(&quad, transform, nullptr, ElementMaterialMap {}, 0);
        instance.lightRecord = &record;
        record.instance = &instance;
        quad.computeAreas(instance);
        quad.prepareLightShape(instance);
    }
};
double const kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
} // namespace

// A narrow area emitter's footprint datum: a point below the plane or beyond every cone is rejected,
// a point above gets the disk of the shape its cone reaches, and sampleFrom draws uniformly inside
// that disk (chi-square of the radius) with the density pdfFrom states; without a datum the shape's
// own area density holds.
TEST(Lights, AreaEmitterFootprintDatum)
{
    EmittingQuad q(kIdentity);
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node n = sdk.createNode(String("emitter"), String("e"), String());
    n["spread"].setReal(60);
    EmitterArea e(n);
    LightCandidate c;
    EXPECT_EQ(
        e.prepareLightSample(c, &q.instance, {0.1f, 0.05f, -0.3f}), Emitter::LightSampleAnswer::rejected);
    EXPECT_EQ(e.prepareLightSample(c, &q.instance, {30, 0, 0.3f}), Emitter::LightSampleAnswer::rejected)
        << "the cone reaches no part of the shape";
    float3 const p {0.1f, 0.05f, 0.3f};
    ASSERT_EQ(e.prepareLightSample(c, &q.instance, p), Emitter::LightSampleAnswer::withDatum);
    Footprint f;
    ASSERT_TRUE(unpackFootprint(c, f));
    double const R = 0.3 * std::tan(hv::math::kPi / 6);
    EXPECT_NEAR(f.worldRadius, R, 1e-6);
    EXPECT_NEAR(f.centre[0], 0.1, 1e-6);

    Uniform u(3);
    int const bins = 10, count = 20000;
    std::vector<double> hist(bins, 0.0), probs(bins, 1.0 / bins);
    for (int i = 0; i < count; ++i) {
        EmitterSample s;
        ASSERT_TRUE(e.sampleFrom(s, q.instance, &c, true, false, float(u()), {float(u()), float(u())}, 0.3));
        EXPECT_NEAR(s.pdf, e.pdfFrom(q.instance, &c, s.element), 1e-9 * s.pdf);
        double dx = s.position.x - p.x, dy = s.position.y - p.y;
        double r2 = (dx * dx + dy * dy) / (R * R);
        ASSERT_LE(r2, 1 + 1e-5);
        EXPECT_NEAR(s.position.z, 0, 1e-9);
        hist[std::min(int(r2 * bins), bins - 1)] += 1;
    }
    EXPECT_GT(sampling_stats::chiSquareP(hist, probs), 1e-3) << "uniform over the footprint's disk";
    EXPECT_NEAR(e.pdfFrom(q.instance, &c, 0), 1 / (hv::math::kPi * R * R), 1e-6 / (R * R));
    EXPECT_NEAR(e.pdfFrom(q.instance, nullptr, 0), 0.5, 1e-9) << "without a datum: 1 / area";

    // A full-hemisphere emitter contributes without a datum.
    EmitterArea wide;
    EXPECT_EQ(wide.prepareLightSample(c, &q.instance, p), Emitter::LightSampleAnswer::contributes);
    EXPECT_FALSE(c.valid);
}

// Light rays from a placed area emitter: the points lie on the shape with its area density, the
// directions leave its front inside the spread with the stated density, and the Monte-Carlo power of
// the rays is the emitter's analytic power.
TEST(Lights, AreaEmitterLightRays)
{
    // Turned a quarter about x (the normal becomes +y) and moved.
    double const t[4][4] = {{1, 0, 0, 2}, {0, 0, 1, 0}, {0, -1, 0, 1}, {0, 0, 0, 1}};
    EmittingQuad q(t);
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node n = sdk.createNode(String("emitter"), String("e"), String());
    n["spread"].setReal(90);
    n["unit"].setString(String("watt"));
    n["energy"].setReal(50);
    EmitterArea e(n);
    e.setEmittingArea(2.0);
    Uniform u(9);
    int const count = 4000;
    double power = 0;
    for (int i = 0; i < count; ++i) {
        LightRay r;
        ASSERT_TRUE(
            e.sampleLightRay(r, q.instance, float(u()), {float(u()), float(u())}, {u(), u()}, nullptr));
        EXPECT_NEAR(r.origin.y, 0, 1e-9);
        EXPECT_LE(std::fabs(r.origin.x - 2), 1 + 1e-6);
        EXPECT_LE(std::fabs(r.origin.z - 1), 0.5 + 1e-6);
        EXPECT_NEAR(r.areaPdf, 0.5, 1e-9);
        double cosine = r.direction.y;
        EXPECT_GE(cosine, std::cos(hv::math::kPi / 4) - 1e-9) << "inside the spread about the normal";
        // The direction is a single-precision unit vector (the processor's reciprocal square root
        // estimate refined once), so it is unit to a few float steps.
        EXPECT_NEAR(std::sqrt(dot(r.direction, r.direction)), 1, 1e-6);
        EXPECT_NEAR(r.directionPdf, cosine / e.projectedSolidAngle(), 1e-6 * r.directionPdf);
        power += r.values[0] * cosine / (r.areaPdf * r.directionPdf) / count;
    }
    EXPECT_NEAR(power, 50, 50 * 1e-6);
    EXPECT_NEAR(e.power(), 50, 1e-9);
}

// Image domes read their pictures through the process's image cache: two loaders of one file share its
// pixels, and a missing file gives one error naming it and no picture.
class DomePictures : public hv::testing::ScratchDir { };

TEST_F(DomePictures, ShareTheImageCache)
{
    const std::string file = path("dome.exr");
    OIIO::ImageBuf buf(OIIO::ImageSpec(8, 4, 3, OIIO::TypeDesc::FLOAT));
    const float colour[3] = {0.5f, 0.25f, 1.0f};
    OIIO::ImageBufAlgo::fill(buf, colour);
    ASSERT_TRUE(buf.write(file));
    TextureImage* first = nullptr;
    {
        IblLoader a, b;
        first = a.load(String(file.c_str()));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(a.load(String(file.c_str())), first) << "a loader keeps its picture";
        EXPECT_EQ(b.load(String(file.c_str())), first) << "a second loader shares the cached picture";
        EXPECT_EQ(first->width, 8u);
        float4 c = first->sampleBilinear({4.0f, 2.0f});
        EXPECT_FLOAT_EQ(c.y, 0.25f);
        const std::string missing = path("none.exr");
        EXPECT_EQ(a.load(String(missing.c_str())), nullptr);
        EXPECT_EQ(a.load(String(missing.c_str())), nullptr);
        EXPECT_NE(logText.find("Cannot read the image dome picture \"" + missing + "\"."), std::string::npos);
        EXPECT_EQ(logText.find("Cannot read the image dome picture \"" + missing + "\".",
                      logText.find("Cannot read the image dome picture \"" + missing) + 10),
            std::string::npos)
            << "one error for the file";
    }
}

// A screen-projected dome shows its picture at the camera ray's film position ("screen" stretched over
// the film, "screenFit" centred with its aspect kept), reports no sampling cell there, and is seen by
// direction by rays without a film position.
TEST(Lights, ScreenProjectedDome)
{
    auto* image = new TextureImage();
    const uint32_t w = 8, h = 4;
    image->allocate({w, h}, TextureImage::RgbF);
    float* px = reinterpret_cast<float*>(image->pixels.data);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) px[3 * (y * w + x) + c] = float(x) + 10.0f * float(y);
    Ibl dome;
    dome.setPicture(image);
    dome.projection = Ibl::Projection::Screen;
    auto at = [&](float2 film, double3 dir, float3& rgb) {
        float v[8];
        int32_t cell = dome.radiance(v, nullptr, 0, dir, film);
        rgb = dome.screenRgb(film);
        return std::pair<int32_t, float>(cell, v[0]);
    };
    float3 rgb;
    auto r = at({0.3f, 0.6f}, {0, 0, 1}, rgb);
    EXPECT_EQ(r.first, -1) << "no sampling cell on the screen";
    float4 expect = image->sampleBilinear({0.3f * w, 0.6f * h});
    EXPECT_FLOAT_EQ(rgb.x, expect.x);
    EXPECT_NEAR(r.second, rgbLuminance({expect.x, expect.y, expect.z}), 1e-4 * r.second);
    // Without a film position the dome is seen by direction.
    float v[8], d[8];
    EXPECT_GE(dome.radiance(v, nullptr, 2, {0.3, 0.4, 0.5}, {-1, -1}), 0);
    dome.evalRadiance(d, nullptr, 2, {0.3, 0.4, 0.5});
    EXPECT_EQ(v[0], d[0]);
    // Fitted: the 2:1 picture on a square film fills its height and loses its sides.
    dome.projection = Ibl::Projection::ScreenFit;
    dome.filmAspect = 1;
    EXPECT_FLOAT_EQ(dome.screenRgb({0, 0.5f}).x, image->sampleBilinear({0.25f * w, 0.5f * h}).x);
    EXPECT_FLOAT_EQ(dome.screenRgb({1, 0.5f}).x, image->sampleBilinear({0.75f * w, 0.5f * h}).x);
    // On a 4:1 film it fills the width and loses top and bottom.
    dome.filmAspect = 4;
    EXPECT_FLOAT_EQ(dome.screenRgb({0.5f, 0}).y, image->sampleBilinear({0.5f * w, 0.25f * h}).y);

    // The node's "projection" is read.
    hv::didod_sdk::Scene sdk = coreScene();
    hv::didod_sdk::Node n = sdk.createNode(String("imageDome"), String("dome"), String());
    n["projection"].setString(String("screenFit"));
    IblLoader loader;
    Ibl read;
    read.readParams(loader, n, hv::didod_sdk::Node(), 0);
    EXPECT_EQ(read.projection, Ibl::Projection::ScreenFit);
}
