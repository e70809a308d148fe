// Picture noise and film grain against properties known independently of the code: worker-count
// independence, clamping, normal-distribution fractions, exact coverage counts and a whole-grid
// reference of the coverage table.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/qsi/GrainFilter.h"
#include "didod/core/qsi/ImageNoise.h"

using namespace hv::didod;

namespace {

Vector2d<float3, true> randomPicture(uint32_t w, uint32_t h, uint32_t seed, float lo = 0.0f, float hi = 1.0f)
{
    Vector2d<float3, true> p({w, h});
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (uint64_t i = 0; i < p.elementCount(); ++i) p[i] = {d(rng), d(rng), d(rng)};
    return p;
}

bool samePicture(Vector2d<float3, true> const& a, Vector2d<float3, true> const& b)
{
    for (uint64_t i = 0; i < a.elementCount(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
}

double meanY(Vector2d<float3, true> const& p)
{
    double s = 0;
    for (uint64_t i = 0; i < p.elementCount(); ++i) s += linearSrgbToXyz(p[i]).y;
    return s / double(p.elementCount());
}

// Standard normal distribution function.
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

} // namespace

// ---- Picture noise ---------------------------------------------------------------------------

TEST(PictureNoise, SameResultOnAnyWorkerCountAndResultsInRange)
{
    Vector2d<float3, true> const source = randomPicture(37, 23, 1, -0.2f, 1.3f);
    for (uint32_t mode : {1u, 2u})
        for (float chroma : {0.0f, 0.5f, 1.0f}) {
            ImageNoiseSettings const s {1.0f, 3.0f, chroma, mode}; // weight 16 in both kinds
            std::vector<Vector2d<float3, true>> results;
            for (uint32_t workers : {1u, 3u, 0u}) {
                ImageNoise noise;
                noise.workerCount = workers;
                Vector2d<float3, true> picture({37, 23});
                noise.apply(picture, source, 0, s);
                EXPECT_EQ(noise.mode, mode);
                for (uint64_t i = 0; i < picture.elementCount(); ++i)
                    for (float v : {picture[i].x, picture[i].y, picture[i].z}) {
                        ASSERT_GE(v, 0.0f);
                        ASSERT_LE(v, 1.0f);
                    }
                results.push_back(picture);
            }
            EXPECT_TRUE(samePicture(results[0], results[1]));
            EXPECT_TRUE(samePicture(results[0], results[2]));
        }
    // Another seed gives another pattern; mode 0 or 3 leaves the picture alone.
    ImageNoise noise;
    Vector2d<float3, true> a({37, 23}), b({37, 23});
    noise.apply(a, source, 0, {0.1f, 0, 1, 1});
    noise.apply(b, source, 1, {0.1f, 0, 1, 1});
    EXPECT_FALSE(samePicture(a, b));
    Vector2d<float3, true> c = a;
    noise.apply(c, source, 0, {0.1f, 0, 1, 3});
    EXPECT_TRUE(samePicture(a, c));
}

TEST(PictureNoise, ChromaticityZeroKeepsGreyAndStrengthsMatchTheNormalDistribution)
{
    uint32_t const w = 64, h = 64;
    Vector2d<float3, true> grey({w, h});
    grey.fill({0.4f, 0.4f, 0.4f});
    ImageNoise noise;
    Vector2d<float3, true> out({w, h});
    noise.apply(out, grey, 0, {0.1f, 0.0f, 0.0f, 1});
    bool moved = false;
    for (uint64_t i = 0; i < out.elementCount(); ++i) {
        ASSERT_EQ(out[i].x, out[i].y);
        ASSERT_EQ(out[i].y, out[i].z);
        moved = moved || out[i].x != 0.4f;
    }
    EXPECT_TRUE(moved);

    // Colour noise of deviation 1 (weight 16) around 0.5: P(clamped to 0) = P(clamped to 1) = Phi(-0.5);
    // Poisson factor 3 around 0.25: deviation 1.5, P(0) = Phi(-0.25 / 1.5).
    struct Case {
        uint32_t mode;
        float value;
        double low, high;
    };
    for (Case const& c :
        {Case {1, 0.5f, phi(-0.5), phi(-0.5)}, Case {2, 0.25f, phi(-0.25 / 1.5), phi(-0.75 / 1.5)}}) {
        Vector2d<float3, true> flat({w, h});
        flat.fill({c.value, c.value, c.value});
        noise.apply(out, flat, 0, {1.0f, 3.0f, 1.0f, c.mode});
        double zeros = 0, ones = 0, n = 3.0 * w * h;
        for (uint64_t i = 0; i < out.elementCount(); ++i)
            for (float v : {out[i].x, out[i].y, out[i].z}) {
                zeros += v == 0.0f;
                ones += v == 1.0f;
            }
        double const tol = 5.0 * std::sqrt(c.low * (1 - c.low) / n);
        EXPECT_NEAR(zeros / n, c.low, tol) << c.mode;
        EXPECT_NEAR(ones / n, c.high, tol) << c.mode;
    }
}

TEST(PictureNoise, PoissonCapsAtPoint9999AndZeroOrNegativeChannelsHaveNoDeviation)
{
    Vector2d<float3, true> a({8, 8}), b({8, 8});
    a.fill({0.9999f, 0.0f, -0.5f});
    b.fill({1.5f, 0.0f, -0.5f});
    ImageNoise noise;
    Vector2d<float3, true> outA({8, 8}), outB({8, 8});
    noise.apply(outA, a, 0, {0, 0.5f, 1.0f, 2});
    noise.apply(outB, b, 0, {0, 0.5f, 1.0f, 2});
    EXPECT_TRUE(samePicture(outA, outB)); // values above 0.9999 count as 0.9999
    for (uint64_t i = 0; i < outA.elementCount(); ++i) {
        EXPECT_EQ(outA[i].y, 0.0f);
        EXPECT_EQ(outA[i].z, 0.0f);
    }
}

// ---- Film grain ------------------------------------------------------------------------------

TEST(FilmGrain, RadiusThresholdModeChoiceAndThreadCounts)
{
    Vector2d<float3, true> const source = randomPicture(40, 30, 2, 0.05f, 0.95f);
    GrainFilter g;
    Vector2d<float3, true> out({40, 30});
    g.apply(out, source, 0, 2, {0.004f, 0.5f, 1.0f});
    EXPECT_TRUE(samePicture(out, source));
    g.apply(out, source, 0, 2, {0.005f, 0.0f, 1.0f});
    EXPECT_FALSE(samePicture(out, source));

    struct Mode {
        float radius, deviation;
        bool table;
    };
    for (Mode const& m : {Mode {0.02f, 0.0f, true}, Mode {0.05f, 0.0f, false}, Mode {0.025f, 0.5f, false},
             Mode {0.025f, 0.01f, true}}) {
        GrainFilter f;
        std::vector<Vector2d<float3, true>> results;
        for (unsigned threads : {3u, 3u, 4u, 0u, 1u}) {
            Vector2d<float3, true> r({40, 30});
            f.apply(r, source, 0, threads, {m.radius, m.deviation, 1.0f});
            results.push_back(r);
        }
        EXPECT_EQ(f.useTable, m.table) << m.radius << " " << m.deviation;
        EXPECT_TRUE(samePicture(results[0], results[1])) << "the same thread count repeats";
        EXPECT_FALSE(samePicture(results[0], results[2])) << "another thread count changes the pattern";
        EXPECT_TRUE(samePicture(results[3], results[4])) << "0 threads is 1";
        // The mean luminance comes back to the source's.
        EXPECT_NEAR(meanY(results[0]), meanY(source), 1e-4 * meanY(source));
    }
}

TEST(FilmGrain, CoverageTableCountsCellsAsTheWholeGridWould)
{
    GrainFilter g;
    g.coverageTable.allocate(300);
    Rng rng = Rng::seeded(7, 1);
    Rng copy = rng;
    float const radius = 0.02f;
    g.buildTable(rng, radius);
    // Reference: the whole 256 x 256 grid summed after every disc.
    std::vector<uint8_t> grid(256 * 256, 0);
    float const r = 256.0f * radius;
    for (uint32_t i = 0; i < 300; ++i) {
        float const c1 = 256.0f * copy.uniform(), c2 = 256.0f * copy.uniform();
        for (int row = 0; row < 256; ++row)
            for (int col = 0; col < 256; ++col) {
                float const dx = float(col) + 0.5f - c2, dy = float(row) + 0.5f - c1;
                if (r * r > dx * dx + dy * dy) grid[row * 256 + col] = 1;
            }
        uint32_t sum = 0;
        for (uint8_t v : grid) sum += v;
        ASSERT_EQ(g.coverageTable[i], float(sum) * 1.5140275e-5f) << i;
    }
    EXPECT_GT(g.coverageTable[299], g.coverageTable[0]);
}

TEST(FilmGrain, FullCellsReadAsTheirShareOf1089AndFewRowsGoToTheLastThread)
{
    GrainFilter g;
    GrainFilter::Grid grid;
    grid.allocate({64, 32});
    grid.fill(1);
    ImageFloat out;
    out.create({2, 1});
    g.downsampleRows(grid, out, {0, 0}, 2, 0, 0);
    EXPECT_FLOAT_EQ(out.at(0, 0), 1024.0f / 1089.0f);
    EXPECT_FLOAT_EQ(out.at(1, 0), 1024.0f / 1089.0f);

    // A tile of 2 rows on 5 threads: the last thread (seed: the 5th draw) renders it alone.
    Vector2d<float3, true> const source = randomPicture(8, 2, 3, 0.1f, 0.9f);
    Vector2d<float3, true> tmp({8, 2});
    g.apply(tmp, source, 0, 5, {0.02f, 0.0f, 1.0f}); // sets the table mode and the table
    ASSERT_TRUE(g.useTable);
    ImageFloat in, a, b;
    in.allocate({8, 2});
    for (uint32_t i = 0; i < 16; ++i) in.data[i] = source[i].y;
    a.create({8, 2});
    b.create({8, 2});
    g.filterWithTable(a, in, {0, 0}, {7, 1}, 42, 5);
    Rng seeds = Rng::seeded(42, 1);
    unsigned fifth = 0;
    for (int i = 0; i < 5; ++i) fifth = seeds.next();
    g.tableRows(b, in, {0, 0}, 8, 0, 1, fifth);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(a.data[i], b.data[i]);
}

TEST(FilmGrain, GrainsAreCutAtTileEdgesAndBlackIsNotRescaled)
{
    GrainFilter g;
    Vector2d<float3, true> tmp({4, 1}), src({4, 1});
    src.fill({0.5f, 0.5f, 0.5f});
    g.apply(tmp, src, 0, 1, {0.4f, 0.0f, 1.0f}); // grain mode with radius 0.4 pixels
    ASSERT_FALSE(g.useTable);
    // Only column 1 is bright, at the right edge of the tile [0, 1]; tile [2, 3] is black.
    ImageFloat in, out;
    in.create({4, 1});
    in.at(1, 0) = 0.9f;
    out.create({4, 1});
    g.filterWithGrains(out, in, {0, 0}, {1, 0}, 5, 2);
    g.filterWithGrains(out, in, {2, 0}, {3, 0}, 6, 2);
    EXPECT_GT(out.at(1, 0), 0.3f);
    EXPECT_GT(out.at(0, 0), 0.0f); // grains of a neighbour inside the tile reach it
    EXPECT_EQ(out.at(2, 0), 0.0f); // but never the next tile
    EXPECT_EQ(out.at(3, 0), 0.0f);

    // A grained picture of mean luminance 0 (or not a number) is left as it is.
    Vector2d<float3, true> black({3, 3}), source = randomPicture(3, 3, 4);
    black.fill({0, 0, 0});
    g.matchLuminance(black, source);
    for (uint64_t i = 0; i < 9; ++i) EXPECT_EQ(black[i].x, 0.0f);
    Vector2d<float3, true> nan({3, 3});
    nan.fill({std::nanf(""), 0, 0});
    g.matchLuminance(nan, source);
    EXPECT_TRUE(std::isnan(nan[0].x));
}

TEST(FilmGrain, ChromaticityZeroMovesChannelsTogether)
{
    Vector2d<float3, true> grey({32, 24});
    grey.fill({0.3f, 0.3f, 0.3f});
    GrainFilter g;
    Vector2d<float3, true> out({32, 24});
    for (float radius : {0.02f, 0.2f}) {
        g.apply(out, grey, 0, 2, {radius, 0.2f, 0.0f});
        bool moved = false;
        for (uint64_t i = 0; i < out.elementCount(); ++i) {
            EXPECT_NEAR(out[i].x, out[i].y, 1e-5f);
            EXPECT_NEAR(out[i].y, out[i].z, 1e-5f);
            moved = moved || std::fabs(out[i].x - 0.3f) > 1e-3f;
        }
        EXPECT_TRUE(moved) << radius;
    }
}
