#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/base/Atomics.h"
#include "didod/core/solvers/ziziro/SamplingGuide.h"

using namespace hv::didod;
using ziziro::cpu::guiding::kPermutationBytes;
using ziziro::cpu::guiding::kPermutationGroups;
using ziziro::cpu::guiding::SamplingGuide;

namespace {

SamplingGuide seededGuide(uint64_t state = 0x853c49e6748fea9bull, uint64_t inc = 0xda3e39cb94b95bdbull)
{
    SamplingGuide g;
    g.seed(state, inc);
    return g;
}

std::vector<uint32_t> alive(SamplingGuide const& g)
{
    return std::vector<uint32_t>(g.vPixelsAlive.begin(), g.vPixelsAlive.end());
}

} // namespace

TEST(SamplingGuide, AliveListIsTheRegionInRasterOrder)
{
    struct Case {
        uint2 full, origin, size;
        std::vector<uint32_t> expected;
    };
    std::vector<Case> const cases = {
        {{10, 10}, {3, 5}, {2, 2}, {53, 54, 63, 64}},
        {{10, 10}, {3, 5}, {0, 2}, {}},
        {{10, 10}, {3, 5}, {2, 0}, {}},
        {{4, 3}, {0, 0}, {4, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        // A region reaching past the image is cut to it.
        {{4, 3}, {2, 1}, {5, 5}, {6, 7, 10, 11}},
        {{4, 3}, {9, 9}, {2, 2}, {}},
    };
    for (auto const& c : cases) {
        SamplingGuide g = seededGuide();
        ASSERT_TRUE(g.init(c.full, c.origin, c.size, 0, true, true, true));
        EXPECT_EQ(alive(g), c.expected)
            << c.origin.x << "," << c.origin.y << " " << c.size.x << "x" << c.size.y;
        EXPECT_EQ(g.permutationOffsets.size, uint64_t(c.full.x) * c.full.y);
        EXPECT_EQ(g.sensorNoise.levels.width, c.full.x);
        EXPECT_EQ(g.sensorNoise.levels.height, c.full.y);
    }
}

TEST(SamplingGuide, InitResetsTheSensorNoiseRecord)
{
    SamplingGuide g = seededGuide();
    ASSERT_TRUE(g.init({8, 6}, {1, 2}, {5, 3}, 7, true, true, true));
    auto& sn = g.sensorNoise;
    sn.levels.fill(0x2d);
    sn.vPixelsStopped.fill(9);
    sn.nUpdates = sn.nPixelsHot = sn.nChangesSinceSort = 5;
    ASSERT_TRUE(g.init({8, 6}, {1, 2}, {5, 3}, 7, true, true, true));
    for (uint64_t i = 0; i < sn.levels.elementCount(); ++i) ASSERT_EQ(sn.levels[i], 0);
    ASSERT_EQ(sn.vPixelsStopped.size, 4096u);
    ASSERT_EQ(sn.vPixelsRevived.size, 4096u);
    for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(sn.vPixelsStopped[i] | sn.vPixelsRevived[i], 0u);
    EXPECT_EQ(sn.nUpdates, 0u);
    EXPECT_EQ(sn.nPixelsHot, 0u);
    EXPECT_EQ(sn.nChangesSinceSort, 0u);
    EXPECT_EQ(sn.regionOrigin, (uint2 {1, 2}));
    EXPECT_EQ(sn.regionSize, (uint2 {5, 3}));

    // The rounded targets of the formula 0.11^((1.015 + 0.01 k)^-k).
    float const rounded[16] = {0.11f, 0.1161f, 0.1274f, 0.1445f, 0.1683f, 0.1997f, 0.2393f, 0.2874f, 0.3437f,
        0.4071f, 0.4756f, 0.5465f, 0.617f, 0.6841f, 0.7456f, 0.7998f};
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(sn.noiseTargets[k], rounded[k], 5e-5f) << k;
        EXPECT_NEAR(sn.noiseTargets[k], std::pow(0.11, std::pow(1.015 + 0.01 * k, -double(k))), 1e-6) << k;
    }
}

TEST(SamplingGuide, EveryGroupIsAPermutationAndEveryEightSamplesCoverTheBuffers)
{
    SamplingGuide g = seededGuide();
    ASSERT_TRUE(g.init({37, 23}, {0, 0}, {37, 23}, 0, true, true, true));
    ASSERT_EQ(g.permutations.size, kPermutationBytes);
    std::vector<uint32_t> firstCounts(8, 0);
    for (uint32_t grp = 0; grp < kPermutationGroups; ++grp) {
        uint32_t seen = 0;
        for (uint32_t i = 0; i < 8; ++i) seen |= 1u << g.permutations[8 * grp + i];
        ASSERT_EQ(seen, 0xffu) << grp;
        ++firstCounts[g.permutations[8 * grp]];
    }
    // The shuffle is uniform: the first entry of each group is any buffer with probability 1/8.
    double chi2 = 0;
    double const expected = kPermutationGroups / 8.0;
    for (uint32_t c : firstCounts) chi2 += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi2, 24.32); // 7 degrees of freedom, p = 0.001

    for (uint32_t p = 0; p < 37 * 23; ++p) {
        for (uint32_t start = 0; start < 32; start += 8) {
            uint32_t seen = 0;
            for (uint32_t j = start; j < start + 8; ++j) seen |= 1u << g.bufferOf(p, j);
            ASSERT_EQ(seen, 0xffu) << p << " " << start;
        }
    }
}

