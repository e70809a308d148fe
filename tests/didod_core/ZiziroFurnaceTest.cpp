// A white furnace through the whole engine: a white Lambert sphere under a uniform sky, rendered by the
// adapter's main loop with the integrator's render job, until the adaptive sampler has converged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "didod/core/lights/Emitter.h"
#include "didod/core/scene/EnvironmentGathering.h"
#include "tests/didod_core/ZiziroEngineFixture.h"
#include "hv_core/math/Constants.h"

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

namespace {

// A ball of radius 40 at 150, white (a furnace), or grey with a second ball in front of it that hides
// part of its sky (the shadow and the interreflections make Monte-Carlo noise).
void placeBalls(Engine& e, bool occluder)
{
    sdk::Node const white = e.world.make("lambert", "white");
    double const rho = occluder ? 0.5 : 1.0;
    white[String("reflectance")].set(hv::math::Rgbad {rho, rho, rho, 1.0});
    sdk::Input d = e.settings[String("defaultMaterial")];
    d = white;
    auto ball = [&](char const* name, double radius, double x, double y, double z) {
        sdk::Node const b = e.world.make("sphere", name);
        b[String("radius")].set(radius);
        sdk::Node const t = e.world.place(b);
        t[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}});
    };
    ball("ball", 40.0, 0.0, 0.0, 150.0);
    if (occluder) ball("front", 25.0, 30.0, -30.0, 100.0);
}

// The sky's Y over every wavelength set, as sensor illuminance: the value of every pixel of a furnace
// under a sky of intensity 1.
double furnaceValue(Solver const& s)
{
    double sum = 0.0;
    for (uint64_t j = 0; j < s.spectralSamples.size; ++j) {
        auto const& w = s.spectralSamples.data[j];
        float values[8] = {};
        hv::didod::illuminantValues(values, {1.0f, 1.0f, 1.0f}, &w, 1.0);
        for (int k = 0; k < 8; ++k) sum += double(w.colorMatchingY[k]) * values[k];
    }
    double const n = s.renderCamera->fStop();
    return sum * 683.0 * hv::math::kPi / (4.0 * n * n) / double(s.spectralSamples.size);
}

// The balls rendered at target noise 0 with a samples limit. Every pixel must have had `samples`
// samples; returns the pixels' mean Y.
std::vector<double> furnacePicture(uint32_t samples, bool occluder, double* converged = nullptr)
{
    Engine e;
    placeBalls(e, occluder);
    e.beauty[String("targetNoise")].set(0l);
    e.beauty[String("samplesLimit")].set(double(samples) / 1000.0);
    e.renderUnderSky(1.0);
    std::vector<double> out;
    if (::testing::Test::HasFatalFailure()) return out;
    Solver const& s = e.solver();
    uint32_t const W = s.accumulation.width, H = s.accumulation.height;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            uint32_t const k = s.renderImage.sampleCounts(x, y);
            EXPECT_EQ(k, samples) << x << ", " << y;
            out.push_back(k ? double(s.accumulation(x, y).y) / k : 0.0);
        }
    if (converged) *converged = furnaceValue(s);
    return out;
}

// Root-mean-square difference of two pictures relative to the mean of the second.
double relativeError(std::vector<double> const& a, std::vector<double> const& b)
{
    double sum2 = 0.0, mean = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        sum2 += (a[i] - b[i]) * (a[i] - b[i]);
        mean += b[i];
    }
    return a.empty() || mean <= 0.0 ? 0.0 : std::sqrt(sum2 / double(a.size())) / (mean / double(a.size()));
}

} // namespace

