// Renders through Thread::renderLoop on a real pool over render scenes made in code, checked against
// analytic values: a uniform sky seen directly, and convex diffuse shapes under it (a convex shape
// never sees itself, so one bounce is exact: rho times the sky).

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/didod_core/Watchdog.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/scene/EnvironmentGathering.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/solvers/ziziro/PrimaryWarp.h"
#include "didod/core/solvers/ziziro/Stages.h"
#include "tests/didod_core/SlabWalk.h"
#include "tests/didod_core/ZiziroRenderRig.h"
#include "hv_core/math/Constants.h"

using hv::String;
using renderrig::Rig;
namespace sdk = hv::didod_sdk;

namespace {

struct RegionStats {
    double mean = 0.0, sigma = 0.0; // over the pixel means
    double minimum = 0.0, maximum = 0.0;
};

RegionStats regionStats(Rig const& rig)
{
    RegionStats r;
    double sum = 0.0, sum2 = 0.0;
    r.minimum = 1e300;
    r.maximum = -1e300;
    uint32_t const n = rig.width * rig.height;
    for (uint32_t y = 0; y < rig.height; ++y)
        for (uint32_t x = 0; x < rig.width; ++x) {
            double const v = rig.meanY(x, y);
            sum += v;
            sum2 += v * v;
            r.minimum = std::min(r.minimum, v);
            r.maximum = std::max(r.maximum, v);
        }
    r.mean = sum / n;
    r.sigma = std::sqrt(std::max(sum2 / n - r.mean * r.mean, 0.0));
    return r;
}

// The wavelength sets of the first `samples` samples of pixel (x, y), eight samples to a set.
std::vector<uint32_t> pixelSets(uint32_t x, uint32_t y, uint32_t samples)
{
    std::vector<uint32_t> sets;
    for (uint32_t n = 0; n < samples; n += 8)
        sets.push_back(hv::didod::ziziro::cpu::wavelengthSet(
            x, y, n, hv::didod::SpectralConversion::VectorizedData::kRecordCount));
    return sets;
}

// The normalised luminance of white light of the given scale (sum of y-bar_k x value_k) over the
// wavelength sets of the first `samples` samples of pixel (x, y).
double whiteY(Rig const& rig, double scale, uint32_t x, uint32_t y, uint32_t samples)
{
    std::vector<uint32_t> const sets = pixelSets(x, y, samples);
    double sum = 0.0;
    for (uint32_t set : sets) {
        auto const& w = rig.solver->spectralSamples.data[set];
        float values[8] = {};
        hv::didod::illuminantValues(values, {1.0f, 1.0f, 1.0f}, &w, scale);
        for (int k = 0; k < 8; ++k) sum += double(w.colorMatchingY[k]) * values[k];
    }
    return sum / double(sets.size());
}

// The sensor illuminance of a uniform white sky of the given scale in pixel (x, y) after `samples`
// samples: L pi / (4 N^2) with L = 683 Y (no natural vignetting).
double skyIlluminance(Rig const& rig, double scale, uint32_t x, uint32_t y, uint32_t samples)
{
    double const n = rig.solver->renderCamera->fStop();
    return 683.0 * whiteY(rig, scale, x, y, samples) * hv::math::kPi / (4.0 * n * n);
}

} // namespace

// The normalised luminance the emitter of the scene's only emitter record sends along its normal,
// over the wavelength sets of pixel (x, y)'s first 16 samples, from the emitter's own set-up and
// emission.
double emitterY(Rig const& rig, uint32_t x, uint32_t y)
{
    hv::didod::LightSet const& lights = rig.w.render.lights;
    hv::didod::EmitterRecord const* r = lights.sampled.size ? &lights.sampled[0] : nullptr;
    if (!r && lights.unsampled.size) r = &lights.unsampled[0];
    if (!r || !r->material) return 0.0;
    std::vector<double> data((size_t(r->material->hitDataSize()) + 7) / 8 + 1);
    std::vector<uint32_t> const sets = pixelSets(x, y, 16);
    double sum = 0.0;
    for (uint32_t set : sets) {
        auto const& w = rig.solver->spectralSamples.data[set];
        hv::didod::MaterialHit hit;
        hit.wavelengthSet = &w;
        r->material->setupHit(data.data(), hit);
        float values[8] = {};
        r->material->evalEmission(values, data.data(), {0.0, 0.0, 1.0});
        for (int k = 0; k < 8; ++k) sum += double(w.colorMatchingY[k]) * values[k];
    }
    return sum / double(sets.size());
}

