#include <gtest/gtest.h>

#include "didod/core/surfaces/Heightmap.h"

using namespace hv::didod;

namespace {
// 4 x 3 map whose height is column + 10 x row.
Heightmap rampMap()
{
    Heightmap m;
    m.heights.allocate({4, 3});
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c) m.heights(c, r) = float(c) + 10.0f * float(r);
    return m;
}
} // namespace

TEST(Heightmap, StartsEmptyWithDefaultExtent)
{
    Heightmap m;
    EXPECT_TRUE(m.heights.empty());
    EXPECT_TRUE(m.extra.empty());
    EXPECT_EQ(m.size, (float2 {100.0f, 100.0f}));
    EXPECT_FALSE(m.generated);
}

TEST(Heightmap, ClampedLookupsStayInTheGrid)
{
    Heightmap m = rampMap();
    EXPECT_EQ(m.at(2, 1), 12.0f);
    EXPECT_EQ(m.atClamped(-5, 1000), 20.0f); // column 0 of the last row
    EXPECT_EQ(m.atClamped(7, -1), 3.0f);
    EXPECT_FLOAT_EQ(m.sampleClamped(2, 1), 12.0f);
    EXPECT_FLOAT_EQ(m.sampleClamped(9, 9), 23.0f);
}

TEST(Heightmap, WrappedSampleBlendsAcrossTheSeam)
{
    Heightmap m = rampMap();
    // x = 3.996: column 3 blended with column 0 by 0.996.
    float const fx = 4.0f * 0.999f - 3.0f;
    EXPECT_NEAR(m.sampleWrapped(0.999f, 0.0f), 3.0f + (0.0f - 3.0f) * fx, 1e-5f);
    EXPECT_NEAR(m.sampleWrapped(-0.25f, 0.0f), 3.0f, 1e-6f); // negative u wraps to column 3
    EXPECT_NEAR(m.sampleWrapped(0.5f, 0.5f), 2.0f + 10.0f * 1.5f, 1e-5f);
}
