// The guided line filter on analytic neighbourhoods, and its two drivers against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/didod_core/ExpectFloat3.h"
#include "didod/core/pool/ThreadPool.h"
#include "didod/core/qsi/LineFilter.h"
#include "didod/core/qsi/ThreadOld.h"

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
