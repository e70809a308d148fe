#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "didod/core/solvers/ziziro/PrimaryWarp.h"
#include "didod/core/solvers/ziziro/Thread.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod;
namespace zc = hv::didod::ziziro::cpu;
using RenderThread = zc::Thread;

TEST(PrimaryWarp, RunLengthFromTheSharedCursor)
{
    struct Case {
        uint32_t remaining, threads, run;
    } const cases[] = {
        {3000, 3, 1024},
        {3072, 3, 1024},
        {500, 3, 1024},
        {3073, 3, 1024},
        {100000, 3, 8333},
        {1u << 30, 16, (1u << 30) / 64},
        {5000, 0, 1250},
    };
    for (Case const& c : cases) EXPECT_EQ(zc::claimRunLength(c.remaining, c.threads), c.run) << c.remaining;
}

TEST(PrimaryWarp, SamplesPerPassByPhaseAndLevel)
{
    struct Case {
        uint32_t phase, level, g, given, target, n;
    } const cases[] = {
        {3, 0, 1, 0, 20, 8},
        {3, 0, 1, 16, 20, 4},
        {2, 6, 1, 0, 20, 8},
        {1, 0, 1, 0, 20, 1},
        {4, 0, 3, 0, 100, 24},
        {4, 1, 8, 0, 100, 16},
        {4, 1, 2, 0, 100, 8},
        {4, 2, 64, 0, 100, 32},
        {4, 3, 64, 0, 100, 16},
        {4, 3, 8, 0, 100, 8},
        {4, 4, 4096, 0, 100, 8},
        {4, 4, 1, 95, 100, 5},
        {4, 5, 4096, 0, 100, 0},
        {4, 6, 4096, 0, 100, 0},
        {4, 0, 4096, 0, 0xffffffffu, 32768},
        // A pixel at or past its target owes nothing.
        {3, 0, 1, 20, 20, 0},
        {3, 0, 1, 21, 20, 0},
        {4, 0, 8, 4000, 64, 0},
        {1, 0, 1, 7, 7, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zc::samplesThisPass(c.phase, c.level, c.g, c.given, c.target), c.n)
            << c.phase << " L" << c.level << " g" << c.g << " " << c.given << "/" << c.target;
}

namespace {

struct LaterPhase {
    uint32_t width = 5, height = 4;
    std::vector<uint32_t> alive;
    std::vector<uint32_t> samples = std::vector<uint32_t>(20, 0);
    std::vector<uint8_t> levels = std::vector<uint8_t>(20, 0);
    uint32_t cursor = 0;
    zc::PixelSource source(uint32_t phase, uint32_t target)
    {
        zc::PixelSource s;
        s.phase = phase;
        s.cursor = &cursor;
        s.width = width;
        s.height = height;
        s.alive = alive.data();
        s.aliveCount = uint32_t(alive.size());
        s.levelBytes = levels.data();
        s.numSamples = samples.data();
        s.numSamplesStride = width;
        s.numSamplesLength = samples.size();
        s.target = target;
        return s;
    }
};

} // namespace

TEST(PrimaryWarp, LaterPhasesExpandPixelsAndCarryTheRestOver)
{
    LaterPhase f;
    f.alive = {3, 7, 12, 19};
    f.samples[3] = 13; // owes 7 of 20
    RenderThread t;
    ASSERT_TRUE(t.width.set(f.width));
    zc::PixelSource const src = f.source(3, 20);
    auto& w = t.primary;

    ASSERT_EQ(w.claim(t, src), 16u);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(w.sample[i], 13 + i);
    for (uint32_t i = 7; i < 15; ++i) {
        EXPECT_EQ(w.x[i], 2u);
        EXPECT_EQ(w.y[i], 1u);
        EXPECT_EQ(w.sample[i], i - 7);
    }
    // Pixel 12 starts in the 16th entry; its other seven samples wait for the next call.
    EXPECT_EQ(w.x[15], 2u);
    EXPECT_EQ(w.y[15], 2u);
    EXPECT_EQ(w.sample[15], 0u);
    EXPECT_EQ(w.carryOwed, 7u);
    EXPECT_EQ(f.samples[12], 8u);

    ASSERT_EQ(w.claim(t, src), 15u);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(w.sample[i], 1 + i);
    for (uint32_t i = 7; i < 15; ++i) EXPECT_EQ(w.y[i] * f.width + w.x[i], 19u);
    EXPECT_EQ(w.claim(t, src), 0u);
    EXPECT_EQ(f.samples[3], 20u);
    EXPECT_EQ(f.samples[7], 8u);

    // The next pass gives the remaining 12 of pixel 7: 8, then 4.
    f.cursor = 0;
    uint32_t total = 0;
    for (uint32_t n; (n = w.claim(t, src)) != 0;) total += n;
    EXPECT_EQ(total, 8u * 3);
    EXPECT_EQ(f.samples[3], 20u); // already at the target
}

// A stop that ends the cycle where it is gives back the carried-over samples, which were counted when
// the pixel was claimed and never start: the pixel keeps the count of the samples it was given.
TEST(PrimaryWarp, AStopGivesBackTheCarriedOverSamplesAndTheRange)
{
    LaterPhase f;
    f.alive = {3, 7, 12, 19};
    f.samples[3] = 13;
    RenderThread t;
    ASSERT_TRUE(t.width.set(f.width));
    zc::PixelSource const src = f.source(3, 20);
    auto& w = t.primary;
    ASSERT_EQ(w.claim(t, src), 16u);
    ASSERT_EQ(w.carryOwed, 7u);
    ASSERT_EQ(f.samples[12], 8u);

    w.giveBack(t, src);
    EXPECT_EQ(f.samples[12], 1u); // sample 0 went out in the 16th entry
    EXPECT_EQ(f.samples[3], 20u);
    EXPECT_EQ(f.samples[7], 8u);
    EXPECT_EQ(w.carryOwed, 0u);
    EXPECT_EQ(t.begin, t.end);
    // Nothing is carried any more: a later claim goes on with new pixels from the cursor only.
    f.cursor = uint32_t(f.alive.size());
    EXPECT_EQ(w.claim(t, src), 0u);
    EXPECT_EQ(f.samples[12], 1u);
}

TEST(PrimaryWarp, AdaptivePhaseSkipsLevelFiveAndAnOutOfRangeIndexIsClamped)
{
    LaterPhase f;
    f.alive = {0, 1, 2, 999};
    f.levels[0] = 5 << 3;
    f.levels[1] = 6 << 3;
    f.levels[2] = 4 << 3;
    RenderThread t;
    ASSERT_TRUE(t.width.set(f.width));
    zc::PixelSource src = f.source(4, 1000);
    src.multiplier = 64;
    uint32_t const n = t.primary.claim(t, src);
    // Pixel 2 (level 4) gets 8; 999 is clamped into the film: (4, 3) at level 0 gets 8 * 64, of which
    // the first 8 are emitted now.
    ASSERT_EQ(n, 16u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(t.primary.x[i], 2u);
    for (uint32_t i = 8; i < 16; ++i) {
        EXPECT_EQ(t.primary.x[i], 4u);
        EXPECT_EQ(t.primary.y[i], 3u);
    }
    EXPECT_EQ(f.samples[0] + f.samples[1], 0u);
    EXPECT_EQ(f.samples[19], 512u);
}

TEST(PrimaryWarp, PhaseZeroTakesThePixelsOfTheCurrentLevelOnce)
{
    uint32_t const W = 37, H = 23;
    std::vector<uint32_t> levelMap(W * H);
    for (uint32_t i = 0; i < W * H; ++i) levelMap[i] = (i * 7) % 3;
    uint32_t cursor = 0;
    zc::PixelSource src;
    src.phase = 0;
    src.level = 1;
    src.cursor = &cursor;
    src.activeThreads = 2;
    src.width = W;
    src.height = H;
    src.levelMap = levelMap.data();
    src.levelMapStride = W;
    RenderThread t;
    ASSERT_TRUE(t.width.set(W));
    std::set<uint32_t> seen;
    for (uint32_t n; (n = t.primary.claim(t, src)) != 0;) {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t const p = t.primary.y[i] * W + t.primary.x[i];
            EXPECT_EQ(levelMap[p], 1u);
            EXPECT_TRUE(seen.insert(p).second) << p;
        }
    }
    uint32_t expected = 0;
    for (uint32_t v : levelMap) expected += v == 1;
    EXPECT_EQ(seen.size(), expected);
    EXPECT_GE(cursor, W * H);
}

TEST(PrimaryWarp, PhaseZeroStreamIsTheStandardSeedingOfThePixelHash)
{
    std::set<uint64_t> increments;
    for (uint32_t y = 0; y < 23; ++y) {
        for (uint32_t x = 0; x < 37; ++x) {
            uint64_t s1, i1, s2, i2;
            zc::phase0Stream(x, y, s1, i1);
            zc::phase0Stream(x, y, s2, i2);
            EXPECT_EQ(s1, s2);
            EXPECT_EQ(i1, i2);
            EXPECT_EQ(i1 & 1, 1u);
            increments.insert(i1);
        }
    }
    EXPECT_EQ(increments.size(), 37u * 23u); // one stream per pixel

    // Pixel (0, 0) by hand: the hash chain, then state 0, step, add the initial state, step.
    uint32_t const K2 = 1013904223u; // x * K1 + K2 with x = 0
    uint32_t a = K2, b = K2, c = a * b + K2, d = b * c + a, e = c * d + b;
    e ^= e >> 16;
    uint32_t const c1 = c ^ (c >> 16), d1 = d ^ (d >> 16), f = d1 * e + c1, g = e * f + d1;
    uint64_t const inc = 2 * (uint64_t(g) * 65536 + f) + 1;
    uint64_t state = 0;
    hv::PcgRng::step(state, inc);
    state += uint32_t(f * g + e);
    hv::PcgRng::step(state, inc);
    uint64_t s, i;
    zc::phase0Stream(0, 0, s, i);
    EXPECT_EQ(i, inc);
    EXPECT_EQ(s, state);
}
