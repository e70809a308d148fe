// The legacy solver's guiding state: tile masks, emission guides and the roulette map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/solvers/legacy/TikiGuiding.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod;

namespace {

Vector<EmitterRecord> emitters(uint32_t n, uint32_t guided = 0)
{
    Vector<EmitterRecord> list(n);
    for (uint32_t i = 0; i < n; ++i) {
        list[i] = EmitterRecord {};
        if (i < guided) {
            list[i].guideFlags = EmitterRecord::kGuided;
            list[i].guideIndex = int32_t(i);
        }
    }
    return list;
}

// A guiding state of one guided emitter with one registered thread grid.
struct GuideRig {
    GuideRig()
    {
        guiding.setup({64, 64}, emitters(1, 1), true, false, false, false);
        guiding.setThreadCount(1);
        thread.init(guiding);
        guiding.threadGuides[0] = &thread;
    }
    GuideCell& cell(uint32_t row, uint32_t column)
    {
        return thread.cells[0][row * EmitterGuide::kSide + column];
    }
    const EmitterGuide& guide() const { return guiding.emitterGuides[0]; }
    TikiGuiding guiding;
    ThreadGuide thread;
};

// The chi-square quantile at 1 - 1e-4 for k degrees of freedom (Wilson-Hilferty).
double chiSquareCritical(double k)
{
    const double z = 3.7190164854556804, h = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - h + z * std::sqrt(h), 3.0);
}

} // namespace

// ---- Tiles --------------------------------------------------------------------------------------

TEST(LegacyGuiding, TileGridAndFlagsFollowTheSettings)
{
    TikiGuiding g;
    g.setup({1920, 1080}, emitters(3), true, true, false, false);
    EXPECT_EQ(g.tilesX, 241u);
    EXPECT_EQ(g.tilesY(), 136u);
    EXPECT_EQ(g.tiles.size, 241u * 136u);

    struct Case {
        bool dl, da, rr;
        uint32_t flags;
    };
    for (const Case& c :
        {Case {true, false, false, 1}, Case {false, true, false, 2}, Case {true, true, false, 3},
            Case {false, false, true, 16}, Case {false, false, false, 0}, Case {true, true, true, 19}}) {
        g.setup({100, 50}, emitters(5), true, c.dl, c.da, c.rr);
        EXPECT_EQ(g.flags, c.flags) << c.dl << c.da << c.rr;
        EXPECT_EQ(g.hasTiles(), c.dl || c.da);
        EXPECT_EQ(g.depthStats.size != 0 && (g.flags & 16), c.rr);
        EXPECT_EQ(g.depthStatAt(99, 49) != nullptr, c.rr);
    }
    // A fresh tile considers every emitter, as a vertex without a tile does.
    g.setup({16, 16}, emitters(2), true, true, true, true);
    EXPECT_EQ(TikiGuiding::activeMask(g.tileAt(3, 3), true), LightTile::kAll);
    EXPECT_EQ(TikiGuiding::activeMask(nullptr, false), LightTile::kAll);
    EXPECT_EQ(g.tileAt(16, 0), nullptr);

    // More than 64 emitters: no tiles whatever the settings.
    g.setup({1920, 1080}, emitters(65), true, true, true, false);
    EXPECT_FALSE(g.hasTiles());
    EXPECT_EQ(g.flags & 3u, 0u);
    EXPECT_EQ(g.tileAt(0, 0), nullptr);
    uint64_t state = 1, inc = 3;
    g.update(state, inc, 16); // no tiles: the generator is not drawn
    EXPECT_EQ(state, 1u);

    // Images narrower than a tile and 1 x 1 still get their tile.
    for (uint2 res : {uint2 {5, 3}, uint2 {1, 1}}) {
        g.setup(res, emitters(1), true, true, false, true);
        EXPECT_EQ(g.tilesX, 1u);
        ASSERT_NE(g.tileAt(0, 0), nullptr);
        g.update(state, inc, 16);
        EXPECT_EQ(g.tileAt(0, 0)->activeDirect, 1u);
    }
}

