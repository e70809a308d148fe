#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "didod/core/noise/SimplexNoise.h"

using namespace hv::didod;

#define REQUIRE_PERMUTATION()                                                                                \
    if (!noisePermutationLoaded()) GTEST_SKIP() << "noise table is not embedded in this build"

TEST(NoiseSimplex, PermutationIsThePublishedTable)
{
    REQUIRE_PERMUTATION();
    uint8_t const* p = noisePermutationTable();
    std::set<int> seen(p, p + 256);
    EXPECT_EQ(seen.size(), 256u);
    long sum = 0;
    for (int i = 0; i < 256; ++i) sum += long(i) * p[i];
    EXPECT_EQ(sum, 4373588);
    EXPECT_EQ(p[0], 151);
    EXPECT_EQ(p[1], 160);
    EXPECT_EQ(p[255], 180);
}

TEST(NoiseSimplex, ZerosAndPeriodicity)
{
    REQUIRE_PERMUTATION();
    for (int i = -5; i <= 5; ++i) EXPECT_EQ(simplexNoise1(float(i)), 0);
    EXPECT_EQ(simplexNoise2(0, 0), 0);
    EXPECT_EQ(simplexNoise3(0, 0, 0), 0);
    EXPECT_EQ(simplexNoise1(256.25f), simplexNoise1(0.25f));
    EXPECT_NE(simplexNoise1(0.25f), 0);
    // Negative coordinates use the floor: -0.5 lies between corners -1 and 0.
    EXPECT_EQ(simplexNoise1(-0.5f), simplexNoise1(255.5f));
}

TEST(NoiseSimplex, ValuesStayInRangeAndVary)
{
    REQUIRE_PERMUTATION();
    float lo = 0, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        float x = i * 0.0137f - 50, y = i * 0.0291f - 70, z = i * 0.0071f + 3;
        for (float v : {simplexNoise1(x), simplexNoise2(x, y), simplexNoise3(x, y, z)}) {
            ASSERT_TRUE(std::isfinite(v));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    EXPECT_GT(lo, -1.1f);
    EXPECT_LT(hi, 1.1f);
    EXPECT_LT(lo, -0.5f);
    EXPECT_GT(hi, 0.5f);
}

TEST(NoiseSimplex, FractalSums)
{
    REQUIRE_PERMUTATION();
    FractalNoise f(2.0f, 0.8f, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(f.fractal1(1, 0.37f), simplexNoise1(0.74f));
    EXPECT_TRUE(std::isnan(f.fractal1(0, 0.37f)));
    float manual = (0.8f * simplexNoise2(0.6f, 1.0f) + 0.4f * simplexNoise2(1.2f, 2.0f)) / 1.2f;
    EXPECT_NEAR(f.fractal2(2, 0.3f, 0.5f), manual, 1e-6);
    for (int i = 0; i < 1000; ++i) {
        float v = f.fractal3(10, i * 0.031f, i * 0.017f, -i * 0.023f);
        ASSERT_GT(v, -1.1f);
        ASSERT_LT(v, 1.1f);
    }
}
