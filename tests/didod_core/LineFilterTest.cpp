// The guided line filter on analytic neighbourhoods, its two drivers against each other, and its
// vector row form against the scalar one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "tests/didod_core/ExpectFloat3.h"
#include "didod/core/pool/ThreadPool.h"
#include "didod/core/qsi/LineFilter.h"
#include "didod/core/qsi/ThreadOld.h"
#include "didod/core/simd/Simd.h"

using namespace hv::didod;

namespace {

// A 3 x 3 image from nine grey levels (row order) or colours.
Vector2d<float3, true> block(float3 const (&v)[9])
{
    Vector2d<float3, true> image({3, 3});
    for (int k = 0; k < 9; ++k) image[k] = v[k];
    return image;
}

float3 grey(float v) { return {v, v, v}; }

// Guide and source of 4 x 4 tiles, each of one kind of neighbourhood, so that every branch of the
// filter is taken many times over.
enum class Tile { Noise, Wide, Flat, Faint, Edge, Huge, Black, Pit, Far, Steps, Count };

void fillTiles(Vector2d<float3, true>& guide, Vector2d<float3, true>& source, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    uint32_t const tilesX = (guide.width + 3) / 4;
    std::vector<Tile> kinds(tilesX * ((guide.height + 3) / 4));
    std::vector<float3> levels(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        kinds[i] = Tile(rng() % unsigned(Tile::Count));
        levels[i] = {unit(rng), unit(rng), unit(rng)};
    }
    for (uint32_t y = 0; y < guide.height; ++y)
        for (uint32_t x = 0; x < guide.width; ++x) {
            size_t const i = (y / 4) * tilesX + x / 4;
            float3 const l = levels[i];
            float3 const n {unit(rng), unit(rng), unit(rng)};
            float3 g {0, 0, 0};
            switch (kinds[i]) {
            case Tile::Noise:
                g = n;
                break;
            case Tile::Wide:
                g = n * 1e4f;
                break;
            case Tile::Flat:
                g = l;
                break;
            // Neighbours closer along the axis than the spread that a segment needs.
            case Tile::Faint:
                g = l + n * 3e-5f;
                break;
            case Tile::Edge:
                g = (x + 2 * y) % 5 < 2 ? l + n * 0.01f : l * 3.0f + n * 0.01f;
                break;
            // Squares of such values overflow: the output can be NaN or infinite, and the pixel keeps
            // the source then.
            case Tile::Huge:
                g = n.x < 0.5f ? n * 3e30f : n;
                break;
            case Tile::Black:
                g = n.x < 0.1f ? n : float3 {0, 0, 0};
                break;
            // A minimum at the tile's inner pixels: no neighbour below them along any axis.
            case Tile::Pit:
                g = grey(float((x % 4) * (x % 4) + (y % 4) * (y % 4))) * l.x + n * 0.001f;
                break;
            // Saturated colours far from each other's axes.
            case Tile::Far:
                g = float3 {n.x < 0.33f ? 50.0f : 0.0f, n.y < 0.5f ? 70.0f : 0.0f, n.z * 90.0f};
                break;
            // Grey plus one channel a step up or down: neighbours whose projections tie but for the
            // last bits of the axis, so that the axis must be the scalar one to the bit.
            case Tile::Steps: {
                float3 step {0, 0, 0};
                (&step.x)[rng() % 3] = rng() % 2 ? 0.25f : -0.25f;
                g = grey(1.0f) + step;
                break;
            }
            case Tile::Count:
                break;
            }
            guide(x, y) = g;
            float3 const m {unit(rng), unit(rng), unit(rng)};
            source(x, y) = l.y < 0.3f ? m * 1e4f : (l.y < 0.4f ? l : g * 0.5f + m);
        }
}

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

} // namespace