// The recorded values are sensor-plane illuminance: a sky of luminance L seen through a lens of
// f-number N gives L pi / (4 N^2) in every pixel (no natural vignetting), with L = 683 Y and Y the
// sky radiance's normalised luminance over the wavelength sets the pixel's samples used; pixels
// differ from it only by rounding.
TEST(RenderLoop, TheSkySeenDirectlyIsRecordedAsTheSensorIlluminanceOfItsLuminance)
{
    runWithWatchdog(120, [] {
        for (double intensity : {0.25, 1.0, 3.0}) {
            SCOPED_TRACE(intensity);
            Rig rig(32, 32, 0.5);
            ASSERT_TRUE(rig.prepare(2, intensity, 16));
            rig.render();
            for (uint32_t y = 0; y < rig.height; ++y)
                for (uint32_t x = 0; x < rig.width; ++x) {
                    ASSERT_EQ(rig.numSamples.data[y * rig.width + x], 16u);
                    double const expected = skyIlluminance(rig, intensity, x, y, 16);
                    ASSERT_GT(expected, 0.0);
                    ASSERT_NEAR(rig.meanY(x, y), expected, 1e-5 * expected) << x << ", " << y;
                }
        }
    });
}

// The sky's Y as the camera sees it directly, with the same camera and samples per pixel (and so the
// same wavelength sets) as the shape renders.
double skyY(uint32_t threads, uint32_t samples)
{
    Rig rig(64, 64, 0.5);
    EXPECT_TRUE(rig.prepare(threads, 1.0, samples));
    rig.render();
    return regionStats(rig).mean;
}

TEST(RenderLoop, ADiffuseSphereFillingTheViewShowsRhoTimesTheSky)
{
    runWithWatchdog(240, [] {
        double const ys = skyY(2, 64);
        ASSERT_GT(ys, 0.0);
        for (double rho : {0.2, 0.5, 0.8, 1.0}) {
            SCOPED_TRACE(rho);
            // Radius 100 at distance 150: 41.8 degrees of half angle, beyond the camera's field.
            Rig rig(64, 64, rho);
            sdk::Node ball = rig.shape("sphere", "ball", {0.0f, 0.0f, 150.0f});
            ball[String("radius")].set(100.0);
            ASSERT_TRUE(rig.prepare(3, 1.0, 64));
            rig.render();
            RegionStats const s = regionStats(rig);
            double const expected = rho * ys;
            uint32_t const n = rig.width * rig.height;
            double const sigmaMean = s.sigma / std::sqrt(double(n));
            EXPECT_NEAR(s.mean, expected, 4.0 * sigmaMean + 1e-4 * expected);
            EXPECT_LE(s.maximum, expected + 6.0 * s.sigma + 1e-4 * expected);
            EXPECT_GE(s.minimum, expected - 6.0 * s.sigma - 1e-4 * expected);
        }
    });
}

TEST(RenderLoop, AClipPlaneThroughTheSphereShowsTheSkyOnItsClippedSide)
{
    runWithWatchdog(240, [] {
        double const rho = 0.5;
        for (bool cameraOnly : {false, true}) {
            SCOPED_TRACE(cameraOnly);
            Rig rig(64, 64, rho);
            sdk::Node ball = rig.shape("sphere", "ball", {0.0f, 0.0f, 150.0f});
            ball[String("radius")].set(100.0);
            // Everything at x <= 0 is cut: camera rays through the left half pass the sphere twice.
            rig.clips.push_back({{0.0f, 0.0f, 150.0f}, {1.0f, 0.0f, 0.0f}, cameraOnly});
            ASSERT_TRUE(rig.prepare(2, 1.0, 32));
            rig.render();
            uint32_t left = 0, right = 0;
            for (uint32_t y = 0; y < rig.height; ++y)
                for (uint32_t x = 0; x < rig.width; ++x) {
                    // Two pixels of margin: the lens aperture blurs the cut.
                    double const a = rig.viewX(float(x) - 2.0f, float(y) + 0.5f);
                    double const b = rig.viewX(float(x + 3), float(y) + 0.5f);
                    if ((a < 0.0) != (b < 0.0)) continue;
                    // Convex: the kept half never sees itself, so either value is exact.
                    double const sky = skyIlluminance(rig, 1.0, x, y, 32);
                    double const expected = a < 0.0 ? sky : rho * sky;
                    ++(a < 0.0 ? left : right);
                    ASSERT_NEAR(rig.meanY(x, y), expected, 1e-4 * sky) << x << ", " << y;
                }
            EXPECT_GT(left, 300u);
            EXPECT_GT(right, 300u);
        }
    });
}

// The mean Y over the central n x n pixels, whose views lie within a degree of the axis (a slab of
// depth d is crossed over d / cos, less than 2e-4 longer).
double centralMean(Rig const& rig, uint32_t n)
{
    double sum = 0.0;
    uint32_t const x0 = (rig.width - n) / 2, y0 = (rig.height - n) / 2;
    for (uint32_t y = y0; y < y0 + n; ++y)
        for (uint32_t x = x0; x < x0 + n; ++x) sum += rig.meanY(x, y);
    return sum / (n * n);
}

