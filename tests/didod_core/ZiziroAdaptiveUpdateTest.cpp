// The adaptive sampler's update: each step of the noise and level passes, the list changes and their
// faults, the sorts, and whole updates run to a steady state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/solvers/ziziro/SamplingGuide.h"
#include "didod/core/tonemap/Tonemapping.h"

using namespace hv::didod;
using ziziro::cpu::guiding::minNeighbourLevel;
using ziziro::cpu::guiding::mortonKey;
using ziziro::cpu::guiding::RegionPool;
using ziziro::cpu::guiding::SamplingGuide;
using ziziro::cpu::guiding::SensorNoise;
using ziziro::cpu::guiding::sortEight;
using ziziro::cpu::guiding::sortIndices;
using ziziro::cpu::guiding::sortPixelsMorton;

namespace {

// A frame of W x H pixels with its guide and the sample buffers the update reads.
struct Frame {
    SamplingGuide guide;
    Vector2d<float3, true> colour;
    ImageFloat luminances[8];
    Vector2d<uint32_t, true> counts;
    Reinhard tonemap; // burn 1: a plain exposure scale
    uint32_t width = 0, height = 0;

    Frame(uint32_t w, uint32_t h, uint2 origin = {0, 0}, uint2 size = {0, 0}) : width(w), height(h)
    {
        if (size.x == 0) size = {w, h};
        guide.seed(7, 11);
        EXPECT_TRUE(guide.init({w, h}, origin, size, 0, true, true, true));
        colour.allocate({w, h});
        colour.fill({0.0f, 0.0f, 0.0f});
        counts.allocate({w, h});
        counts.fill(0);
        for (ImageFloat& l : luminances) {
            l.allocate({w, h});
            l.fill(0.0f);
        }
        tonemap.burn = 1.0f;
        SensorNoise& sn = guide.sensorNoise;
        sn.nTargetSamples = 1000;
        sn.iTargetLevel = 0;
        sn.noiseThreshold = 0.01f;
        sn.nBaseSamples = 0xFFFFFFFFu;
        sn.levelScale = -0.0f;
    }

    SensorNoise& sn() { return guide.sensorNoise; }
    uint8_t& byte(uint32_t x, uint32_t y) { return guide.sensorNoise.levels(x, y); }

    // Pixel (x, y) with m samples, grey colour of luminance y0 and buffer means[k].
    void setPixel(uint32_t x, uint32_t y, uint32_t m, float luminance, float const (&means)[8])
    {
        counts(x, y) = m;
        colour(x, y) = {0.9505f * luminance, luminance, 1.089f * luminance};
        for (uint32_t k = 0; k < 8; ++k) luminances[k].at(x, y) = means[k] * float(m) / 8.0f;
    }
    void setFlat(uint32_t x, uint32_t y, uint32_t m) { setPixel(x, y, m, 1.0f, {1, 1, 1, 1, 1, 1, 1, 1}); }
    void setNoisy(uint32_t x, uint32_t y, uint32_t m)
    {
        setPixel(x, y, m, 1.0f, {0.1f, 2, 0.3f, 1.7f, 0.2f, 1.9f, 0.5f, 1.5f});
    }

    void update(RegionPool& pool)
    {
        guide.sensorNoise.update(pool, guide.vPixelsAlive, colour, luminances, counts, tonemap, 1.0f);
    }
    void noisePass(RegionPool& pool)
    {
        guide.sensorNoise.noisePass(pool, guide.vPixelsAlive, colour, luminances, counts, tonemap, 1.0f);
    }
    std::vector<uint32_t> alive() const { return {guide.vPixelsAlive.begin(), guide.vPixelsAlive.end()}; }
    std::vector<uint8_t> levels() const
    {
        SensorNoise const& s = guide.sensorNoise;
        return {s.levels.data, s.levels.data + s.levels.elementCount()};
    }
};

struct Pool {
    RegionPool pool;
    explicit Pool(uint32_t workers) { pool.start(workers, false); }
};

} // namespace

