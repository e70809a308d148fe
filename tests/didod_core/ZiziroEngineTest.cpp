// The path tracer at work through its adapter: renders of small scenes with a render job that adds
// known values, the main loop's limits, phases and pictures, preparation, merging and generation.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/didod_core/ZiziroEngineFixture.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;

TEST(ZiziroRender, ARenderOfATinySceneEndsOnItsSamplesLimitWithTheJobsValues)
{
    runWithWatchdog(120, [] {
        Engine e;
        job().luminance = 0.5f;
        ZiziroCpuDummy& a = e.create();
        e.start();
        ASSERT_TRUE(e.wait());
        EXPECT_FALSE(a.failed);
        Solver& s = *a.solver;
        // Production starts from cleared buffers: 8 warm-up cycles, then converging cycles of 8 counted
        // samples each up to the limit of 24.
        uint32_t const n = 8 + 2;
        for (uint64_t i = 0; i < s.renderImage.sampleCounts.elementCount(); ++i)
            ASSERT_EQ(s.renderImage.sampleCounts.data[i], n) << i;
        // Sample c of a pixel went to subpixel (c & 1, (c >> 1) & 1): 3, 3, 2 and 2 of the 10 samples;
        // each merges to 4 s / n and the four average to the pixel's mean luminance.
        float const expected[4] = {0.5f * 3 * 4 / n, 0.5f * 3 * 4 / n, 0.5f * 2 * 4 / n, 0.5f * 2 * 4 / n};
        uint32_t const cells = s.mergedIlluminance.width;
        for (uint32_t y = 0; y < s.mergedIlluminance.height; ++y)
            for (uint32_t x = 0; x < cells; ++x)
                ASSERT_FLOAT_EQ(s.mergedIlluminance.at(x, y), expected[(x & 1) + 2 * (y & 1)])
                    << x << "," << y;
        EXPECT_FLOAT_EQ((expected[0] + expected[1] + expected[2] + expected[3]) / 4, 0.5f);
        EXPECT_FLOAT_EQ(s.accumulation.data[5].y, 0.5f * n);
        std::vector<Event> ev = e.recorder.snapshot();
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.front().kind, "start");
        EXPECT_EQ(ev.back().kind, "end");
        EXPECT_GE(e.recorder.images().size(), 6u); // five navigation pictures and the final one
        EXPECT_EQ(e.recorder.images().back(), "beauty");
    });
}

// The adaptive phase makes a progress picture at most once a second; the final picture must still
// hold the samples of the cycles after the last one. Every cycle adds a slightly larger luminance (the
// energy still converges), so a merge made before the last cycle differs from the sums.
TEST(ZiziroRender, TheFinalPictureHoldsTheSamplesOfEveryCycle)
{
    runWithWatchdog(120, [] {
        Engine e;
        // No pixel stops for its noise: the adaptive phase runs to the limit.
        e.beauty[String("samplesLimit")].set(0.2);
        e.beauty[String("targetNoise")].set(0l);
        ZiziroCpuDummy& a = e.create();
        job().onCycle = [](int cycle) { job().luminance = 1.0f + 1e-3f * float(cycle); };
        e.start();
        ASSERT_TRUE(e.wait());
        EXPECT_FALSE(a.failed);
        Solver& s = *a.solver;
        ASSERT_EQ(s.phaseTracker.phase, Phase::PRODUCTION_ADAPTATIVE);
        uint32_t const cells = s.mergedIlluminance.width;
        for (uint32_t y = 0; y < s.mergedIlluminance.height; ++y)
            for (uint32_t x = 0; x < cells; ++x) {
                uint32_t const n = s.renderImage.sampleCounts(x / 2, y / 2);
                ASSERT_GT(n, 0u);
                ASSERT_FLOAT_EQ(s.mergedIlluminance.at(x, y), s.cellIlluminance.at(x, y) * 4.0f / float(n))
                    << x << "," << y;
            }
    });
}