TEST(SamplingGuide, TablesDependOnlyOnTheGeneratorState)
{
    SamplingGuide a = seededGuide(42, 54), b = seededGuide(42, 54);
    ASSERT_TRUE(a.init({16, 16}, {0, 0}, {16, 16}, 0, true, true, true));
    ASSERT_TRUE(b.init({16, 16}, {0, 0}, {16, 16}, 0, true, true, true));
    EXPECT_EQ(0, std::memcmp(a.permutations.data, b.permutations.data, kPermutationBytes));
    EXPECT_EQ(0, std::memcmp(a.permutationOffsets.data, b.permutationOffsets.data, 256 * 2));
    EXPECT_EQ(a.rngState, b.rngState);

    // A second init continues the sequence; its storage is reused.
    uint8_t const* kept = a.permutations.data;
    std::vector<uint8_t> first(a.permutations.begin(), a.permutations.end());
    ASSERT_TRUE(a.init({16, 16}, {0, 0}, {16, 16}, 0, true, true, true));
    EXPECT_EQ(a.permutations.data, kept);
    EXPECT_NE(0, std::memcmp(a.permutations.data, first.data(), kPermutationBytes));
}

TEST(SamplingGuide, WithoutStorageEveryTableIsEmptyAndOneErrorIsLogged)
{
    for (uint64_t failAt = 1; failAt <= 6; ++failAt) {
        LogCapture log;
        SamplingGuide g = seededGuide();
        detail::t_failAllocationAt = failAt;
        EXPECT_FALSE(g.init({10, 10}, {0, 0}, {10, 10}, 0, true, true, true)) << failAt;
        detail::t_failAllocationAt = 0;
        EXPECT_EQ(log.count("Out of memory: cannot allocate the sampling guide for 10 x 10 pixels ("), 1)
            << failAt;
        EXPECT_EQ(log.count(" MB "), 1) << failAt;
        EXPECT_TRUE(g.vPixelsAlive.empty());
        EXPECT_TRUE(g.permutations.empty());
        EXPECT_TRUE(g.permutationOffsets.empty());
        EXPECT_TRUE(g.sensorNoise.levels.empty());
        // The next init with storage succeeds.
        EXPECT_TRUE(g.init({10, 10}, {0, 0}, {10, 10}, 0, true, true, true));
        EXPECT_EQ(g.vPixelsAlive.size, 100u);
    }
}

TEST(RelaxedAtomics, OneWriterAccumulatesWhileAnotherThreadReads)
{
    float sum = 0.0f;
    uint32_t count = 0;
    std::thread reader([&] {
        float last = 0.0f;
        for (int i = 0; i < 100000; ++i) {
            float const v = relaxedLoad(sum);
            EXPECT_GE(v, last); // a monotonic single writer is never seen going back
            last = v;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        relaxedAccumulate(sum, 1.0f);
        relaxedAccumulate(count, 1u);
    }
    reader.join();
    EXPECT_EQ(relaxedLoad(sum), 1000.0f);
    EXPECT_EQ(relaxedLoad(count), 1000u);
    relaxedStore(sum, 2.5f);
    EXPECT_EQ(sum, 2.5f);
}