TEST(SensorNoiseUpdate, NoisePassMovesEachByteByTheStateTable)
{
    Pool p(3);
    struct Case {
        char const* what;
        uint8_t from;
        uint32_t m;
        bool quiet;
        uint32_t baseSamples;
        bool targetsZero;
        uint8_t to;
    };
    uint32_t const never = 0xFFFFFFFFu;
    Case const cases[] = {
        {"hot, quiet", 0x00, 8, true, never, false, 0x01},
        {"count 6, quiet", 0x06, 8, true, never, false, 0x07},
        {"count 7, quiet: level 1", 0x07, 8, true, never, false, 0x09},
        {"level 2 snapshot 1, quiet", 0x11, 8, true, never, false, 0x12},
        {"level 5, quiet", 0x2D, 8, true, never, false, 0x2D},
        {"level 4, noisy, below target samples", 0x23, 8, false, never, false, 0x00},
        {"level 4, noisy, at target samples", 0x23, 1000, false, never, false, 0x24},
        {"count 5, noisy, past target samples", 0x05, 5000, false, never, false, 0x06},
        {"base samples reached, target met", 0x11, 32, false, 16, false, 0xAD},
        {"base samples reached, target missed", 0x11, 32, true, 16, true, 0x00},
        {"stop request is skipped", 0xAD, 8, false, never, false, 0xAD},
        {"stopped after a request is skipped", 0xB6, 8, true, never, false, 0xB6},
        {"m = 0xFFFFFFFE never meets the never-base", 0x2D, 0xFFFFFFFEu, true, never, false, 0x2D},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f(1, 1);
        f.setFlat(0, 0, c.m);
        f.byte(0, 0) = c.from;
        f.sn().noiseThreshold = c.quiet ? 0.01f : 0.0f; // a flat pixel's noise is 0
        f.sn().nBaseSamples = c.baseSamples;
        if (c.targetsZero) std::fill(std::begin(f.sn().noiseTargets), std::end(f.sn().noiseTargets), 0.0f);
        f.noisePass(p.pool);
        EXPECT_EQ(int(f.byte(0, 0)), int(c.to));
    }
}

TEST(SensorNoiseUpdate, InterpolatedTargetBlendsNeighbouringTargets)
{
    // pos = iTargetLevel + ln(m / base) * scale = 2 + ln(e) * 0.5 = 2.5: the target lies halfway between
    // targets 2 and 3, and a pixel is stopped only when its noise stays below it.
    Pool p(1);
    float const mid = 0.5f * (SamplingGuide::noiseTarget(2) + SamplingGuide::noiseTarget(3));
    for (float const noiseScale : {0.98f, 1.02f}) {
        Frame f(1, 1);
        f.setNoisy(0, 0, 2718);
        f.sn().iTargetLevel = 2;
        f.sn().nBaseSamples = 1000;
        f.sn().levelScale = 0.5f / std::log(2.718f);
        f.sn().nTargetSamples = 5000;
        float const noiseNoisy = SensorNoise::measureNoise(
            f.colour(0, 0), {0.1f, 2, 0.3f, 1.7f, 0.2f, 1.9f, 0.5f, 1.5f}, f.tonemap, 1.0f);
        // Scale the whole target table so that the blended target sits just above or below the noise.
        float const k = noiseNoisy / mid * noiseScale;
        for (float& t : f.sn().noiseTargets) t *= k;
        f.noisePass(p.pool);
        EXPECT_EQ(int(f.byte(0, 0)), noiseScale > 1.0f ? 0xAD : 0x00) << noiseScale;
    }
}

