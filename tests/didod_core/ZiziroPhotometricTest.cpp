// The photometric scale through the whole engine: the recorded values are sensor-plane illuminance,
// so a scene's picture value (after the camera's exposure factor, before tone mapping) follows from
// its luminance, the lens's f-number and the exposure alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/scene/EnvironmentGathering.h"
#include "tests/didod_core/ZiziroEngineFixture.h"
#include "hv_core/math/Constants.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;

// A box of the given sizes centred at depth z on the camera axis, with its own material (or the
// default one).
void placeBox(Engine& e, char const* name, double sx, double sy, double sz, double z, sdk::Node material)
{
    sdk::Node const box = e.world.make("box", name);
    box[String("sizeX")].set(sx);
    box[String("sizeY")].set(sy);
    box[String("sizeZ")].set(sz);
    sdk::Node const x = e.world.place(box);
    x[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, z, 1}});
    if (!material.isNullHandle()) {
        sdk::Input m = x[String("material")];
        m = material;
    }
}

// A diffuse plane of reflectance rho filling the view under a uniform sky of luminance L: every
// camera sample sees rho L (cosine-weighted bounces into a uniform sky are exact), which the lens of
// f-number N turns into rho L pi / (4 N^2) lux on the sensor; the default exposure multiplies by
// ISO / 100 / shutter.
TEST(ZiziroPhotometric, APlaneUnderAUniformSkyGivesRhoLPiOverFourNSquaredTimesTheExposure)
{
    runWithWatchdog(280, [] {
        for (double rho : {0.18, 0.8}) {
            SCOPED_TRACE(rho);
            Engine e;
            sdk::Node const grey = e.world.make("lambert", "grey");
            grey[String("reflectance")].set(hv::math::Rgbad {rho, rho, rho, 1.0});
            sdk::Input d = e.settings[String("defaultMaterial")];
            d = grey;
            // A slab 1 km wide at 150 m: its near face fills the view.
            placeBox(e, "plane", 1000.0, 1000.0, 1.0, 150.0, sdk::Node());
            double const intensity = 10.0;
            e.renderUnderSky(intensity);
            if (HasFatalFailure()) return;
            ZiziroCpuDummy& a = e.adapter();
            Solver& s = *a.solver;
            hv::didod::Camera const& camera = *s.renderCamera;

            // The exposure factor the pictures use, against the camera's ISO and shutter.
            double const n = camera.fStop();
            double const shutter = 1.0 / double(camera.exposureTime());
            double const exposure = double(camera.iso()) / 100.0 / shutter;
            EXPECT_NEAR(double(s.cameraExposure()), exposure, 1e-4 * exposure);

            double lo = 0.0, hi = 0.0;
            domeLuminanceRange(s, e.world.render.environment.slots[0].colorEnv, 64, lo, hi);
            double const factor = rho * skyFactor(s);
            EXPECT_NEAR(factor, rho * 683.0 * hv::math::kPi / (4.0 * n * n) * exposure, 1e-6 * factor);
            uint32_t counted = 0;
            for (uint32_t py = 0; py < s.accumulation.height; ++py)
                for (uint32_t px = 0; px < s.accumulation.width; ++px) {
                    if (s.renderImage.sampleCounts(px, py) == 0) continue;
                    ++counted;
                    // A pixel's mean lies between the least and the largest set's value.
                    double const v = pictureY(s, px, py);
                    ASSERT_GE(v, factor * lo * (1.0 - 1e-4)) << px << ", " << py;
                    ASSERT_LE(v, factor * hi * (1.0 + 1e-4)) << px << ", " << py;
                }
            EXPECT_EQ(counted, s.accumulation.width * s.accumulation.height);
            std::printf(
                "plane rho %g: sky Y %g..%g, picture %g..%g\n", rho, lo, hi, factor * lo, factor * hi);
        }
    });
}

// The end-to-end table through the main loop, media rows: an index-matched absorbing slab of depth d
// in front of the sky passes e^(-sigma d) of it; a white volume of the same extinction in a uniform sky
// is a white furnace. Both are exact per sample (a white medium's scattering events have weight 1 and
// play no roulette): every central pixel (within 3 degrees of the axis) lies between the least and the
// largest wavelength set's value.
TEST(ZiziroPhotometric, MediaThroughTheMainLoopPassTheirBeerLambertShareOrTheFurnaceValue)
{
    runWithWatchdog(280, [] {
        double const t = 0.5, d = 2.0;
        for (bool volume : {false, true}) {
            SCOPED_TRACE(volume);
            Engine e;
            sdk::Node m;
            if (volume) {
                m = e.world.make("volumetricMaterial", "fog");
                m[String("density")].set(-std::log(t));
                m[String("color")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
            } else {
                m = e.world.make("dielectric", "glass");
                m[String("ior")].set(1.0);
                m[String("transmittance")].set(hv::math::Rgbad {t, t, t, 1.0});
                m[String("depth")].set(100.0); // t per metre
            }
            placeBox(e, "slab", 1000.0, 1000.0, d, 150.0, m);
            if (volume) e.beauty[String("samplesLimit")].set(0.128);
            e.renderUnderSky(1.0);
            if (HasFatalFailure()) return;
            Solver& s = e.solver();
            double lo = 0.0, hi = 0.0;
            domeLuminanceRange(s, e.world.render.environment.slots[0].colorEnv, 64, lo, hi);
            double const share = volume ? 1.0 : std::pow(t, d);
            double const factor = share * skyFactor(s);
            uint32_t const W = s.accumulation.width, H = s.accumulation.height;
            uint32_t const r = volume ? 4 : 2;
            for (uint32_t y = H / 2 - r; y < H / 2 + r; ++y)
                for (uint32_t x = W / 2 - r; x < W / 2 + r; ++x) {
                    double const v = pictureY(s, x, y);
                    EXPECT_GE(v, factor * lo * (1.0 - 2e-3)) << x << ", " << y;
                    EXPECT_LE(v, factor * hi * (1.0 + 2e-3)) << x << ", " << y;
                }
        }
    });
}