// An index-matched absorbing material: transmittance t over a depth of 100 cm, so sigma = -ln t per
// metre (the scene unit).
sdk::Node absorbing(Rig& rig, const char* name, double t, long priority)
{
    sdk::Node glass = rig.w.make("dielectric", name);
    glass[String("ior")].set(1.0);
    glass[String("transmittance")].set(hv::math::Rgbad {t, t, t, 1.0});
    glass[String("depth")].set(100.0);
    glass[String("priority")].set(priority);
    return glass;
}

// A slab of thickness d across the whole view, centred at depth z.
void slab(Rig& rig, const char* name, double z, double d, sdk::Node material)
{
    sdk::Node box = rig.shape("box", name, {0.0f, 0.0f, float(z)}, material);
    box[String("sizeX")].set(1000.0);
    box[String("sizeY")].set(1000.0);
    box[String("sizeZ")].set(d);
}

TEST(RenderLoop, AnIndexMatchedAbsorbingBoxPassesExpMinusSigmaDOfTheSky)
{
    runWithWatchdog(240, [] {
        double const ys = skyY(2, 32);
        for (double d : {0.5, 1.0, 2.0}) {
            SCOPED_TRACE(d);
            Rig rig(64, 64, 0.5);
            slab(rig, "slab", 150.0, d, absorbing(rig, "glass", 0.5, 0));
            ASSERT_TRUE(rig.prepare(2, 1.0, 32));
            rig.render();
            double const expected = std::exp(-std::log(2.0) * d) * ys;
            EXPECT_NEAR(centralMean(rig, 4), expected, 2e-3 * ys);
        }
    });
}
TEST(RenderLoop, TwoOverlappingAbsorbingBoxesTakeTheWinnersSigmaInTheOverlap)
{
    runWithWatchdog(240, [] {
        double const ys = skyY(2, 32);
        double const ta = 0.5, tb = 0.8;
        // Slab a spans depths 149 to 151, slab b 150 to 152: 1 m of a alone, 1 m of overlap, 1 m of b.
        for (bool aWins : {true, false}) {
            SCOPED_TRACE(aWins);
            Rig rig(64, 64, 0.5);
            slab(rig, "a", 150.0, 2.0, absorbing(rig, "glassA", ta, aWins ? 1 : 2));
            slab(rig, "b", 151.0, 2.0, absorbing(rig, "glassB", tb, aWins ? 2 : 1));
            ASSERT_TRUE(rig.prepare(2, 1.0, 32));
            rig.render();
            double const sa = -std::log(ta), sb = -std::log(tb);
            double const overlap = aWins ? sa : sb;
            double const expected = std::exp(-sa - overlap - sb) * ys;
            EXPECT_NEAR(centralMean(rig, 4), expected, 2e-3 * ys);
        }
    });
}

// A white emitter of the given unit and energy on a sphere at distance 150 ahead; the render scene's
// instance records are built, so that it has its emitter record.
void emittingBall(Rig& rig, char const* unit, double energy, double radius)
{
    sdk::Node lamp = rig.w.make("emitter", "lamp");
    lamp[String("unit")].set(String(unit));
    lamp[String("energy")].set(energy);
    sdk::Node ball = rig.shape("sphere", "ball", {0.0f, 0.0f, 150.0f}, lamp);
    ball[String("radius")].set(radius);
    rig.buildInstances = true;
}