TEST(SensorNoiseUpdate, BadSamplesMeasureNoiseZeroAndArePromoted)
{
    Pool p(2);
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    struct Case {
        char const* what;
        uint32_t m;
        float luminance;
        float first; // buffer 0's mean (the rest spread as a noisy pixel)
        uint8_t to;
        uint32_t hot;
    };
    Case const cases[] = {
        {"noisy buffers, Y = 1", 64, 1.0f, 0.1f, 0x00, 1},
        {"noisy buffers, Y at 1e-24", 64, 1e-24f, 0.1f, 0x01, 0},
        {"no samples, black", 0, 0.0f, 0.0f, 0x01, 0},
        {"no samples, coloured", 0, 1.0f, 0.1f, 0x01, 0},
        {"a buffer not a number", 64, 1.0f, nan, 0x01, 0},
        {"a buffer infinite", 64, 1.0f, inf, 0x01, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f(1, 1);
        f.setPixel(0, 0, std::max(c.m, 1u), c.luminance, {c.first, 2, 0.3f, 1.7f, 0.2f, 1.9f, 0.5f, 1.5f});
        if (c.m == 0) f.counts(0, 0) = 0;
        f.sn().noiseThreshold = 1e-4f;
        f.noisePass(p.pool);
        EXPECT_EQ(int(f.byte(0, 0)), int(c.to));
        EXPECT_EQ(f.sn().nPixelsHot, c.hot);
        EXPECT_TRUE(std::isfinite(f.sn().meanNoiseHot));
    }
}

TEST(SensorNoiseUpdate, NoiseIsZeroForAgreeingBuffersAndGrowsWithTheirSpread)
{
    Reinhard tm;
    tm.burn = 1.0f;
    float3 const grey {0.9505f * 0.4f, 0.4f, 1.089f * 0.4f};
    float last = -1.0f;
    for (float const spread : {0.0f, 0.01f, 0.05f, 0.1f, 0.2f, 0.4f}) {
        float means[8];
        for (uint32_t k = 0; k < 8; ++k) means[k] = 0.4f * (1.0f + spread * (k % 2 ? 1.0f : -1.0f));
        float const noise = SensorNoise::measureNoise(grey, means, tm, 1.0f);
        if (spread == 0.0f)
            EXPECT_EQ(noise, 0.0f);
        else
            EXPECT_GT(noise, last) << spread;
        last = noise;
    }
    // The order of the buffers does not matter.
    float const a[8] = {0.3f, 0.5f, 0.4f, 0.6f, 0.2f, 0.45f, 0.35f, 0.55f};
    float const b[8] = {0.55f, 0.2f, 0.6f, 0.3f, 0.35f, 0.5f, 0.45f, 0.4f};
    EXPECT_EQ(SensorNoise::measureNoise(grey, a, tm, 1.0f), SensorNoise::measureNoise(grey, b, tm, 1.0f));
}

// The noise is that of the colours the sensor shows: a pixel far above white (a huge dome texel) under an
// exposure that brings it back measures what the same pixel does at its shown level.
TEST(SensorNoiseUpdate, APixelFarAboveWhiteMeasuresTheNoiseItShows)
{
    Aces2 tm;
    float3 const grey {0.9505f * 0.4f, 0.4f, 1.089f * 0.4f};
    float const means[8] = {0.3f, 0.5f, 0.4f, 0.6f, 0.2f, 0.45f, 0.35f, 0.55f};
    float const shown = SensorNoise::measureNoise(grey, means, tm, 1.0f);
    ASSERT_GT(shown, 0.0f);
    for (const float k : {1e10f, 1e20f, 1e30f}) {
        float scaled[8];
        for (int i = 0; i < 8; ++i) scaled[i] = means[i] * k;
        const float noise = SensorNoise::measureNoise(grey * k, scaled, tm, 1.0f / k);
        EXPECT_NEAR(noise, shown, 1e-3f * shown) << k;
    }
}

TEST(SensorNoiseUpdate, HotStatisticsSumOverThreads)
{
    for (uint32_t workers : {1u, 5u}) {
        Pool p(workers);
        Frame f(40, 30);
        double noiseSum = 0;
        uint64_t samples = 0;
        uint32_t hot = 0;
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x) {
                uint32_t const m = 8 + (x + y) % 13;
                if ((x * 7 + y) % 3 == 0) {
                    float const s = 0.1f * float(1 + x % 5);
                    f.setPixel(x, y, m, 0.5f, {1 - s, 1 + s, 1 - s, 1 + s, 1, 1, 1, 1});
                    float const means[8] = {1 - s, 1 + s, 1 - s, 1 + s, 1, 1, 1, 1};
                    float const noise = SensorNoise::measureNoise(f.colour(x, y), means, f.tonemap, 1.0f);
                    ASSERT_GE(noise, f.sn().noiseThreshold);
                    noiseSum += noise;
                    samples += m;
                    ++hot;
                } else {
                    f.setFlat(x, y, m);
                }
            }
        f.noisePass(p.pool);
        EXPECT_EQ(f.sn().nPixelsHot, hot);
        EXPECT_EQ(f.sn().nSamplesHot, samples);
        EXPECT_NEAR(f.sn().meanNoiseHot, noiseSum / hot, 1e-5 * noiseSum / hot);
    }
    Pool p(2);
    Frame quiet(4, 4);
    quiet.noisePass(p.pool);
    EXPECT_EQ(quiet.sn().nPixelsHot, 0u);
    EXPECT_EQ(quiet.sn().meanNoiseHot, 0.0f);
}

