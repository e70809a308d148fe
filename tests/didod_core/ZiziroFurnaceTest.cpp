// A white furnace through the whole engine: a white Lambert sphere under a uniform sky, rendered by the
// adapter's main loop with the integrator's render job, until the adaptive sampler has converged.
#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/scene/EnvironmentGathering.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;

namespace {

struct Stats {
    double mean = 0.0, sd = 0.0;
    uint32_t n = 0;
};

// Mean and spread of the per-pixel mean Y of the pixels whose centre lies within [r0, r1) pixels of
// the image centre.
Stats ring(Solver const& s, double r0, double r1)
{
    uint32_t const W = s.accumulation.width, H = s.accumulation.height;
    double sum = 0.0, sum2 = 0.0;
    uint32_t n = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            double const d = std::hypot(x + 0.5 - W / 2.0, y + 0.5 - H / 2.0);
            uint32_t const k = s.renderImage.sampleCounts(x, y);
            if (d < r0 || d >= r1 || k == 0) continue;
            double const v = double(s.accumulation(x, y).y) / k;
            sum += v;
            sum2 += v * v;
            ++n;
        }
    Stats out;
    out.n = n;
    if (n < 2) return out;
    out.mean = sum / n;
    out.sd = std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / (n - 1)));
    return out;
}

} // namespace

TEST(ZiziroFurnace, AWhiteSphereUnderAUniformSkyVanishesAndTheRenderConverges)
{
    runWithWatchdog(280, [] {
        Engine e;
        sdk::Node const white = e.world.make("lambert", "white");
        white[String("reflectance")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
        sdk::Input d = e.settings[String("defaultMaterial")];
        d = white;
        // Radius 20 at distance 150: about 5 pixels of radius in the 32 x 32 frame.
        sdk::Node const ball = e.world.make("sphere", "ball");
        ball[String("radius")].set(20.0);
        sdk::Node const x = e.world.place(ball);
        x[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 150, 1}});
        e.beauty[String("targetNoise")].set(10l);
        e.beauty[String("samplesLimit")].set(2.0); // a cap far above what convergence needs

        e.renderUnderSky(1.0);
        if (HasFatalFailure()) return;
        ZiziroCpuDummy& a = e.adapter();
        Solver const& s = *a.solver;
        EXPECT_EQ(s.phaseTracker.phase, Phase::PRODUCTION_ADAPTATIVE);
        EXPECT_EQ(e.recorder.count("stop"), 1); // the convergence stop
        EXPECT_TRUE(s.samplingGuide.vPixelsAlive.size == 0 || s.lastProgress == 1.0f);

        Stats const sphere = ring(s, 0.0, 3.0);
        Stats const sky = ring(s, 8.0, 100.0);
        ASSERT_GT(sphere.n, 10u);
        ASSERT_GT(sky.n, 100u);
        ASSERT_GT(sky.mean, 0.0);
        double const se = std::sqrt(sphere.sd * sphere.sd / sphere.n + sky.sd * sky.sd / sky.n);
        std::printf("furnace: sphere %g (sd %g, %u) sky %g (sd %g, %u)\n", sphere.mean, sphere.sd, sphere.n,
            sky.mean, sky.sd, sky.n);
        EXPECT_NEAR(sphere.mean, sky.mean, 4.0 * se + 1e-4 * sky.mean);
    });
}
