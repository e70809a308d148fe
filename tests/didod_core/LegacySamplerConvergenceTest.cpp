// Per-pixel convergence of the legacy solver's point-set camera sampler, end to end: a floor lit
// through a pane of coated glass in pure path tracing (deep camera trees that draw many table
// dimensions). A pixel's error is measured without a reference, as the spread between two renders
// of different host seeds: every table walk of a pixel is chosen by the seed, so an error that
// belongs to the walk differs between the two renders as noise does, but does not shrink with the
// sample count. A plain-random camera sampler (every draw from the thread's generator) gives the
// unbiased reference for the mean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/didod_core/LegacyTransportKit.h"
#include "tests/didod_core/Watchdog.h"

using namespace transportkit;

namespace {

// The camera samples draw every number from the thread's generator: the pixel position, the lens,
// the first direction and lobe numbers, and the camera tree's draws (table mode off).
struct PlainRandomTiki : Tiki {
    using Tiki::Tiki;
    float3 renderSample(TikiThread& t, uint32_t x, uint32_t y, uint32_t n) override
    {
        LdsSystemTiki2::Sampler& s = t.sampler;
        s.tableMode = false;
        t.filmPosition = {float(x) + s.nextFloatPcg(), float(y) + s.nextFloatPcg()};
        s.lensSample = s.nextDouble2Pcg();
        s.firstDirectionSample = s.nextDouble2Pcg();
        s.firstLobeSample = s.nextDoublePcg();
        return Tiki::renderSample(t, x, y, n);
    }
};

// Each pixel's luminance estimate of the floor through coated glass at `samples` samples a pixel,
// on one thread (so that a seed gives the same picture on every run).
std::vector<double> floorThroughGlass(int samples, uint64_t seed, bool plainRandom)
{
    LegacyScene s(32, 32, 1);
    wallAt(s.world, "floor", 100.0, 400.0, 0.9);
    sdk::Node disk = s.world.make("disk", "");
    disk[String("radius")].set(160.0);
    sdk::Node behind = s.world.place(disk);
    behind[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -50, 1}});
    behind[String("material")].set(glowMaterial(s.world, "glow", 1.0));
    placeAt(s.world, s.world.mesh("pane"), {-150, -150, -20}, {300, 300, 4},
        coatedGlass(s.world, "glass", 3.0, 0.0));
    s.make("ppt", samples, seed, plainRandom ? new PlainRandomTiki(s.beauty) : nullptr);
    s.uniformSky(0.0f);
    std::vector<double> v;
    EXPECT_TRUE(s.render());
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) v.push_back(s.xyz(x, y).y);
    return v;
}

// The mean square of the pixels' differences between two renders, with its standard error.
Stats squaredDifferences(const std::vector<double>& a, const std::vector<double>& b)
{
    Stats d2;
    for (size_t i = 0; i < a.size(); ++i) d2.add((a[i] - b[i]) * (a[i] - b[i]));
    return d2;
}

} // namespace

// With n and 4n samples a pixel the spread between the two seeds' pictures halves (or better) when
// every pixel's estimate converges; it stayed near two thirds of its value when the draws of a
// sample shared the table walk's alternation. The bound is one half plus three standard errors
// of the measured ratio. The point sets' mean over the floor is the plain-random sampler's.
TEST(LegacySamplerConvergence, EachPixelOfADeepPathSceneConverges)
{
    runWithWatchdog(280, [] {
        constexpr int kSamples = 3;
        const std::vector<double> a1 = floorThroughGlass(kSamples, 0x5eed, false);
        const std::vector<double> b1 = floorThroughGlass(kSamples, 0xbeef, false);
        const std::vector<double> a4 = floorThroughGlass(4 * kSamples, 0x5eed, false);
        const std::vector<double> b4 = floorThroughGlass(4 * kSamples, 0xbeef, false);
        const std::vector<double> plain = floorThroughGlass(4 * kSamples, 0x5eed, true);
        ASSERT_EQ(plain.size(), 1024u);

        const Stats n1 = squaredDifferences(a1, b1), n4 = squaredDifferences(a4, b4);
        ASSERT_GT(n1.mean(), 0.0);
        ASSERT_GT(n4.mean(), 0.0);
        const double ratio = std::sqrt(n4.mean() / n1.mean());
        // The ratio's relative error: half the relative errors of the two mean squares, combined.
        const double rel = 0.5 * std::hypot(n1.se() / n1.mean(), n4.se() / n4.mean());
        const double bound = 0.5 * (1.0 + 3.0 * rel);
        std::printf(
            "pixel spread at %d / at %d samples: %.3f (bound %.3f)\n", 4 * kSamples, kSamples, ratio, bound);
        EXPECT_LE(ratio, bound);
        EXPECT_LT(bound, 0.62); // the measurement can tell a sound sampler from the fault

        Stats d;
        for (size_t i = 0; i < plain.size(); ++i) d.add(0.5 * (a4[i] + b4[i]) - plain[i]);
        Stats ref;
        for (double v : plain) ref.add(v);
        ASSERT_GT(ref.mean(), 0.0);
        std::printf(
            "point sets / plain random: %.4f (se %.4f)\n", 1.0 + d.mean() / ref.mean(), d.se() / ref.mean());
        EXPECT_NEAR(d.mean(), 0.0, 4.0 * d.se());
    });
}