TEST(SensorNoiseUpdate, LevelPassLimitsByTheNeighbourhood)
{
    Pool p(2);
    struct Case {
        char const* what;
        uint8_t centre;
        uint8_t neighbours;
        uint8_t first; // the neighbour at (0, 0)
        bool alone;    // a 1 x 1 region
        uint8_t to;
        bool stopped;
        uint32_t revived;
    };
    Case const cases[] = {
        {"hot is not touched", 0x00, 0x2D, 0x2D, false, 0x00, false, 0},
        {"quiet count at level 0", 0x05, 0x2D, 0x2D, false, 0x05, false, 0},
        {"stop request is listed", 0xAD, 0x2D, 0x2D, false, 0xAD, true, 0},
        {"snapshot 0 is left", 0x10, 0x2D, 0x2D, false, 0x10, false, 0},
        {"held at 1 by a hot neighbour", 0x09, 0x2D, 0x00, false, 0x09, false, 0},
        {"floor 3 allows 2 from 1", 0x09, 0x1B, 0x1B, false, 0x11, false, 0},
        {"floor of snapshots not levels", 0x1B, 0x11, 0x11, false, 0x13, false, 0},
        {"level 4 beside stopped pixels stops", 0x24, 0x36, 0x36, false, 0x2C, true, 0},
        {"level 5 among level 5 stops", 0x2D, 0x2D, 0x2D, false, 0x2D, true, 0},
        {"level 5 woken by a hot neighbour revives the stopped", 0x2D, 0x36, 0x00, false, 0x0D, false, 7},
        {"stopped after a request is never revived", 0x2D, 0xB6, 0x00, false, 0x0D, false, 0},
        {"alone: floor 5", 0x09, 0x00, 0x00, true, 0x11, false, 0},
        {"alone at level 4: stops", 0x24, 0x00, 0x00, true, 0x2C, true, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f(3, 3, c.alone ? uint2 {1, 1} : uint2 {0, 0}, c.alone ? uint2 {1, 1} : uint2 {3, 3});
        f.sn().levels.fill(c.neighbours);
        f.byte(0, 0) = c.first;
        f.byte(1, 1) = c.centre;
        f.guide.vPixelsAlive.size = 0;
        f.guide.vPixelsAlive.push_back(4);
        uint32_t stops = 0, revivals = 0;
        f.sn().levelPass(p.pool, f.guide.vPixelsAlive, stops, revivals);
        EXPECT_EQ(int(f.byte(1, 1)), int(c.to));
        EXPECT_EQ(stops, c.stopped ? 1u : 0u);
        if (c.stopped) {
            EXPECT_EQ(f.sn().vPixelsStopped[0], 0u); // the position in the list
        }
        EXPECT_EQ(revivals, c.revived);
        std::vector<uint32_t> got(f.sn().vPixelsRevived.data, f.sn().vPixelsRevived.data + revivals);
        std::sort(got.begin(), got.end());
        if (c.revived == 7) {
            EXPECT_EQ(got, (std::vector<uint32_t> {1, 2, 3, 5, 6, 7, 8}));
        }
    }
}

TEST(SensorNoiseUpdate, NeighbourFloorSeesOnlyTheRegion)
{
    Frame f(4, 3);
    f.sn().levels.fill(0x1B); // level 3, snapshot 3
    f.byte(0, 0) = 0x00;      // hot
    f.byte(3, 2) = 0x12;      // snapshot 2
    struct Case {
        uint2 min, max;
        uint32_t x, y, floor;
    };
    Case const cases[] = {
        {{0, 0}, {4, 3}, 1, 1, 0}, // hot neighbour
        {{1, 0}, {4, 3}, 1, 1, 3}, // the hot one is outside
        {{0, 0}, {4, 3}, 2, 1, 2}, // snapshot 2 at the corner
        {{0, 0}, {4, 3}, 0, 2, 3}, // row and column -1 outside
        {{2, 1}, {3, 2}, 2, 1, 5}, // nobody inside
    };
    for (Case const& c : cases)
        EXPECT_EQ(minNeighbourLevel(f.sn().levels, c.min, c.max, c.x, c.y), c.floor) << c.x << "," << c.y;
}

TEST(SensorNoiseUpdate, ListChangesRemoveRevivedAndRepairBadEntries)
{
    LogCapture log;
    bool const dev = logDevEnabled();
    {
        // The fault of a stale stop entry with nothing listed: dropped, nothing written.
        Frame f(4, 4);
        f.guide.vPixelsAlive.size = 0;
        f.sn().vPixelsStopped[0] = 5;
        f.sn().vPixelsStopped[1] = 0;
        std::vector<uint8_t> const before = f.levels();
        f.sn().applyListChanges(f.guide.vPixelsAlive, 2, 0);
        EXPECT_TRUE(f.guide.vPixelsAlive.empty());
        EXPECT_EQ(f.levels(), before);
        EXPECT_EQ(log.contains("SensorNoise::update: iPixel 5, vPixelsAlive.length() 0"), dev);
    }
    {
        // A stale entry in a list of three removes the last position; a revival past the image takes
        // the last pixel; two revivals of one pixel add it once.
        Frame f(4, 4);
        f.guide.vPixelsAlive.size = 0;
        for (uint32_t v : {9u, 3u, 12u}) f.guide.vPixelsAlive.push_back(v);
        f.byte(1, 0) = SensorNoise::kStopped;
        f.sn().vPixelsStopped[0] = 7;
        f.sn().vPixelsRevived[0] = 1;
        f.sn().vPixelsRevived[1] = 99;
        f.sn().vPixelsRevived[2] = 1;
        f.sn().applyListChanges(f.guide.vPixelsAlive, 1, 3);
        std::vector<uint32_t> got = f.alive();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<uint32_t> {1, 3, 9, 15}));
        EXPECT_EQ(int(f.byte(0, 3)), 0x36); // pixel 12 removed
        EXPECT_EQ(int(f.byte(1, 0)), 0x2D); // revived
        EXPECT_EQ(int(f.byte(3, 3)), 0x2D); // the repaired revival
        EXPECT_EQ(log.contains("SensorNoise::update: iPixel 99, fullSize 4x4"), dev);
    }
    {
        // Removal keeps bit 7 of a stop request; largest positions go first so the rest stay valid.
        Frame f(8, 1);
        f.byte(2, 0) = SensorNoise::kStopRequest;
        for (uint32_t i = 0; i < 3; ++i) f.sn().vPixelsStopped[i] = std::vector<uint32_t> {7, 2, 6}[i];
        f.sn().applyListChanges(f.guide.vPixelsAlive, 3, 0);
        // Position 2 took the last entry (5); three changes in five re-sort the list.
        EXPECT_EQ(f.alive(), (std::vector<uint32_t> {0, 1, 3, 4, 5}));
        EXPECT_EQ(int(f.byte(2, 0)), 0xB6);
        EXPECT_EQ(int(f.byte(6, 0)), 0x36);
        EXPECT_EQ(int(f.byte(7, 0)), 0x36);
    }
}

