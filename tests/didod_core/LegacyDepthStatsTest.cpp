// The per-pixel depth statistics of a legacy render: with "rrGuiding" on, every camera sample that
// finds radiance records the smallest depth it found it at, and the roulette map is built from those
// records; with it off no record is kept.
#include <gtest/gtest.h>

#include <string>

#include "tests/didod_core/LegacyTransportKit.h"
#include "tests/didod_core/Watchdog.h"

using namespace transportkit;

// A glowing ball before a wall that fills the view, rendered with direct lighting: a camera sample
// finds radiance at its first hit (depth 2: the root is depth 1), or, when the one light sample it
// takes there is shadowed, one bounce deeper. After 36 iterations (roulette updates at 16 and 32)
// each pixel has a record per sample that found radiance and the roulette map reads 16 x the mean
// depth, between 32 and 48.
TEST(LegacyDepthStats, SamplesRecordTheirDepthsAndTheRouletteMapFollows)
{
    runWithWatchdog(120, [] {
        for (const bool on : {true, false}) {
            LegacyScene s(32, 32, 2);
            s.litDisk();
            s.make("ptdl", 11);
            s.set("rrGuiding", on ? "on" : "off");
            s.uniformSky(0.0f);
            ASSERT_TRUE(s.render());
            Tiki& t = static_cast<Tiki&>(*s.solver);
            QsiOld& q = s.image();
            const uint32_t samples = q.sampleCounts(0, 0);
            ASSERT_EQ(samples, 36u);
            // The run's radius scale is the camera's sensor factor (ISO 100: 1).
            EXPECT_FLOAT_EQ(t.radiusScale, 0.01f * s.world.render.camera->iso());
            if (!on) {
                EXPECT_EQ(t.guiding.depthStatAt(5, 5), nullptr);
                continue;
            }
            uint64_t counted = 0;
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x) {
                    const DepthStat* d = t.guiding.depthStatAt(x, y);
                    ASSERT_NE(d, nullptr);
                    EXPECT_LE(d->count, samples) << x << "," << y;
                    EXPECT_GT(d->count, samples / 2) << x << "," << y;
                    counted += d->count;
                    const double mean = d->total / double(d->count);
                    EXPECT_GE(mean, 2.0) << x << "," << y;
                    EXPECT_LE(mean, 3.0) << x << "," << y;
                    EXPECT_GE(d->roulette, 32u) << x << "," << y;
                    EXPECT_LE(d->roulette, 48u) << x << "," << y;
                }
            EXPECT_GT(counted, 0u);
        }
    });
}
