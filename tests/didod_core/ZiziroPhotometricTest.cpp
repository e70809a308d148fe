// The photometric scale through the whole engine: the recorded values are sensor-plane illuminance,
// so a scene's picture value (after the camera's exposure factor, before tone mapping) follows from
// its luminance, the lens's f-number and the exposure alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/raytrace/EnvironmentGathering.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;

namespace {

// The least and the largest normalised luminance (sum of y-bar_k x radiance_k) of the dome over the
// first `sets` wavelength sets: every sample of a pixel sees one of them.
void domeLuminanceRange(
    Solver const& s, hv::didod::ColorDome const& dome, uint32_t sets, double& lo, double& hi)
{
    lo = 1e300;
    hi = -1e300;
    for (uint32_t j = 0; j < sets; ++j) {
        float radiance[8] = {};
        dome.radiance(radiance, &s.spectralSamples.data[j], 0, {0.0, 0.0, 1.0}, {});
        double y = 0.0;
        for (int k = 0; k < 8; ++k) y += double(s.spectralSamples.data[j].colorMatchingY[k]) * radiance[k];
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
}

} // namespace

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
            sdk::Node const plane = e.world.make("box", "plane");
            plane[String("sizeX")].set(1000.0);
            plane[String("sizeY")].set(1000.0);
            plane[String("sizeZ")].set(1.0);
            sdk::Node const x = e.world.place(plane);
            x[String("steps")][0ul][String("xform")].set(
                hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 150, 1}});

            ASSERT_TRUE(e.world.render.prepareRender(1, true));
            e.world.render.spacePartition.build(e.world.render);
            double const intensity = 10.0;
            for (unsigned r = 0; r < hv::didod::EnvironmentSet::kSlots; ++r) {
                auto& dome = e.world.render.environment.slots[r].colorEnv;
                dome.color = {1.0f, 1.0f, 1.0f};
                dome.intensity = intensity;
                e.world.render.environment.current[r] = &dome;
            }
            e.solverOld.reset(hv::didod::createZiziroSolver(false, e.settings, e.beauty));
            ZiziroCpuDummy& a = e.adapter();
            a.subscribe(&e.recorder);
            ASSERT_EQ(a.solver->renderJob, &Thread::renderLoop);
            e.start();
            ASSERT_TRUE(e.wait(270));
            EXPECT_FALSE(a.failed);
            Solver& s = *a.solver;
            hv::didod::Camera const& camera = *s.renderCamera;

            // The exposure factor the pictures use, against the camera's ISO and shutter.
            double const n = camera.fStop();
            double const shutter = 1.0 / double(camera.exposureTime());
            double const exposure = double(camera.iso()) / 100.0 / shutter;
            EXPECT_NEAR(double(s.cameraExposure()), exposure, 1e-4 * exposure);

            double lo = 0.0, hi = 0.0;
            domeLuminanceRange(s, e.world.render.environment.slots[0].colorEnv, 64, lo, hi);
            double const factor = rho * 683.0 * M_PI / (4.0 * n * n) * exposure;
            uint32_t counted = 0;
            for (uint32_t py = 0; py < s.accumulation.height; ++py)
                for (uint32_t px = 0; px < s.accumulation.width; ++px) {
                    uint32_t const k = s.renderImage.sampleCounts(px, py);
                    if (k == 0) continue;
                    ++counted;
                    // A pixel's mean lies between the least and the largest set's value.
                    double const v = double(s.accumulation(px, py).y) / k * double(s.cameraExposure());
                    ASSERT_GE(v, factor * lo * (1.0 - 1e-4)) << px << ", " << py;
                    ASSERT_LE(v, factor * hi * (1.0 + 1e-4)) << px << ", " << py;
                }
            EXPECT_EQ(counted, s.accumulation.width * s.accumulation.height);
            std::printf(
                "plane rho %g: sky Y %g..%g, picture %g..%g\n", rho, lo, hi, factor * lo, factor * hi);
        }
    });
}