TEST(SensorNoiseUpdate, ListReSortsPastOneSixtyFourthOfChanges)
{
    Pool p(4);
    for (uint32_t const before : {100u, 101u}) {
        Frame f(80, 80); // 6400 listed pixels in raster order, all hot and noisy: no change of their own
        for (uint32_t y = 0; y < 80; ++y)
            for (uint32_t x = 0; x < 80; ++x) f.setNoisy(x, y, 8);
        f.sn().nChangesSinceSort = before;
        std::vector<uint32_t> const raster = f.alive();
        f.update(p.pool);
        std::vector<uint32_t> const after = f.alive();
        if (before == 100) {
            EXPECT_EQ(after, raster);
            EXPECT_EQ(f.sn().nChangesSinceSort, 100u);
        } else {
            std::vector<uint32_t> sorted = raster;
            std::sort(sorted.begin(), sorted.end(),
                [](uint32_t a, uint32_t b) { return mortonKey(a, 80) < mortonKey(b, 80); });
            EXPECT_EQ(after, sorted);
            EXPECT_EQ(f.sn().nChangesSinceSort, 0u);
        }
        EXPECT_EQ(f.sn().nUpdates, 1u);
    }
}

TEST(SensorNoiseUpdate, OnePixelRegionClimbsOneLevelPerPassAndStops)
{
    Pool p(2);
    Frame f(5, 5, {2, 2}, {1, 1});
    f.setFlat(2, 2, 8);
    std::vector<int> seen;
    for (int i = 0; i < 12 && !f.guide.vPixelsAlive.empty(); ++i) {
        f.update(p.pool);
        seen.push_back(f.byte(2, 2));
    }
    // Seven quiet counts, level 1 promoted to 2 at once, then 3, 4 and the stop from 4 to 5.
    EXPECT_EQ(seen, (std::vector<int> {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x11, 0x1A, 0x23, 0x36}));
    EXPECT_TRUE(f.guide.vPixelsAlive.empty());
}