// Live-light groups: the sky (group 0) and an emitting sphere of L nits (group 1) seen directly. Each
// group's pictures receive exactly that light's share of every sample, the two adding up to the
// recorded value; the emitter's pixels hold L pi / (4 N^2) of its white.
TEST(RenderLoop, LightGroupsReceiveTheirLightsShareOfEverySample)
{
    runWithWatchdog(120, [] {
        Rig rig(32, 32, 0.5);
        double const nits = 2000.0;
        // Radius 20 at distance 150: about 6 pixels of radius.
        emittingBall(rig, "luminance", nits, 20.0);
        ASSERT_TRUE(rig.prepare(2, 1.0, 16));
        hv::didod::ziziro::cpu::Solver& s = *rig.solver;
        uint32_t grouped = 0;
        for (auto* list : {&rig.w.render.lights.sampled, &rig.w.render.lights.unsampled})
            for (hv::didod::EmitterRecord& r : *list) r.liveLightGroup = 1, ++grouped;
        ASSERT_EQ(grouped, 1u);
        for (unsigned r = 0; r < hv::didod::EnvironmentSet::kSlots; ++r)
            rig.w.render.environment.current[r]->liveLightGroup = 0;
        ASSERT_TRUE(s.liveLightImages.allocate(2));
        s.liveLightImages.size = 2;
        for (hv::didod::ziziro::cpu::LiveLightImages& g : s.liveLightImages) {
            g.luminance.allocate({2 * rig.width, 2 * rig.height});
            g.color.allocate({rig.width, rig.height});
            ASSERT_TRUE(g.luminance.data && g.color.data);
            g.luminance.fill(0.0f);
            g.color.fill({0.0f, 0.0f, 0.0f});
        }
        rig.render();

        uint32_t lit = 0, sky = 0;
        for (uint32_t py = 0; py < rig.height; ++py)
            for (uint32_t px = 0; px < rig.width; ++px) {
                uint32_t const i = py * rig.width + px;
                hv::didod::float3 const total = s.accumulation.data[i];
                double lum[2] = {0.0, 0.0};
                double xyz[2][3] = {};
                for (uint32_t g = 0; g < 2; ++g) {
                    hv::didod::ImageFloat const& l = s.liveLightImages[g].luminance;
                    for (uint32_t q = 0; q < 4; ++q)
                        lum[g] += l.data[uint64_t(2 * py + (q >> 1)) * l.width + 2 * px + (q & 1)];
                    hv::didod::float3 const c = s.liveLightImages[g].color.data[i];
                    xyz[g][0] = c.x, xyz[g][1] = c.y, xyz[g][2] = c.z;
                    ASSERT_NEAR(lum[g], c.y, 1e-5 * c.y) << px << ", " << py;
                }
                float const t[3] = {total.x, total.y, total.z};
                for (int a = 0; a < 3; ++a)
                    ASSERT_NEAR(xyz[0][a] + xyz[1][a], t[a], 1e-5 * t[a]) << px << ", " << py << ", " << a;
                lit += lum[1] > 0.0;
                sky += lum[0] > 0.0 && lum[1] == 0.0;
            }
        // The emitter passes the sky through: its pixels hold both lights, the others the sky alone.
        EXPECT_GT(lit, 50u);
        EXPECT_GT(sky, 500u);
        // The emitter of L nits has the normalised luminance L / 683 (of its colour's spectrum).
        double const y = emitterY(rig, rig.width / 2, rig.height / 2);
        EXPECT_NEAR(y, nits / 683.0, 0.05 * nits / 683.0);
        double const n = s.renderCamera->fStop();
        uint32_t const centre = (rig.height / 2) * rig.width + rig.width / 2;
        hv::didod::float3 const c1 = s.liveLightImages[1].color.data[centre];
        double const expected = 683.0 * y * hv::math::kPi / (4.0 * n * n);
        EXPECT_NEAR(double(c1.y) / rig.numSamples.data[centre], expected, 1e-4 * expected);
    });
}

// An emitter of normalised emission ("source") shows its own value in the picture whatever the camera:
// the recorded value times the picture's exposure is 1.121232 times its luminance, for any exposure and
// f-number. Without such an emitter the solver's normalisation stays zero.
TEST(RenderLoop, NormalisedEmissionGivesThePictureItsOwnValueWhateverTheCamera)
{
    runWithWatchdog(120, [] {
        double const energy = 0.6;
        double first = 0.0;
        for (auto [fStop, exposure] :
            {std::pair {5.6, 0.0019f}, std::pair {2.0, 0.25f}, std::pair {11.0, 8.0f}}) {
            SCOPED_TRACE(fStop);
            Rig rig(32, 32, 0.5);
            rig.camera[String("lens")].asNode(false, nullptr)[String("steps")][0ul][String("fStop")].set(
                fStop);
            // Radius 100 at distance 150: fills the view.
            emittingBall(rig, "source", energy, 100.0);
            // A black sky: the emitter passes it through.
            ASSERT_TRUE(rig.prepare(2, 0.0, 16));
            ASSERT_NEAR(rig.solver->renderCamera->fStop(), fStop, 1e-6);
            ASSERT_TRUE(rig.w.render.lights.hasNormalisedEmitter);
            hv::didod::ziziro::cpu::prepareEmissionNormalisation(*rig.solver, exposure);
            rig.render();
            for (uint32_t y = 0; y < rig.height; ++y)
                for (uint32_t x = 0; x < rig.width; ++x) {
                    double const expected = 1.121232 * emitterY(rig, x, y);
                    ASSERT_GT(expected, 0.0);
                    ASSERT_NEAR(rig.meanY(x, y) * exposure, expected, 1e-4 * expected) << x << ", " << y;
                }
            RegionStats const s = regionStats(rig);
            if (first == 0.0) first = s.mean * exposure;
            EXPECT_NEAR(s.mean * exposure, first, 1e-4 * first);
        }
        Rig plain(32, 32, 0.5);
        ASSERT_TRUE(plain.prepare(1, 1.0, 8));
        hv::didod::ziziro::cpu::prepareEmissionNormalisation(*plain.solver, 1.0f);
        for (float e : plain.solver->emissionNormalisation) EXPECT_EQ(e, 0.0f);
    });
}

