// The box growth's minimum and maximum against the C library's fmin and fmax, bit for bit: NaN on
// either side, signed zeros, infinities and ordinary values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "didod/core/surfaces/UserGeometry.h"

namespace {

using hv::didod::float3;

uint32_t bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(UserGeometryBox, MinimumAndMaximumAreTheLibrarysBitForBit)
{
    // Called through pointers the compiler cannot see through: an inlined fmin or fmax may give
    // either zero for a pair of signed zeros, the library's functions give one.
    float (*volatile libMin)(float, float) = std::fmin;
    float (*volatile libMax)(float, float) = std::fmax;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, inf, -inf, nan, 3.4028235e38f, 1e-45f};
    for (float a : values)
        for (float b : values) {
            SCOPED_TRACE(testing::Message() << a << ", " << b);
            EXPECT_EQ(bits(hv::didod::boxMin(a, b)), bits(libMin(a, b)));
            EXPECT_EQ(bits(hv::didod::boxMax(a, b)), bits(libMax(a, b)));
        }
}

TEST(UserGeometryBox, GrowBoxSkipsNaNAndWidensByTheRadius)
{
    float3 lo, hi;
    hv::didod::emptyBox(lo, hi);
    hv::didod::growBox(lo, hi, {1, 2, 3});
    hv::didod::growBox(lo, hi, {std::numeric_limits<float>::quiet_NaN(), -1, 5}, 0.5f);
    EXPECT_EQ(lo.x, 1.0f);
    EXPECT_EQ(hi.x, 1.0f);
    EXPECT_EQ(lo.y, -1.5f);
    EXPECT_EQ(hi.y, 2.0f);
    EXPECT_EQ(lo.z, 3.0f);
    EXPECT_EQ(hi.z, 5.5f);
}

} // namespace