TEST(SensorNoiseUpdate, HotPixelHoldsItsNeighboursByDistance)
{
    Pool p(4);
    Frame f(15, 15);
    for (uint32_t y = 0; y < 15; ++y)
        for (uint32_t x = 0; x < 15; ++x) f.setFlat(x, y, 8);
    f.setNoisy(7, 7, 8);
    for (int i = 0; i < 30; ++i) f.update(p.pool);
    for (uint32_t y = 0; y < 15; ++y)
        for (uint32_t x = 0; x < 15; ++x) {
            uint32_t const d = std::max(uint32_t(std::abs(int(x) - 7)), uint32_t(std::abs(int(y) - 7)));
            EXPECT_EQ(SensorNoise::levelOf(f.byte(x, y)), std::min(d, 5u) + (d >= 6 ? 1u : 0u))
                << x << "," << y;
        }
    // The listed pixels are those within distance 5.
    EXPECT_EQ(f.guide.vPixelsAlive.size, 11u * 11u);
}

TEST(SensorNoiseUpdate, StopRequestsPastTheListFollowInTheNextUpdate)
{
    for (uint32_t workers : {1u, 8u}) {
        Pool p(workers);
        Frame f(100, 50);
        f.sn().levels.fill(SensorNoise::kStopRequest);
        f.update(p.pool);
        EXPECT_EQ(f.guide.vPixelsAlive.size, 5000u - 4096u);
        uint32_t removed = 0;
        for (uint8_t b : f.levels()) removed += b == 0xB6;
        EXPECT_EQ(removed, 4096u);
        for (uint32_t v : f.alive()) EXPECT_EQ(int(f.sn().levels[v]), 0xAD);
        f.update(p.pool);
        EXPECT_TRUE(f.guide.vPixelsAlive.empty());
        for (uint8_t b : f.levels()) EXPECT_EQ(int(b), 0xB6);
    }
}

TEST(SensorNoiseUpdate, OneAndEightWorkersGiveTheSameMapsAndLists)
{
    auto run = [](uint32_t workers, std::vector<std::vector<uint32_t>>& lists,
                   std::vector<std::vector<uint8_t>>& maps) {
        Pool p(workers);
        Frame f(64, 48, {2, 3}, {60, 44});
        uint32_t rng = 12345;
        auto next = [&] {
            rng = rng * 1664525u + 1013904223u;
            return float(rng >> 8) / 16777216.0f;
        };
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // Noisy blobs on a quiet ground.
                bool const noisy = ((x / 9 + y / 7) % 5 == 0) && next() < 0.7f;
                float const s = noisy ? 0.3f + next() : 0.0f;
                f.setPixel(x, y, 8 + (x * y) % 9, 0.2f + next(), {1 - s, 1 + s, 1, 1, 1 - s, 1 + s, 1, 1});
            }
        for (int i = 0; i < 16; ++i) {
            f.update(p.pool);
            lists.push_back(f.alive());
            maps.push_back(f.levels());
            // Quiet some noisy pixels and wake some quiet ones between updates.
            for (uint32_t k = 0; k < 40; ++k) {
                uint32_t const x = 2 + uint32_t(next() * 60), y = 3 + uint32_t(next() * 44);
                if (k % 2)
                    f.setNoisy(x, y, 8);
                else
                    f.setFlat(x, y, 8);
            }
        }
    };
    std::vector<std::vector<uint32_t>> lists1, lists8;
    std::vector<std::vector<uint8_t>> maps1, maps8;
    run(1, lists1, maps1);
    run(8, lists8, maps8);
    ASSERT_EQ(lists1.size(), lists8.size());
    for (size_t i = 0; i < lists1.size(); ++i) {
        EXPECT_EQ(lists1[i], lists8[i]) << "update " << i;
        EXPECT_EQ(maps1[i], maps8[i]) << "update " << i;
    }
}