// A path that ends inside a medium leaves it on its slot's stack; the next path of the slot starts in
// the outer medium again. An absorbing slab across the view holds, on its left half, a diffuse board
// on which every path ends ("bouncesDiffuse" 0) inside the slab. The right half must look as it does
// without the board: a slot that kept the slab on its stack would take the slab's surface for its way
// out and see the slab's inside as the outer medium.
TEST(RenderLoop, APathStartsInTheOuterMediumAfterOneThatEndedInsideAMedium)
{
    runWithWatchdog(120, [] {
        std::vector<double> reference;
        for (bool board : {false, true}) {
            SCOPED_TRACE(board);
            Rig rig(64, 64, 0.5);
            slab(rig, "slab", 150.0, 2.0, absorbing(rig, "glass", 0.5, 0));
            if (board) {
                sdk::Node b = rig.shape("box", "board", {-260.0f, 0.0f, 150.0f});
                b[String("sizeX")].set(500.0);
                b[String("sizeY")].set(1000.0);
                b[String("sizeZ")].set(1.0);
            }
            ASSERT_TRUE(rig.prepare(2, 1.0, 32));
            rig.solver->engineSettings.bounces[hv::didod::ziziro::cpu::kBounceDiffuse] = 0;
            rig.render();
            uint32_t const x0 = rig.width / 2 + 4;
            if (!board) {
                for (uint32_t y = 0; y < rig.height; ++y)
                    for (uint32_t x = x0; x < rig.width; ++x) reference.push_back(rig.meanY(x, y));
                continue;
            }
            size_t i = 0;
            for (uint32_t y = 0; y < rig.height; ++y)
                for (uint32_t x = x0; x < rig.width; ++x, ++i)
                    ASSERT_NEAR(rig.meanY(x, y), reference[i], 1e-4 * reference[i]) << x << ", " << y;
            // The board's side is dark: its paths end there.
            EXPECT_LT(rig.meanY(rig.width / 4, rig.height / 2), 1e-3 * reference[0]);
        }
        EXPECT_GT(reference[0], 0.0);
    });
}

// A volume of density sigma and white albedo across the view, depth d, in a uniform sky: with
// "bouncesVolumetric" 0 the first scattering ends a path, which leaves the Beer-Lambert share
// e^(-sigma d) of the sky; with volumetric bounces allowed (and "bouncesScattering" 0, which does not
// count volume events) the volume is a white furnace and gives the sky back.
TEST(RenderLoop, AVolumeCountsItsScatteringAgainstTheVolumetricBounceLimit)
{
    runWithWatchdog(240, [] {
        double const ys = skyY(2, 64);
        double const sigma = 0.5, d = 2.0;
        for (bool limited : {true, false}) {
            SCOPED_TRACE(limited);
            Rig rig(64, 64, 0.5);
            sdk::Node fog = rig.w.make("volumetricMaterial", "fog");
            fog[String("density")].set(sigma);
            fog[String("color")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
            slab(rig, "volume", 150.0, d, fog);
            ASSERT_TRUE(rig.prepare(2, 1.0, 64));
            auto& settings = rig.solver->engineSettings;
            settings.bounces[hv::didod::ziziro::cpu::kBounceVolumetric] = limited ? 0 : 250;
            settings.scatteringLimit = limited ? 250 : 0;
            rig.render();
            // The central 16 x 16 pixels look within 5 degrees of the axis: paths 0.4 % longer at most.
            double const t = std::exp(-sigma * d);
            if (!limited) {
                // Every scattering event of a white medium has weight 1 and no roulette: each sample
                // brings the sky back exactly.
                EXPECT_NEAR(centralMean(rig, 16), ys, 1e-4 * ys);
                continue;
            }
            double const samples = 16.0 * 16.0 * 64.0;
            double const sd = std::sqrt(t * (1.0 - t) / samples) * ys;
            EXPECT_NEAR(centralMean(rig, 16), t * ys, 4.0 * sd + 5e-3 * t * ys);
        }
    });
}

// A walk through a white volume counts its events past any small integer: with the camera and a disk
// light deep inside a volume that no path leaves within the volumetric limit of 250 events, every
// event takes its light sample, whose ray meets nothing on the way (one query each), so the paths
// make about 250 light-sample queries each; a count that wrapped at 127 events would stop the light
// samples there.
TEST(RenderLoop, AWalkOfHundredsOfEventsTakesALightSampleAtEveryOne)
{
    runWithWatchdog(240, [] {
        Rig rig(32, 32, 0.5);
        sdk::Node fog = rig.w.make("volumetricMaterial", "fog");
        fog[String("density")].set(10.0);
        fog[String("color")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
        rig.shape("sphere", "room", {0.0f, 0.0f, 0.0f}, fog)[String("radius")].set(20.0);
        sdk::Node lamp = rig.w.make("emitter", "lamp");
        lamp[String("unit")].set("nit");
        lamp[String("energy")].set(1000.0);
        sdk::Node disk = rig.w.make("disk", "light");
        disk[String("radius")].set(0.5);
        sdk::Node x = rig.w.place(disk);
        sdk::Input m = x[String("material")];
        m = lamp;
        // Facing +y from y = -4, below every walk.
        x[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -4, 0, 1}});
        rig.beforeBuild = [](hv::didod::Scene& scene) {
            scene.buildSceneInstances(hv::didod::UpdateFlags::all(), nullptr);
        };
        ASSERT_TRUE(rig.prepare(2, 0.0, 1));
        ASSERT_EQ(rig.w.render.lights.sampled.size, 1u);
        rig.solver->sampleLights = true;
        rig.solver->lightPickWeight = 1.0f;
        rig.solver->findCameraMedia();
        ASSERT_EQ(rig.solver->cameraMedia.size, 1u);
        rig.solver->engineSettings.bounces[hv::didod::ziziro::cpu::kBounceVolumetric] = 250;
        auto& pool = rig.solver->renderThreadPool;
        for (uint32_t i = 0; i < pool.numThreads(); ++i) pool.threads[i].shadowQueries = 0;
        rig.render();
        uint64_t shadows = 0, paths = 0;
        for (uint32_t i = 0; i < pool.numThreads(); ++i) shadows += pool.threads[i].shadowQueries;
        for (uint64_t i = 0; i < rig.numSamples.size; ++i) paths += rig.numSamples.data[i];
        ASSERT_GT(paths, 0u);
        double const perPath = double(shadows) / double(paths);
        EXPECT_GT(perPath, 240.0);
        EXPECT_LT(perPath, 260.0);
    });
}