TEST(LineFilter, ImagesWithoutInteriorPixelsCopyTheSource)
{
    for (uint2 size : {uint2 {1, 5}, uint2 {2, 5}, uint2 {5, 1}, uint2 {5, 2}, uint2 {2, 2}}) {
        Vector2d<float3, true> guide({size.x, size.y}), source({size.x, size.y});
        std::mt19937 rng(size.x * 7 + size.y);
        std::uniform_real_distribution<float> d(0, 5);
        for (uint64_t i = 0; i < guide.elementCount(); ++i) {
            guide[i] = {d(rng), d(rng), d(rng)};
            source[i] = {d(rng), d(rng), d(rng)};
        }
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x) {
                float3 const v = lineFilterPixel(guide, source, x, y);
                EXPECT_EQ(v.x, source(x, y).x);
                EXPECT_EQ(v.z, source(x, y).z);
            }
    }
}

TEST(LineFilter, CentreOnTheSegmentInterpolatesTheSource)
{
    // Guide: the centre a quarter of the way from neighbour 3 to neighbour 5; the other neighbours
    // equal the centre (projection 0). Source with strong edges: alpha is 1 - w2, w2 ~ 0.
    float3 const g[9] = {grey(1), grey(1), grey(1), grey(0), grey(1), grey(4), grey(1), grey(1), grey(1)};
    float3 const s[9]
        = {grey(5), grey(5), grey(5), {0, 0, 0}, grey(5), {10, 20, 30}, grey(5), grey(5), grey(5)};
    Vector2d<float3, true> const guide = block(g), source = block(s);
    int lo = -1, hi = -1;
    float3 axis {0.57735f, 0.57735f, 0.57735f};
    ASSERT_TRUE(findAxisExtremaInBlock(g, axis, 2.55f, 0.0001f, lo, hi));
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 5);
    float3 const out = lineFilterPixel(guide, source, 1, 1);
    // t = 0.25, w1 = 1 (on the segment): 0.75 b3 + 0.25 b5.
    expectNear3(out, {2.5f, 5.0f, 7.5f}, 1e-4f);

    // A guide whose mean is black: the fallback direction, and still the interpolation (t = 0.5).
    float3 const z[9] = {grey(0), grey(0), grey(0), grey(-1), grey(0), grey(1), grey(0), grey(0), grey(0)};
    expectNear3(lineFilterPixel(block(z), source, 1, 1), {5.0f, 10.0f, 15.0f}, 1e-4f);
}

TEST(LineFilter, NoQualifyingNeighbourOrAFlatImageKeepsTheSource)
{
    float3 const s[9] = {grey(1), grey(9), grey(2), grey(8), grey(3), grey(7), grey(4), grey(6), grey(5)};
    Vector2d<float3, true> const source = block(s);
    // Every neighbour on the same side of the centre along any axis through it.
    float3 const side[9] = {grey(1), grey(2), grey(3), grey(4), grey(0), grey(5), grey(6), grey(7), grey(8)};
    // Every neighbour far from the axis: a black mean, so the grey fallback axis, and neighbours
    // along the colour axes and across the grey axis, all at least 8 from it.
    float3 const far[9] = {{10, 0, 0}, {-10, 0, 0}, {0, 10, 0}, {0, -10, 0}, {0, 0, 0}, {0, 0, 10},
        {0, 0, -10}, {7, -7, 0}, {-7, 7, 0}};
    float3 const flat[9] = {grey(2), grey(2), grey(2), grey(2), grey(2), grey(2), grey(2), grey(2), grey(2)};
    for (auto const* g : {&side, &far, &flat}) {
        float3 const out = lineFilterPixel(block(*g), source, 1, 1);
        EXPECT_EQ(out.x, 3.0f);
        EXPECT_EQ(out.y, 3.0f);
    }
    // A flat source under a line-shaped guide: w2 = 1.
    float3 const line[9] = {grey(1), grey(1), grey(1), grey(0), grey(1), grey(4), grey(1), grey(1), grey(1)};
    float3 const out = lineFilterPixel(block(line), block(flat), 1, 1);
    EXPECT_EQ(out.x, 2.0f);
    float3 const energyFlat[9]
        = {grey(2), grey(2), grey(2), grey(2), grey(2), grey(2), grey(2), grey(2), grey(2)};
    EXPECT_EQ(edgeEnergy3x3(energyFlat), 0.0f);
}