TEST(LegacyGuiding, BitChanceAndMaskUpdate)
{
    EXPECT_EQ(bitChance(0), 1.0f);
    EXPECT_EQ(bitChance(511), 1.0f);
    EXPECT_FLOAT_EQ(bitChance(512), 0.75f);
    EXPECT_FLOAT_EQ(bitChance(1024), 0.625f);
    EXPECT_FLOAT_EQ(bitChance(2048), 0.5f);
    EXPECT_FLOAT_EQ(bitChance(16384), 0.125f);
    EXPECT_FLOAT_EQ(bitChance(32768), 0.0625f);
    EXPECT_FLOAT_EQ(bitChance(0xFFFFFFFFu), 0.0625f);

    TikiGuiding g;
    g.setup({40, 40}, emitters(3), true, true, true, false); // 6 x 6 tiles
    // Counts as the solver leaves them: every emitter active everywhere after any update.
    uint64_t state = 7, inc = 11;
    g.update(state, inc, 1);
    for (const LightTile& t : g.tiles) {
        EXPECT_EQ(t.activeDirect, 7u);
        EXPECT_EQ(t.activeIndirect, 7u);
    }
    // The one draw of an update is a PCG32 step of the control generator.
    uint64_t expected = 7;
    hv::PcgRng::step(expected, 11);
    EXPECT_EQ(state, expected);

    LightTile& interior = g.tiles[2 * 6 + 2];
    interior.directCounts[0] = 1024; // p = 0.625
    g.updateLightMasks(0.7f);
    EXPECT_EQ(interior.activeDirect & 1u, 0u);
    EXPECT_EQ(interior.activeIndirect & 1u, 1u);
    g.updateLightMasks(0.6f);
    EXPECT_EQ(interior.activeDirect & 1u, 1u);

    interior.directCounts[1] = 16384; // p = 0.125, 0.25 beside a neighbour that saw the emitter
    g.updateLightMasks(0.2f);
    EXPECT_EQ(interior.activeDirect & 2u, 0u);
    g.tiles[1 * 6 + 3].markSeen(true, 1); // diagonal neighbour
    g.updateLightMasks(0.2f);
    EXPECT_EQ(interior.activeDirect & 2u, 2u);
    g.updateLightMasks(0.3f);
    EXPECT_EQ(interior.activeDirect & 2u, 0u);
    // A seen emitter is always active, whatever its count.
    interior.markSeen(true, 1);
    g.updateLightMasks(0.99f);
    EXPECT_EQ(interior.activeDirect & 2u, 2u);

    // Border tiles see every neighbour bit set.
    LightTile& corner = g.tiles[0];
    corner.indirectCounts[2] = 16384;
    g.updateLightMasks(0.2f);
    EXPECT_EQ(corner.activeIndirect & 4u, 4u);
    g.updateLightMasks(0.3f);
    EXPECT_EQ(corner.activeIndirect & 4u, 0u);
    LightTile& lastRow = g.tiles[5 * 6 + 3];
    lastRow.directCounts[0] = 16384;
    g.updateLightMasks(0.2f);
    EXPECT_EQ(lastRow.activeDirect & 1u, 1u);
}