// Per pixel of the central square of half size `half`: the volume's render over the sky's (the same
// samples) against the random walk through the layers, entering at the pixel's view cosine.
struct WalkComparison {
    double mean = 0.0, se = 0.0, reference = 0.0, referenceSe = 0.0;
};
WalkComparison compareWithWalk(
    Rig const& rig, Rig const& sky, std::vector<slabwalk::Layer> const& layers, uint32_t half)
{
    hv::didod::Camera const& camera = *rig.solver->renderCamera;
    hv::didod::float3 const eye = camera.position(), axis = rig.solver->viewDirection;
    double sum = 0.0, sum2 = 0.0, referenceVar = 0.0;
    WalkComparison out;
    uint32_t n = 0;
    for (uint32_t y = rig.height / 2 - half; y < rig.height / 2 + half; ++y)
        for (uint32_t x = rig.width / 2 - half; x < rig.width / 2 + half; ++x, ++n) {
            double const v = rig.meanY(x, y) / sky.meanY(x, y);
            sum += v;
            sum2 += v * v;
            hv::didod::double3 const p = camera.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
            double const dx = eye.x - p.x, dy = eye.y - p.y, dz = eye.z - p.z;
            double const mu
                = (dx * axis.x + dy * axis.y + dz * axis.z) / std::sqrt(dx * dx + dy * dy + dz * dz);
            slabwalk::Estimate const w = slabwalk::escapeWeight(layers, mu, 4000, n + 1);
            out.reference += w.mean;
            referenceVar += w.se * w.se;
        }
    out.mean = sum / n;
    out.se = std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / (n - 1)) / n);
    out.reference /= n;
    out.referenceSe = std::sqrt(referenceVar) / n;
    return out;
}

// A grey volume (albedo 0.8, optical thickness 3) across the view under a uniform sky: most paths
// scatter several times, and past the fifth vertex each event plays roulette. Per pixel, the volume
// over the sky alone (the same samples) against a random walk through the slab written in the test,
// entering at the pixel's view cosine.
TEST(RenderLoop, AGreyVolumeShowsTheSkyTimesTheEscapeWeightOfARandomWalkThroughIt)
{
    runWithWatchdog(600, [] {
        double const sigma = 1.5, d = 2.0, albedo = 0.8;
        uint32_t const spp = 256, half = 8;
        Rig sky(64, 64, 0.5);
        ASSERT_TRUE(sky.prepare(3, 1.0, spp));
        sky.render();
        Rig rig(64, 64, 0.5);
        sdk::Node fog = rig.w.make("volumetricMaterial", "fog");
        fog[String("density")].set(sigma);
        fog[String("color")].set(hv::math::Rgbad {albedo, albedo, albedo, 1.0});
        slab(rig, "volume", 150.0, d, fog);
        ASSERT_TRUE(rig.prepare(3, 1.0, spp));
        rig.render();
        WalkComparison const c = compareWithWalk(rig, sky, {{149.0, 151.0, sigma, albedo}}, half);
        std::printf("grey volume: %g (se %g), walk %g (se %g)\n", c.mean, c.se, c.reference, c.referenceSe);
        EXPECT_NEAR(c.mean, c.reference, 4.0 * std::hypot(c.se, c.referenceSe));
    });
}