// Target noise 0 with a samples limit gives every pixel that many samples, and more samples keep
// lowering the error: against the furnace's known value (only the wavelengths vary, so stratified
// sets fall faster than 1 / sqrt(N)), and in the shadowed scene against a render of 16 times the
// samples, where four times the samples about halve it.
TEST(ZiziroFurnace, MoreSamplesKeepLoweringTheError)
{
    runWithWatchdog(280, [] {
        double truth = 0.0;
        std::vector<double> const a = furnacePicture(64, false, &truth);
        std::vector<double> const b = furnacePicture(256, false);
        if (HasFailure()) return;
        std::vector<double> const exact(a.size(), truth);
        double const ea = relativeError(a, exact), eb = relativeError(b, exact);
        std::printf("furnace error: %g at 64, %g at 256 samples\n", ea, eb);
        ASSERT_GT(ea, 0.0);
        EXPECT_LT(eb, 0.6 * ea);

        std::vector<double> const n1 = furnacePicture(16, true);
        std::vector<double> const n4 = furnacePicture(64, true);
        std::vector<double> const reference = furnacePicture(1024, true);
        if (HasFailure()) return;
        double const e1 = relativeError(n1, reference), e4 = relativeError(n4, reference);
        std::printf("shadowed ball error: %g at 16, %g at 64 samples\n", e1, e4);
        ASSERT_GT(e1, 0.0);
        EXPECT_LT(e4, 0.65 * e1);
    });
}

namespace {

// The stop hook's state: the claims seen in the cycle that holds 16 samples per pixel before it, and
// the claim at which the stop is requested.
std::atomic<int> g_claims {0};
constexpr int kStopAtClaim = 200;

void stopPartWayThroughACycle(Solver& s, Thread&)
{
    if (s.phaseTracker.phase < Phase::PRODUCTION_ENERGY_CONVERGING || s.phaseTracker.samplesPerPixel != 16)
        return;
    if (g_claims.fetch_add(1) + 1 != kStopAtClaim) return;
    s.adapter->stopRequest();
}

} // namespace

// A stop ends the cycle where the render threads are: the paths in flight end, no new sample starts,
// and each pixel holds its own count of recorded samples. The furnace (white ball under a uniform sky,
// whose every path is long) then shows the sky's value in every pixel, those with the cut cycle's
// samples and those without them, as a render stopped at a cycle's end would.
TEST(ZiziroFurnace, AStopPartWayThroughACycleEndsItThereWithEveryPixelWeighedByItsOwnSamples)
{
    runWithWatchdog(280, [] {
        g_claims = 0;
        Engine e(64, 64);
        placeBalls(e, false);
        e.beauty[String("targetNoise")].set(0l);
        e.beauty[String("samplesLimit")].set(1.0); // far beyond where the stop comes
        e.claimHook = stopPartWayThroughACycle;
        e.renderUnderSky(1.0);
        if (HasFatalFailure()) return;
        Solver const& s = e.solver();
        EXPECT_EQ(e.recorder.count("stop"), 1);
        EXPECT_EQ(s.ended, hv::didod::EndCondition::Stopped);
        ASSERT_GE(g_claims.load(), kStopAtClaim);
        // A 64 x 64 cycle of 8 samples per pixel is 2,048 claims of 16: the stop at the 200th leaves
        // most pixels without the cycle's samples, and the claims after it are those in progress.
        EXPECT_LT(g_claims.load(), kStopAtClaim + 8);

        double const truth = furnaceValue(s);
        uint32_t const W = s.accumulation.width, H = s.accumulation.height;
        uint32_t cut = 0, whole = 0;
        double sum = 0.0, worst = 0.0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                uint32_t const k = s.renderImage.sampleCounts(x, y);
                ASSERT_GE(k, 16u) << x << ", " << y;
                ASSERT_LE(k, 24u) << x << ", " << y;
                (k == 16 ? whole : cut) += 1;
                double const v = double(s.accumulation(x, y).y) / k;
                sum += v;
                worst = std::max(worst, std::fabs(v / truth - 1.0));
            }
        double const mean = sum / double(W * H);
        std::printf("stopped furnace: %u pixels with part of the cut cycle or all of it, %u without; mean "
                    "%g of %g, worst pixel %g off\n",
            cut, whole, mean, truth, worst);
        EXPECT_GT(cut, 0u);
        EXPECT_GT(whole, W * H / 2);
        // Only the wavelengths vary: a pixel whose count held samples it never recorded would be a
        // third or more below the sky's value.
        EXPECT_LT(worst, 0.1);
        EXPECT_NEAR(mean, truth, 0.01 * truth);
    });
}