TEST(SensorNoiseSort, BothSortsAgreeWithTheStandardSort)
{
    uint32_t rng = 99;
    auto next = [&] {
        rng = rng * 1664525u + 1013904223u;
        return rng;
    };
    for (uint32_t const n : {0u, 1u, 2u, 31u, 32u, 33u, 100u, 1000u, 20000u}) {
        for (uint32_t const modulus : {3u, 1000u, 0xFFFFFFFFu}) { // many equal values, some, few
            std::vector<uint32_t> v(n);
            for (uint32_t& x : v) x = next() % modulus;
            std::vector<uint32_t> a = v, b = v, ref = v;
            sortIndices(a.data(), n);
            std::sort(ref.begin(), ref.end());
            EXPECT_EQ(a, ref) << n << " " << modulus;
            uint32_t const width = 777;
            for (uint32_t& x : b) x %= width * 600;
            std::vector<uint32_t> mref = b;
            sortPixelsMorton(b.data(), n, width);
            std::sort(mref.begin(), mref.end(),
                [&](uint32_t p, uint32_t q) { return mortonKey(p, width) < mortonKey(q, width); });
            EXPECT_EQ(b, mref) << n << " " << modulus;
        }
    }
    // Already sorted and reversed inputs.
    std::vector<uint32_t> up(5000), down(5000);
    for (uint32_t i = 0; i < 5000; ++i) up[i] = i, down[i] = 5000 - i;
    std::vector<uint32_t> u = up, d = down;
    sortIndices(u.data(), 5000);
    sortIndices(d.data(), 5000);
    EXPECT_EQ(u, up);
    EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
}

TEST(SensorNoiseSort, MortonKeysInterleaveTheBitsOfXAndY)
{
    auto reference = [](uint32_t v, uint32_t w) {
        uint32_t const x = (v % w) & 0xFFFF, y = (v / w) & 0xFFFF;
        uint32_t key = 0;
        for (uint32_t b = 0; b < 16; ++b) key |= ((x >> b) & 1u) << (2 * b) | ((y >> b) & 1u) << (2 * b + 1);
        return key;
    };
    uint32_t rng = 5;
    for (uint32_t const w : {1u, 7u, 1920u, 65536u, 70001u}) {
        for (int i = 0; i < 2000; ++i) {
            rng = rng * 1664525u + 1013904223u;
            EXPECT_EQ(mortonKey(rng, w), reference(rng, w)) << rng << " " << w;
        }
    }
    EXPECT_EQ(mortonKey(3 * 10 + 5, 10), reference(35, 10));
}

TEST(SensorNoiseSort, EightValueNetworkSortsEveryZeroOneInput)
{
    // A comparator network that sorts every 0/1 input sorts every input.
    for (uint32_t bits = 0; bits < 256; ++bits) {
        float v[8];
        for (uint32_t k = 0; k < 8; ++k) v[k] = float((bits >> k) & 1u);
        sortEight(v);
        EXPECT_TRUE(std::is_sorted(v, v + 8)) << bits;
    }
    float nan[8] = {1, std::numeric_limits<float>::quiet_NaN(), 3, 0, 2, 5, 4, 7};
    sortEight(nan); // no fault; the numbers stay numbers
    int numbers = 0;
    for (float x : nan) numbers += !std::isnan(x);
    EXPECT_GE(numbers, 7);
}