// Two grey volumes across the view that overlap in depth, with priorities: in the overlap the winner's
// medium scatters (the loser's surfaces there are false interfaces, which the free flight passes with
// the distance it has left, and a scattering event after them happens where that distance ends). B lies
// across A's far face or inside A, and either wins. Per pixel against the random walk through the
// layers the two make, each with the winning medium.
TEST(RenderLoop, OverlappingGreyVolumesScatterWithTheWinnersMediumWhereTheyOverlap)
{
    runWithWatchdog(900, [] {
        double const sigmaA = 1.0, albedoA = 0.7, sigmaB = 2.0, albedoB = 0.9;
        uint32_t const spp = 128, half = 8;
        struct Case {
            char const* name;
            double a0, a1, b0, b1; // depths along the view axis
            bool aWins;
        };
        Case const cases[] = {
            {"B across A's far face, A wins", 149.0, 151.0, 150.0, 152.5, true},
            {"B across A's far face, B wins", 149.0, 151.0, 150.0, 152.5, false},
            {"B inside A, A wins", 149.0, 152.5, 150.0, 151.0, true},
            {"B inside A, B wins", 149.0, 152.5, 150.0, 151.0, false},
        };
        Rig sky(64, 64, 0.5);
        ASSERT_TRUE(sky.prepare(3, 1.0, spp));
        sky.render();
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            Rig rig(64, 64, 0.5);
            auto fog = [&](char const* name, double sigma, double albedo, long priority) {
                sdk::Node m = rig.w.make("volumetricMaterial", name);
                m[String("density")].set(sigma);
                m[String("color")].set(hv::math::Rgbad {albedo, albedo, albedo, 1.0});
                m[String("priority")].set(priority);
                return m;
            };
            long const priorityA = c.aWins ? 1 : 2, priorityB = c.aWins ? 2 : 1;
            slab(rig, "a", 0.5 * (c.a0 + c.a1), c.a1 - c.a0, fog("fogA", sigmaA, albedoA, priorityA));
            slab(rig, "b", 0.5 * (c.b0 + c.b1), c.b1 - c.b0, fog("fogB", sigmaB, albedoB, priorityB));
            ASSERT_TRUE(rig.prepare(3, 1.0, spp));
            rig.render();
            std::vector<slabwalk::Layer> const layers = slabwalk::layersOf(
                {{c.a0, c.a1, sigmaA, albedoA, priorityA}, {c.b0, c.b1, sigmaB, albedoB, priorityB}});
            WalkComparison const w = compareWithWalk(rig, sky, layers, half);
            std::printf(
                "%s: %g (se %g), walk %g (se %g)\n", c.name, w.mean, w.se, w.reference, w.referenceSe);
            EXPECT_NEAR(w.mean, w.reference, 4.0 * std::hypot(w.se, w.referenceSe));
        }
    });
}