TEST(LineFilter, BothDriversAgreeWithSplitting)
{
    uint32_t const w = 37, h = 29;
    Vector2d<float3, true> guide({w, h}), source({w, h});
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0, 1);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Soft diagonal edges, so that many pixels filter.
            float const e = x + y > 30 ? 0.8f : 0.1f;
            guide(x, y) = {e + 0.05f * d(rng), e + 0.05f * d(rng), e};
            source(x, y) = {e * 3 + d(rng), e * 2 + d(rng), e + d(rng)};
        }
    Vector2d<float3, true> pooled({w, h}), legacy({w, h});
    ThreadRegionPoolT<ThreadRegion> pool;
    pool.start(4, false);
    pool.run({0, 0}, {w, h}, false,
        [&](ThreadRegion& worker) { lineFilterRegion(worker, pooled, guide, source); });

    Vector<ThreadImageRegionOld, true> regions;
    ASSERT_TRUE(regions.allocate(2));
    for (ThreadImageRegionOld& r : regions) r = ThreadImageRegionOld {};
    regions[0].regions = &regions;
    regions[1].regions = &regions;
    regions[0].x1 = w;
    regions[0].y1 = h;
    regions[0].request = 1; // band 1 waits for rows
    lineFilterRegionOld(regions[0], legacy, guide, source);
    EXPECT_EQ(regions[0].y1, h / 2);
    EXPECT_EQ(regions[1].y0, h / 2);
    regions[1].request = -1; // the band that received rows asks nobody
    lineFilterRegionOld(regions[1], legacy, guide, source);
    int changed = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float3 const ref = lineFilterPixel(guide, source, x, y);
            ASSERT_EQ(pooled(x, y).x, ref.x) << x << "," << y;
            ASSERT_EQ(legacy(x, y).y, ref.y) << x << "," << y;
            changed += ref.x != source(x, y).x;
        }
    EXPECT_GT(changed, 10);
}

TEST(LineFilter, VectorRowGivesTheScalarRowsBits)
{
    if (!simd::avx2Fma()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
    struct Case {
        uint2 size;
        uint32_t x0, x1; // the range of each row filtered
    };
    // Three-pixel and narrow widths, widths that are not multiples of eight, ranges that start or end
    // inside a row, and rows whose interior ends just past a multiple of 128 pixels.
    Case const cases[] = {{{3, 3}, 0, 3}, {{3, 40}, 0, 3}, {{9, 6}, 0, 9}, {{10, 6}, 0, 10}, {{11, 7}, 0, 11},
        {{17, 9}, 0, 17}, {{37, 29}, 0, 37}, {{64, 12}, 0, 64}, {{203, 41}, 0, 203}, {{203, 41}, 5, 150},
        {{203, 41}, 1, 202}, {{203, 41}, 190, 203}, {{203, 41}, 0, 9}, {{135, 9}, 0, 135}, {{258, 5}, 0, 258},
        {{1000, 16}, 0, 1000}};
    int filtered = 0, hugeCentres = 0;
    for (Case const& c : cases) {
        uint32_t const w = c.size.x, h = c.size.y;
        Vector2d<float3, true> guide({w, h}), source({w, h});
        fillTiles(guide, source, w * 131 + h + c.x0);
        Vector2d<float3, true> scalar({w, h}), vector({w, h});
        scalar.fill({-7, -7, -7});
        vector.fill({-7, -7, -7});
        for (uint32_t y = 0; y < h; ++y) {
            lineFilterRowScalar(scalar, guide, source, y, c.x0, c.x1);
            lineFilterRowAvx2(vector, guide, source, y, c.x0, c.x1);
        }
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                float3 const s = scalar(x, y), v = vector(x, y);
                ASSERT_TRUE(bits(s.x) == bits(v.x) && bits(s.y) == bits(v.y) && bits(s.z) == bits(v.z))
                    << w << " x " << h << " [" << c.x0 << ", " << c.x1 << ") at " << x << "," << y << ": "
                    << s.x << " " << s.y << " " << s.z << " against " << v.x << " " << v.y << " " << v.z;
                bool const inside = x >= c.x0 && x < c.x1;
                filtered += inside && !(s == source(x, y));
                hugeCentres += inside && x > 0 && y > 0 && x + 1 < w && y + 1 < h && guide(x, y).x > 1e29f;
            }
    }
    EXPECT_GT(filtered, 1000);
    EXPECT_GT(hugeCentres, 100);
}
