// The beauty pass's caustic settings through the engine's main loop: a lamp facing away from a grey
// plane lights it only through a mirror (a caustic). With every caustic traced the plane shows the
// mirror image of the lamp (closed-form disk irradiance); regularised paths roughen the mirror seen
// after the plane's diffuse bounce and the caustic goes; the glossy clamp limits sky light reaching
// the plane over a glossy mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "didod/core/camera/Camera.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_core/ZiziroEngineFixture.h"
#include "hv_core/math/Constants.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;
using hv::didod::double3;

namespace {

using hv::math::kPi;
constexpr double kPlaneZ = 150.0; // the grey plane, facing the camera at the origin
constexpr double kRho = 0.2;
constexpr double kLampRadius = 5.0, kLampX = 20.0, kLampHeight = 10.0; // above the plane
constexpr double kMirrorHeight = 30.0;                                 // the mirror's plane, facing the plane
// The lamp's image in the mirror lies this far from the plane, parallel to it, at x = kLampX.
constexpr double kImageDistance = 2.0 * kMirrorHeight - kLampHeight;

hv::math::Mat4d placement(double x, double y, double z, bool flip)
{
    double const s = flip ? -1.0 : 1.0;
    return hv::math::Mat4d {{1, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, x, y, z, 1}};
}

// Irradiance over radiance from a disk of radius r parallel to the receiver at distance h, its
// centre at lateral distance x: the closed form.
double diskIrradiance(double x, double r, double h)
{
    double const a = h * h + x * x + r * r;
    return 0.5 * kPi * (1.0 - (h * h + x * x - r * r) / std::sqrt(a * a - 4.0 * r * r * x * x));
}

struct CausticScene {
    Engine e {64, 64};
    sdk::Node lamp, grey, mirror;

    // The grey plane of the given radius; the mirror of the given radius is centred where the central
    // pixels' rays meet it on their way to the lamp's image (0: there, with radius 8).
    CausticScene(
        double lampNits, double mirrorRoughness, double planeRadius = 1000.0, double mirrorRadius = 0.0)
    {
        lamp = e.world.make("emitter", "lamp");
        lamp[String("unit")].set("luminance");
        lamp[String("energy")].set(lampNits);
        grey = e.world.make("lambert", "grey");
        grey[String("reflectance")].set(hv::math::Rgbad {kRho, kRho, kRho, 1.0});
        mirror = e.world.make("conductor", "mirror");
        mirror[String("reflectance")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
        mirror[String("roughness")].set(mirrorRoughness);
        e.settings[String("threads")].set(4l);
        place("floor", placement(0, 0, kPlaneZ, true), grey, planeRadius);
        // The lamp faces the camera and the mirror, not the plane.
        place("lamp", placement(kLampX, 0, kPlaneZ - kLampHeight, true), lamp, kLampRadius);
        // Just large enough for the reflections the central pixels see; hidden from camera rays.
        double const cross = mirrorRadius > 0.0 ? 0.0 : kLampX * kMirrorHeight / kImageDistance;
        sdk::Node const x = place("mirror", placement(cross, 0, kPlaneZ - kMirrorHeight, false), mirror,
            mirrorRadius > 0.0 ? mirrorRadius : 8.0);
        sdk::Node flags = e.world.make("renderFlags", "hidden");
        flags[String("visibleToCamera")].set(false);
        sdk::Input in = x[String("renderFlags")];
        in = flags;
    }
    sdk::Node place(char const* name, hv::math::Mat4d m, sdk::Node material, double radius)
    {
        sdk::Node const disk = e.world.make("disk", name);
        disk[String("radius")].set(radius);
        sdk::Node const x = e.world.place(disk);
        sdk::Input in = x[String("material")];
        in = material;
        x[String("steps")][0ul][String("xform")].set(m);
        return x;
    }
    void render(unsigned spp, double sky = 0.0)
    {
        e.beauty[String("samplesLimit")].set(double(spp) / 1000.0);
        e.beauty[String("targetNoise")].set(0l);
        e.renderUnderSky(sky);
    }
    double3 planePoint(uint32_t x, uint32_t y)
    {
        return planePointOf(*e.solver().renderCamera, x, y, kPlaneZ);
    }
    // Picture value (mean Y x exposure) of pixel (x, y).
    double pictureY(uint32_t x, uint32_t y)
    {
        Solver& s = e.solver();
        uint32_t const k = s.renderImage.sampleCounts(x, y);
        return k ? double(s.accumulation(x, y).y) / k * double(s.cameraExposure()) : 0.0;
    }
    // The picture value of luminance L nit seen through the lens: L pi / (4 N^2) x ISO / 100 / shutter.
    double pictureOfLuminance(double nits)
    {
        hv::didod::Camera const& c = *e.solver().renderCamera;
        double const n = c.fStop();
        return nits * kPi / (4.0 * n * n) * double(c.iso()) / 100.0 * double(c.exposureTime());
    }
    // The white lamp's luminance per nit as the first `sets` wavelength sets give it (the sets every
    // pixel's samples use): the mean of sum y-bar_k x white illuminant_k over them, per that mean over
    // the whole table (lights are normalised to unit luminance over all the sets).
    double whitePerNit(uint32_t sets)
    {
        Solver& s = e.solver();
        auto whiteY = [&](uint32_t j) {
            double y = 0.0;
            for (int k = 0; k < 8; ++k)
                y += double(s.spectralSamples.data[j].colorMatchingY[k])
                    * s.spectralSamples.data[j].illuminantWhite[k];
            return y;
        };
        double sum = 0.0, all = 0.0;
        for (uint32_t j = 0; j < sets; ++j) sum += whiteY(j);
        for (uint32_t j = 0; j < uint32_t(s.spectralSamples.size); ++j) all += whiteY(j);
        return sum / sets / (all / double(s.spectralSamples.size));
    }

    struct Estimate {
        double mean = 0.0, se = 0.0, caustic = 0.0; // over the central square; caustic: first order
    };
    // The central 8 x 8 pixels against the first-order caustic: rho / pi x (lamp image irradiance).
    Estimate central(double lampNits, unsigned spp)
    {
        Estimate out;
        double const lum = lampNits * whitePerNit(spp / 8);
        double sum = 0.0, sum2 = 0.0;
        int n = 0;
        for (uint32_t y = 28; y < 36; ++y)
            for (uint32_t x = 28; x < 36; ++x, ++n) {
                double3 const q = planePoint(x, y);
                double const lateral = std::hypot(q.x - kLampX, q.y);
                out.caustic += kRho / kPi * diskIrradiance(lateral, kLampRadius, kImageDistance)
                    * pictureOfLuminance(lum);
                double const v = pictureY(x, y);
                sum += v;
                sum2 += v * v;
            }
        out.caustic /= n;
        out.mean = sum / n;
        out.se = std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / (n - 1)) / n);
        return out;
    }
};

} // namespace