// The camera inside an absorbing volume of radius R: its paths start in that medium, and the sky
// arrives attenuated by e^(-sigma R) (without the camera's medium every ray would end inside it).
TEST(RenderLoop, ACameraInsideAVolumeStartsItsPathsInThatMedium)
{
    runWithWatchdog(120, [] {
        double const ys = skyY(2, 16);
        double const sigma = 0.1, radius = 10.0;
        Rig rig(64, 64, 0.5);
        sdk::Node ink = rig.w.make("volumetricMaterial", "ink");
        ink[String("density")].set(sigma);
        ink[String("color")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
        sdk::Node ball = rig.shape("sphere", "room", {0.0f, 0.0f, 0.0f}, ink);
        ball[String("radius")].set(radius);
        ASSERT_TRUE(rig.prepare(2, 1.0, 16));
        rig.solver->findCameraMedia();
        ASSERT_EQ(rig.solver->cameraMedia.size, 1u);
        rig.render();
        double const t = std::exp(-sigma * radius);
        RegionStats const s = regionStats(rig);
        EXPECT_NEAR(s.mean, t * ys, 1e-3 * t * ys);
        for (uint32_t y = 0; y < rig.height; ++y)
            for (uint32_t x = 0; x < rig.width; ++x) {
                double const expected = t * skyIlluminance(rig, 1.0, x, y, 16);
                ASSERT_NEAR(rig.meanY(x, y), expected, 2e-3 * expected) << x << ", " << y;
            }
    });
}

// First-hit passes: every camera sample hands its first surface to the pixel passes. A grey diffuse
// sphere filling the view gives its reflectance as the albedo pass (linear sRGB of the grey, seen
// under white), and the depth pass's hit count is the pixel's sample count.
TEST(RenderLoop, TheFirstSurfaceOfEveryCameraSampleGoesToThePixelPasses)
{
    runWithWatchdog(120, [] {
        double const rho = 0.4;
        Rig rig(32, 32, rho);
        sdk::Node ball = rig.shape("sphere", "ball", {0.0f, 0.0f, 150.0f});
        ball[String("radius")].set(100.0);
        ASSERT_TRUE(rig.prepare(2, 1.0, 16));
        using hv::didod::ziziro::cpu::Passes;
        auto* albedo = new Passes::Albedo;
        auto* depth = new Passes::Z;
        Passes& passes = rig.solver->passes;
        ASSERT_TRUE(passes.pixelPasses.push_back(albedo));
        ASSERT_TRUE(passes.pixelPasses.push_back(depth));
        passes.owned.emplace_back(albedo);
        passes.owned.emplace_back(depth);
        albedo->allocate({rig.width, rig.height});
        depth->allocate({rig.width, rig.height});
        depth->setThreadCount(rig.solver->renderThreadPool.numMaxThreads());
        rig.render();
        // The expected albedo of pixel (x, y): the material's own albedo over the wavelength sets of
        // its 16 samples, in linear sRGB.
        hv::didod::Material const* grey = nullptr;
        for (hv::didod::Instance const* i : rig.w.render.instances)
            if (i && i->intersector && i->material) grey = i->material;
        ASSERT_NE(grey, nullptr);
        std::vector<double> data((size_t(grey->hitDataSize()) + 7) / 8 + 1);
        auto albedoOf = [&](uint32_t x, uint32_t y) {
            hv::didod::float3 expected {0.0f, 0.0f, 0.0f};
            std::vector<uint32_t> const sets = pixelSets(x, y, 16);
            for (uint32_t set : sets) {
                auto const& w = rig.solver->spectralSamples.data[set];
                hv::didod::MaterialHit hit;
                hit.wavelengthSet = &w;
                grey->setupHit(data.data(), hit);
                float values[8] = {};
                EXPECT_TRUE(grey->albedo(values, data.data(), {0.0, 0.0, 1.0}));
                expected += hv::didod::SpectralConversion::VectorizedData::reflectanceToLinearSrgb(w, values)
                    * (1.0f / float(sets.size()));
            }
            return expected;
        };
        double mean[3] = {0.0, 0.0, 0.0};
        for (uint32_t y = 0; y < rig.height; ++y)
            for (uint32_t x = 0; x < rig.width; ++x) {
                uint32_t const n = rig.numSamples.data[y * rig.width + x];
                ASSERT_EQ(n, 16u);
                hv::didod::float3 const pass = albedo->resolve({x, y}, n);
                mean[0] += pass.x / (rig.width * rig.height);
                mean[1] += pass.y / (rig.width * rig.height);
                mean[2] += pass.z / (rig.width * rig.height);
                hv::didod::float3 const expected = albedoOf(x, y);
                // A grey: about rho in each channel (over two wavelength sets only).
                ASSERT_NEAR(expected.y, rho, 0.25 * rho);
                hv::didod::float3 const a = albedo->resolve({x, y}, n);
                ASSERT_NEAR(a.x, expected.x, 1e-4) << x << ", " << y;
                ASSERT_NEAR(a.y, expected.y, 1e-4) << x << ", " << y;
                ASSERT_NEAR(a.z, expected.z, 1e-4) << x << ", " << y;
                hv::didod::float2 const* r = depth->record({x, y});
                ASSERT_NE(r, nullptr);
                // Between the sphere's nearest point (50) and its rim (sqrt(150^2 - 100^2)).
                ASSERT_EQ(r->y, float(n));
                ASSERT_GE(r->x / r->y, 50.0f - 1e-3f);
                ASSERT_LE(r->x / r->y, 111.81f);
            }
        // Over the frame the grey's albedo reads as the grey in every channel.
        for (double m : mean) EXPECT_NEAR(m, rho, 0.01 * rho);
    });
}

// A valley of two diffuse quads whose wings see each other, one mesh node placed as it is: a final
// render traces it without the instance level, an interactive one through its instance; the two
// pictures agree within their Monte-Carlo error (fixed seeds).
TEST(RenderLoop, AMeshTracedWithoutItsInstanceLevelRendersAsThroughIt)
{
    runWithWatchdog(240, [] {
        RegionStats stats[2];
        for (bool interactive : {false, true}) {
            SCOPED_TRACE(interactive);
            Rig rig(32, 32, 0.8);
            sdk::Node valley = rig.shape("mesh", "valley", {0.0f, 0.0f, 0.0f});
            updatekit::setBuffer(valley[String("polygons")], hv::DataType::Vec4u,
                std::vector<uint32_t> {0, 1, 2, 3, 1, 4, 5, 2});
            updatekit::setBuffer(
                valley[String("steps")][0ul].createInput(String("points"), sdk::AttrType::Buffer),
                hv::DataType::Pos3f,
                std::vector<float> {-400, -400, 100, 0, -400, 300, 0, 400, 300, -400, 400, 100, 400, -400,
                    100, 400, 400, 100});
            rig.beforeBuild = [interactive](hv::didod::Scene& scene) { scene.interactive = interactive; };
            ASSERT_TRUE(rig.prepare(2, 1.0, 32));
            EXPECT_EQ(rig.w.render.spacePartition.flattened, interactive ? 0u : 1u);
            rig.render();
            stats[interactive] = regionStats(rig);
            EXPECT_GT(stats[interactive].minimum, 0.0); // every pixel sees the lit valley
        }
        uint32_t const n = 32 * 32;
        double const error
            = std::sqrt((stats[0].sigma * stats[0].sigma + stats[1].sigma * stats[1].sigma) / double(n));
        EXPECT_NEAR(stats[0].mean, stats[1].mean, 4.0 * error + 1e-6 * stats[1].mean);
    });
}
