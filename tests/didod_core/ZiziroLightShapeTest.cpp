// Light shapes at infinity on missed rays, through the engine's main loop: the camera looking at the
// environment's sun disk over a black sky records the disk's radiance over its solid angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "didod/core/camera/Camera.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_core/ZiziroEngineFixture.h"
#include "hv_core/math/Constants.h"

using namespace enginetest;
using hv::String;
using hv::didod::double3;

// A sun of angular size a on the camera axis: the picture values times their pixels' solid angles
// add up to the disk's luminance times its solid angle 2 pi (1 - cos(a / 2)), in picture units
// (683 pi / (4 N^2) x ISO / 100 x shutter per unit of normalised luminance).
TEST(ZiziroLightShapes, TheCameraSeesTheSunDiskOfItsEnvironment)
{
    runWithWatchdog(280, [] {
        unsigned const spp = 256;
        double const angle = 0.1;
        Engine e(64, 64);
        e.settings[String("threads")].set(4l);
        e.beauty[String("samplesLimit")].set(double(spp) / 1000.0);
        e.beauty[String("targetNoise")].set(0l);
        hv::didod::Scene& scene = e.world.render;
        ASSERT_TRUE(scene.prepareRender(1, true));
        scene.spacePartition.build(scene);
        setUniformSky(scene, 0.0f);
        // The camera's environment slot gets a sun straight ahead (its local z along the view).
        hv::didod::EnvironmentSlot& slot = scene.environment.slots[0];
        slot.sunEmitter.setAngularSize(angle);
        slot.sunEmitter.setIrradiance(2.0);
        double const identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        slot.sunInstance = scene.setInstance(3, hv::didod_sdk::Path(), 0, &slot.sunDisk, identity,
            &slot.sunEmitter, hv::didod::ElementMaterialMap());
        ASSERT_NE(slot.sunInstance, nullptr);
        e.solverOld.reset(hv::didod::createZiziroSolver(false, e.settings, e.beauty));
        ASSERT_TRUE(e.solverOld);
        e.adapter().subscribe(&e.recorder);
        e.start();
        ASSERT_TRUE(e.waitToTheEnd());
        Solver& s = e.solver();
        hv::didod::Camera const& cam = *s.renderCamera;
        ASSERT_GT(s.viewDirection.z, 0.999f);

        // The disk's normalised luminance over the wavelength sets every pixel used.
        double y = 0.0;
        uint32_t const sets = spp / 8;
        for (uint32_t j = 0; j < sets; ++j) {
            float radiance[8];
            slot.sunEmitter.emittedRadiance(radiance, double3 {0, 0, 1}, &s.spectralSamples.data[j]);
            for (int k = 0; k < 8; ++k)
                y += double(s.spectralSamples.data[j].colorMatchingY[k]) * radiance[k];
        }
        y /= sets;
        double const n = cam.fStop();
        double const toPicture
            = 683.0 * hv::math::kPi / (4.0 * n * n) * double(cam.iso()) / 100.0 * double(cam.exposureTime());
        double const expected = y * 2.0 * hv::math::kPi * (1.0 - std::cos(0.5 * angle)) * toPicture;

        // Each pixel's solid angle from the directions through its corners.
        hv::didod::float3 const eye = cam.position();
        auto through = [&](float x, float yy) {
            double3 const p = cam.pixelToWorld({x, yy});
            double3 const d {p.x - eye.x, p.y - eye.y, p.z - eye.z};
            double const l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            return double3 {d.x / l, d.y / l, d.z / l};
        };
        double sum = 0.0, edge = 0.0;
        uint32_t const W = s.accumulation.width, H = s.accumulation.height;
        for (uint32_t py = 0; py < H; ++py)
            for (uint32_t px = 0; px < W; ++px) {
                uint32_t const k = s.renderImage.sampleCounts(px, py);
                ASSERT_GT(k, 0u);
                double const v = double(s.accumulation(px, py).y) / k * double(s.cameraExposure());
                double3 const a = through(float(px), float(py));
                double3 const b = through(float(px + 1), float(py));
                double3 const c = through(float(px), float(py + 1));
                double3 const u {b.x - a.x, b.y - a.y, b.z - a.z}, w {c.x - a.x, c.y - a.y, c.z - a.z};
                double const omega = std::sqrt(std::pow(u.y * w.z - u.z * w.y, 2)
                    + std::pow(u.z * w.x - u.x * w.z, 2) + std::pow(u.x * w.y - u.y * w.x, 2));
                sum += v * omega;
                if (px == 0 || py == 0 || px + 1 == W || py + 1 == H) edge += v;
            }
        std::printf("sun disk: %g against %g\n", sum, expected);
        EXPECT_EQ(edge, 0.0); // the whole disk lies inside the view
        // Pixels on the disk's rim are partly covered: binomial noise well below 1 %.
        EXPECT_NEAR(sum, expected, 0.01 * expected);
    });
}