TEST(ZiziroCaustics, AllTracesTheMirrorCausticAndRegularisedPathsLoseIt)
{
    runWithWatchdog(600, [] {
        double caustic = 0.0;
        for (char const* mode : {"all", "none"}) {
            SCOPED_TRACE(mode);
            // The caustic's level needs a small error; its absence, far below, does not.
            unsigned const spp = String(mode) == String("all") ? 2048 : 256;
            CausticScene s(1000.0, 0.0);
            s.e.beauty[String("caustics")].set(mode);
            s.render(spp);
            if (HasFatalFailure()) return;
            EXPECT_EQ(s.e.solver().engineSettings.regulariseCaustics, String(mode) == String("none"));
            CausticScene::Estimate const m = s.central(1000.0, spp);
            std::printf("caustics %s: %g (se %g), first-order caustic %g\n", mode, m.mean, m.se, m.caustic);
            if (String(mode) == String("all")) {
                // The mirror reflects at least 0.998 of the light; the plane's own light seen again
                // in the small mirror adds less than 2 %.
                EXPECT_GE(m.mean, 0.998 * m.caustic - 4.0 * m.se);
                EXPECT_LE(m.mean, 1.02 * m.caustic + 4.0 * m.se);
                caustic = m.caustic;
            } else {
                // The mirror seen after the plane's bounce scatters like a rough surface: the
                // focused light is gone (what is left is the lamp's light scattered off the mirror).
                EXPECT_LT(m.mean + 4.0 * m.se, 0.7 * caustic);
                EXPECT_GT(m.mean, 0.0);
            }
        }
    });
}

// A small plane facing a wide glossy mirror (its lobes in the clamp's range) in a bright uniform sky,
// the lamp off: the plane sees the sky almost only over the mirror, through a glossy bounce, which a
// strong glossy clamp limits; no clamp leaves it.
TEST(ZiziroCaustics, TheGlossyClampLimitsSkyLightOverAGlossyMirror)
{
    runWithWatchdog(280, [] {
        unsigned const spp = 256;
        double unclamped = 0.0, unclampedSe = 0.0;
        for (double clamp : {0.0, 100.0}) {
            SCOPED_TRACE(clamp);
            CausticScene s(0.0, 30.0, 20.0, 200.0);
            s.e.beauty[String("clampGlossyInd")].set(clamp);
            s.render(spp, 2000.0);
            if (HasFatalFailure()) return;
            CausticScene::Estimate const m = s.central(0.0, spp);
            std::printf("clampGlossyInd %g: %g (se %g); glossy clamp %g\n", clamp, m.mean, m.se,
                double(s.e.solver().glossyClamp));
            if (clamp == 0.0) {
                EXPECT_EQ(s.e.solver().glossyClamp, 1e24f);
                unclamped = m.mean;
                unclampedSe = m.se;
                EXPECT_GT(unclamped, 0.0);
            } else {
                EXPECT_LT(s.e.solver().glossyClamp, 1e24f);
                EXPECT_LT(m.mean + 4.0 * m.se, unclamped - 4.0 * unclampedSe);
            }
        }
    });
}