TEST(LegacyGuiding, ConcurrentSeenMasksAndLargestDistance)
{
    TikiGuiding g;
    g.setup({8, 8}, emitters(64), true, true, true, false);
    LightTile* tile = g.tileAt(0, 0);
    ASSERT_NE(tile, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([tile, t] {
            for (int i = 0; i < 2000; ++i) {
                tile->markSeen(true, t * 4 + i % 4);
                tile->markSeen(false, 64 + t); // indices wrap to their bit mod 64
                tile->raiseMaxValue(float(t * 2000 + i));
                (void)tile->active(true);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(tile->seenDirect, LightTile::kAll);
    EXPECT_EQ(tile->seenIndirect, 0xFFFFu);
    EXPECT_EQ(tile->maxValue, float(15 * 2000 + 1999));
}

// ---- Emission guides ----------------------------------------------------------------------------

TEST(LegacyEmitterGuide, ReadinessFollowsTheDataDepth)
{
    {
        GuideRig rig; // 15 paths in total
        for (uint32_t i = 0; i < 15; ++i) rig.thread.recordStart(0, i * 9000)->sum += 1.0f;
        rig.guiding.rebuildEmitterGuides(1);
        EXPECT_FALSE(rig.guide().ready);
        EXPECT_EQ(rig.guide().pdf({0, 0, 0}, {0, 0, 1}, {0.5, 0.5, 1}, 1.0), 1.0);
    }
    {
        GuideRig rig; // 16 in one cell: level 1 has empty nodes
        rig.cell(3, 3).count = 16.0f;
        rig.guiding.rebuildEmitterGuides(1);
        EXPECT_FALSE(rig.guide().ready);
        GuidePyramid p;
        ASSERT_TRUE(p.allocate());
        p.nodes.fill(GuideCell {});
        p.at(9, 3, 3).count = 16.0f;
        p.buildUpperLevels();
        EXPECT_EQ(p.deepestFullLevel(), 0);
        EXPECT_EQ(p.at(0, 0, 0).count, 16.0f);
    }
    {
        GuideRig rig; // a guide with no data at all
        rig.guiding.rebuildEmitterGuides(1);
        EXPECT_FALSE(rig.guide().ready);
        float2 square {};
        uint32_t cell = 0;
        EXPECT_EQ(rig.guide().sample(0.5, {0.5f, 0.5f}, square, cell), 1.0);
        EXPECT_EQ(cell, EmitterGuide::kCells / 2);
    }
}

TEST(LegacyEmitterGuide, DepthThreeBlendsTheBlockMeans)
{
    GuideRig rig;
    // 16 paths in one cell of every 64 x 64 block (level 3), means m = (block index mod 5) - 1.
    std::vector<float> means(64);
    for (uint32_t b = 0; b < 64; ++b) {
        means[b] = b == 63 ? -3.0f : float(b % 5) - 1.0f;
        GuideCell& c = rig.cell((b / 8) * 64 + 5, (b % 8) * 64 + 7);
        c.count = 16.0f;
        c.sum = 16.0f * means[b];
    }
    rig.guiding.rebuildEmitterGuides(1);
    ASSERT_TRUE(rig.guide().ready);
    double total = 0.0;
    std::vector<double> v(64);
    for (uint32_t b = 0; b < 64; ++b) {
        v[b] = std::max(2.0 / 3.0 + means[b] / 3.0, 1.0 / 16.0);
        total += v[b];
    }
    // The mean density over each block (telescoped rows of the cumulative table).
    for (uint32_t b : {0u, 1u, 2u, 9u, 36u, 62u, 63u}) {
        const uint32_t row = (b / 8) * 64, column = (b % 8) * 64;
        double mean = 0.0;
        for (uint32_t y = row; y < row + 64; ++y)
            for (uint32_t x = column; x < column + 64; ++x) mean += rig.guide().cellPdf(y * 512 + x) / 4096.0;
        EXPECT_NEAR(mean, 64.0 * v[b] / total, 1e-2 * 64.0 * v[b] / total) << b;
    }
}

TEST(LegacyEmitterGuide, DepthNineAndEqualMeans)
{
    GuideRig rig;
    for (uint32_t r = 0; r < 512; ++r)
        for (uint32_t c = 0; c < 512; ++c) rig.cell(r, c) = {16.0f * 0.7f, 16.0f};
    rig.guiding.rebuildEmitterGuides(1);
    ASSERT_TRUE(rig.guide().ready);
    for (uint32_t cell : {0u, 1u, 777u, 131072u, 262143u}) EXPECT_NEAR(rig.guide().cellPdf(cell), 1.0, 0.02);
    EXPECT_NEAR(rig.guide().pdf({0, 0, 0}, {0, 0, 2}, {0.3, -0.2, 1.0}, 0.5), 1.0, 0.02);

    // Depth 9: the cell's own mean, floored at 0.01.
    rig.cell(10, 10) = {16.0f * 3.0f, 16.0f};
    rig.cell(10, 11) = {0.0f, 16.0f};
    rig.guiding.rebuildEmitterGuides(2);
    const double total = 262142.0 * 0.7 + 3.0 + 0.01;
    EXPECT_NEAR(rig.guide().cellPdf(10 * 512 + 10), 262144.0 * 3.0 / total, 0.02 * 3.0);
    EXPECT_NEAR(rig.guide().cellPdf(10 * 512 + 11), 262144.0 * 0.01 / total, 0.3 * 0.01);
}

TEST(LegacyEmitterGuide, ConcentricMaps)
{
    const double pi = 3.14159265358979323846;
    // The boundary angles: pi/4 in the second row, -pi/4 unshifted, a smaller angle shifted.
    const double2 a = diskToSquare({0.5 * std::cos(pi / 4), 0.5 * std::sin(pi / 4)});
    EXPECT_NEAR(a.x, 0.5, 1e-12);
    EXPECT_NEAR(a.y, 0.5, 1e-12);
    const double2 b = diskToSquare({0.5 * std::cos(-pi / 4), 0.5 * std::sin(-pi / 4)});
    EXPECT_NEAR(b.x, 0.5, 1e-12);
    EXPECT_NEAR(b.y, -0.5, 1e-12);
    const double2 c = diskToSquare({0.5 * std::cos(-pi / 4 - 1e-9), 0.5 * std::sin(-pi / 4 - 1e-9)});
    EXPECT_NEAR(c.x, 0.5, 1e-8);
    EXPECT_NEAR(c.y, -0.5, 1e-8);

    uint64_t state = 42, inc = 54;
    double worst = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const double u = double(hv::PcgRng::step(state, inc)) / 4294967296.0 * 2.0 - 1.0;
        const double v = double(hv::PcgRng::step(state, inc)) / 4294967296.0 * 2.0 - 1.0;
        const double2 d = squareToDisk({u, v});
        ASSERT_LE(d.x * d.x + d.y * d.y, 1.0 + 1e-12);
        const double2 s = diskToSquare(d);
        worst = std::max({worst, std::fabs(s.x - u), std::fabs(s.y - v)});
    }
    EXPECT_LT(worst, 1e-9);
    // Cells: rows from the second coordinate, both clamped to the border.
    EXPECT_EQ(guideCellOf({-1.0, -1.0}), 0u);
    EXPECT_EQ(guideCellOf({1.0, -1.0}), 511u);
    EXPECT_EQ(guideCellOf({3.0, 0.0}), 256u * 512u + 511u);
    EXPECT_EQ(guideCellOf({-7.0, 9.0}), 511u * 512u);
    EXPECT_EQ(guideCellOf({std::nan(""), 0.0}), 256u * 512u);
}

TEST(LegacyEmitterGuide, GuidedChoiceRoundTripAndClamp)
{
    GuideRig rig;
    std::vector<double> v(64);
    double total = 0.0;
    for (uint32_t b = 0; b < 64; ++b) {
        GuideCell& c = rig.cell((b / 8) * 64, (b % 8) * 64);
        c.count = 16.0f;
        c.sum = 16.0f * float(b % 7);
        v[b] = 2.0 / 3.0 + double(float(b % 7)) / 3.0;
        total += v[b];
    }
    rig.guiding.rebuildEmitterGuides(1);
    ASSERT_TRUE(rig.guide().ready);

    // Cell choice against the distribution's block densities.
    const int n = 200000;
    std::vector<double> counts(64, 0.0);
    uint64_t state = 9, inc = 17;
    const double3 centre {1.0, -2.0, 0.5}, a {1.0 + 3.0, -2.0 + 4.0, 0.5};
    const double scale = 1.0 / 5.0;
    for (int i = 0; i < n; ++i) {
        const double u = double(hv::PcgRng::step(state, inc)) / 4294967296.0;
        const float2 off {float(hv::PcgRng::step(state, inc)) * 2.3283063e-10f,
            float(hv::PcgRng::step(state, inc)) * 2.3283063e-10f};
        float2 square {};
        uint32_t cell = 0;
        const double density = rig.guide().sample(u, off, square, cell);
        const uint32_t row = cell / 512, column = cell % 512;
        counts[(row / 64) * 8 + column / 64] += 1.0;
        ASSERT_LT(square.x, 1.0f);
        ASSERT_EQ(uint32_t(square.x * 512.0f), column);
        ASSERT_EQ(uint32_t(square.y * 512.0f), row);
        if (i % 50 == 0) {
            // Round trip: the plane point of a start in the middle of its cell, and a point beyond
            // it on the line from the centre, give back the cell and its density.
            rig.guide().sample(u, {0.5f, 0.5f}, square, cell);
            const double3 q = guidePlanePoint(centre, a, scale, square);
            EXPECT_NEAR(rig.guide().pdf(centre, a, q, scale), density, 1e-9 * density);
            const double3 beyond {centre.x + 2.5 * (q.x - centre.x), centre.y + 2.5 * (q.y - centre.y),
                centre.z + 2.5 * (q.z - centre.z)};
            EXPECT_NEAR(rig.guide().pdf(centre, a, beyond, scale), density, 1e-9 * density);
        }
    }
    double chi2 = 0.0;
    for (uint32_t b = 0; b < 64; ++b) {
        const double expected = n * v[b] / total;
        chi2 += (counts[b] - expected) * (counts[b] - expected) / expected;
    }
    EXPECT_LT(chi2, chiSquareCritical(63.0));

    // A point off the disk reads the border cell of its row.
    Frame f;
    f.setFromNormal(float3 {0.6f, 0.8f, 0.0f});
    const double3 off {a.x + 15.0 * double(f.tangent.x) + double(f.bitangent.x),
        a.y + 15.0 * double(f.tangent.y) + double(f.bitangent.y),
        a.z + 15.0 * double(f.tangent.z) + double(f.bitangent.z)};
    const uint32_t border = guideCellOf(diskToSquare({3.0, 0.2}));
    EXPECT_EQ(border % 512, 511u);
    EXPECT_EQ(border / 512, 321u);
    EXPECT_EQ(rig.guide().pdf(centre, a, off, scale), rig.guide().cellPdf(border));
}

TEST(LegacyEmitterGuide, LearntAndFreshGuidesIntegrateTheEmissionSquare)
{
    // f(u, v) = 1 + 3 u^2 + v has the integral 2.5 over the unit square.
    const auto f = [](double u, double v) { return 1.0 + 3.0 * u * u + v; };
    GuideRig learnt;
    for (uint32_t r = 0; r < 512; ++r)
        for (uint32_t c = 0; c < 512; ++c)
            learnt.cell(r, c) = {float(16.0 * f((c + 0.5) / 512.0, (r + 0.5) / 512.0)), 16.0f};
    learnt.guiding.rebuildEmitterGuides(1);
    ASSERT_TRUE(learnt.guide().ready);
    GuideRig fresh; // as after a resume: nothing learnt
    for (const GuideRig* rig : {&learnt, &fresh}) {
        uint64_t state = 5, inc = 77;
        const int n = 100000;
        double sum = 0.0, sum2 = 0.0;
        for (int i = 0; i < n; ++i) {
            const double u = double(hv::PcgRng::step(state, inc)) / 4294967296.0;
            const float2 off {float(hv::PcgRng::step(state, inc)) * 2.3283063e-10f,
                float(hv::PcgRng::step(state, inc)) * 2.3283063e-10f};
            float2 square {};
            uint32_t cell = 0;
            const double p = rig->guide().sample(u, off, square, cell);
            const double w = f(square.x, square.y) / p;
            sum += w;
            sum2 += w * w;
        }
        const double mean = sum / n, sigma = std::sqrt((sum2 / n - mean * mean) / n);
        EXPECT_NEAR(mean, 2.5, 4.0 * sigma) << (rig == &learnt ? "learnt" : "fresh");
    }
}

// ---- Roulette map -------------------------------------------------------------------------------

namespace {

struct RouletteRig {
    explicit RouletteRig(uint2 res) { guiding.setup(res, emitters(0), false, false, false, true); }
    DepthStat& at(uint32_t x, uint32_t y) { return *guiding.depthStatAt(x, y); }
    TikiGuiding guiding;
};

} // namespace

TEST(LegacyRoulette, BlockSizeFollowsTheIteration)
{
    struct Case {
        uint32_t iteration;
        uint32_t block; // 0: nothing happens
    };
    for (const Case& c : {Case {0, 0}, Case {15, 0}, Case {16, 8}, Case {64, 8}, Case {80, 4}, Case {256, 4},
             Case {272, 2}, Case {1023, 0}, Case {1024, 1}}) {
        RouletteRig rig({40, 40});
        rig.at(9, 9) = {2.5f, 1, 0};
        rig.guiding.updateRoulette(c.iteration);
        if (c.block == 0) {
            EXPECT_EQ(rig.at(9, 9).roulette, 0) << c.iteration;
            continue;
        }
        const uint32_t first = 9 / c.block * c.block, last = first + c.block - 1;
        for (uint32_t y = 0; y < 40; ++y)
            for (uint32_t x = 0; x < 40; ++x) {
                const bool inside = x >= first && x <= last && y >= first && y <= last;
                ASSERT_EQ(rig.at(x, y).roulette, inside ? 40 : 0) << c.iteration << " " << x << "," << y;
            }
    }
}

TEST(LegacyRoulette, MeansSaturationEmptyBlocksAndPartialColumns)
{
    {
        RouletteRig rig({1925, 20});
        for (uint32_t y = 0; y < 20; ++y)
            for (uint32_t x = 0; x < 1925; ++x) rig.at(x, y) = {5.0f, 2, 3};
        rig.at(100, 3) = {64.0f, 2, 3}; // raises its block to 47 before the median
        rig.guiding.updateRoulette(16);
        EXPECT_EQ(rig.at(0, 0).roulette, 40);
        EXPECT_EQ(rig.at(1919, 15).roulette, 40);
        // The median of the uniform field wins in the second pass.
        EXPECT_EQ(rig.at(100, 3).roulette, 40);
        for (uint32_t x = 1920; x < 1925; ++x) EXPECT_EQ(rig.at(x, 0).roulette, 3);
        for (uint32_t y = 16; y < 20; ++y) EXPECT_EQ(rig.at(5, y).roulette, 3);
    }
    {
        RouletteRig rig({24, 24});
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 24; ++x) rig.at(x, y) = {40.0f, 2, 0};
        rig.guiding.updateRoulette(32);
        EXPECT_EQ(rig.at(12, 12).roulette, 255);
    }
    {
        RouletteRig rig({24, 24}); // no records at all, and records of depth 0
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 24; ++x) rig.at(x, y).roulette = 7;
        rig.at(0, 0) = {0.0f, 3, 7};
        rig.guiding.updateRoulette(48);
        EXPECT_EQ(rig.at(20, 20).roulette, 7);
        EXPECT_EQ(rig.at(0, 0).roulette, 0); // a block with records of depth 0
        EXPECT_EQ(rig.at(9, 9).roulette, 7);
    }
    {
        RouletteRig rig({5, 3}); // no complete block
        rig.at(1, 1) = {2.0f, 1, 9};
        rig.guiding.updateRoulette(16);
        EXPECT_EQ(rig.at(1, 1).roulette, 9);
        rig.guiding.updateRoulette(1024);
        EXPECT_EQ(rig.at(1, 1).roulette, 32);
    }
    DepthStat s;
    for (int i = 0; i < 60005; ++i) s.record(2);
    EXPECT_EQ(s.count, 60000);
    EXPECT_EQ(s.total, 120000.0f);
}

// Run by its own ctest entry in developer mode with DIDOD_A set; elsewhere it checks that nothing
// is written.
TEST(LegacyRoulette, DeveloperPicture)
{
    const auto dir
        = std::filesystem::temp_directory_path() / ("didod-roulette-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "output" / "guiding" / "roulette");
    ::setenv("DIDOD_USER_DIR", dir.c_str(), 1);
    RouletteRig rig({16, 16});
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) rig.at(x, y) = {2.0f, 1, 0};
    const uint32_t before = roulettePictureCounter();
    rig.guiding.updateRoulette(16);
    rig.guiding.updateRoulette(32); // within half a second: skipped, counted
    rig.guiding.updateRoulette(40); // no update: not counted
    const auto first
        = dir / "output" / "guiding" / "roulette" / ("output_it16_n" + std::to_string(before) + ".png");
    const auto second
        = dir / "output" / "guiding" / "roulette" / ("output_it32_n" + std::to_string(before + 1) + ".png");
    if (devOptionA()) {
        EXPECT_EQ(roulettePictureCounter(), before + 2);
        EXPECT_EQ(std::filesystem::exists(first), before == 0);
        EXPECT_FALSE(std::filesystem::exists(second));
    } else {
        EXPECT_EQ(roulettePictureCounter(), before);
        EXPECT_FALSE(std::filesystem::exists(first));
    }
    ::unsetenv("DIDOD_USER_DIR");
    std::filesystem::remove_all(dir);
}
