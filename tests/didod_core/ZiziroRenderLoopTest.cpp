// Renders through Thread::renderLoop on a real pool over render scenes made in code, checked against
// analytic values: a uniform sky seen directly, and convex diffuse shapes under it (a convex shape
// never sees itself, so one bounce is exact: rho times the sky).

#include <cmath>

#include <gtest/gtest.h>

#include "Watchdog.h"
#include "ZiziroRenderRig.h"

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

} // namespace

TEST(RenderLoop, AUniformSkySeenDirectlyGivesOneValueInEveryPixel)
{
    runWithWatchdog(120, [] {
        Rig rig(32, 32, 0.5);
        ASSERT_TRUE(rig.prepare(2, 1.0, 16));
        rig.render();
        for (uint32_t i = 0; i < rig.width * rig.height; ++i) ASSERT_EQ(rig.numSamples.data[i], 16u) << i;
        RegionStats const s = regionStats(rig);
        EXPECT_GT(s.mean, 0.0);
        // Every camera ray sees the same radiance: the pixels differ only by rounding.
        EXPECT_LE(s.maximum - s.minimum, 1e-5 * s.mean);
    });
}

// The sky's Y as the camera sees it directly, with the same camera and samples per pixel (and so the
// same wavelength sets) as the shape renders.
double skyY(uint32_t threads, uint32_t samples)
{
    Rig rig(32, 32, 0.5);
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
            Rig rig(32, 32, rho);
            sdk::Node ball = rig.shape("sphere", "ball", {0.0f, 0.0f, 150.0f});
            ball[String("radius")].set(100.0);
            ASSERT_TRUE(rig.prepare(3, 1.0, 64));
            rig.render();
            RegionStats const s = regionStats(rig);
            double const expected = rho * ys;
            uint32_t const n = rig.width * rig.height;
            double const sigmaMean = s.sigma / std::sqrt(double(n));
            std::printf("rho %g mean %g expected %g sigma %g\n", rho, s.mean, expected, s.sigma);
            EXPECT_NEAR(s.mean, expected, 4.0 * sigmaMean + 1e-4 * expected);
            EXPECT_LE(s.maximum, expected + 6.0 * s.sigma + 1e-4 * expected);
            EXPECT_GE(s.minimum, expected - 6.0 * s.sigma - 1e-4 * expected);
        }
    });
}
