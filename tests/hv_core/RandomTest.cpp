#include "hv_core/random/PcgRng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

TEST(Random, ReproducesPublishedReferenceSequenceForState42Sequence54)
{
    // Output of the published reference generator seeded with initial state 42 and sequence 54.
    const uint32_t expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e};
    hv::PcgRng rng(54, 42);
    for (uint32_t value : expected) EXPECT_EQ(rng.uniformUInt(), value);
}

TEST(Random, ConstructorsAgreeWithTheirDocumentedDefaults)
{
    hv::PcgRng a, b(0xda3e39cb94b95bdbUL, 0x853c49e6748fea9bUL);
    hv::PcgRng c(7), d(7, 0x853c49e6748fea9bUL), e(8);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(a.uniformUInt(), b.uniformUInt());
        uint32_t cv = c.uniformUInt();
        EXPECT_EQ(cv, d.uniformUInt());
        differs |= cv != e.uniformUInt();
    }
    EXPECT_TRUE(differs);
    hv::PcgRng copy = a;
    EXPECT_EQ(copy.uniformUInt(), a.uniformUInt());
}

TEST(Random, BoundedDrawsStayInRangeAndBoundOneTakesOneDraw)
{
    hv::PcgRng rng(3), twin(3);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(rng.uniformUInt(1u), 0u);
        twin.uniformUInt();
    }
    EXPECT_EQ(rng.uniformUInt(), twin.uniformUInt());
    for (unsigned bound : {2u, 3u, 10u, 1000u, 0x80000001u})
        for (int i = 0; i < 1000; ++i) EXPECT_LT(rng.uniformUInt(bound), bound);
    // Bound 2^31 + 1 rejects draws below 2^31 - 1: the result is the first accepted draw reduced.
    hv::PcgRng probe(11), mirror(11);
    const uint32_t bound = 0x80000001u;
    for (int i = 0; i < 200; ++i) {
        uint32_t r;
        do r = mirror.uniformUInt();
        while (r < 0x7fffffffu);
        EXPECT_EQ(probe.uniformUInt(bound), r % bound);
    }
}

TEST(Random, ZeroBoundAnswersZeroWithoutDrawing)
{
    hv::PcgRng rng(5), twin(5);
    EXPECT_EQ(rng.uniformUInt(0u), 0u);
    EXPECT_EQ(rng.uniformUInt(), twin.uniformUInt());
}

TEST(Random, RealDrawsMapIntoHalfOpenUnitInterval)
{
    EXPECT_EQ(hv::PcgRng::toDouble(0), 0.0);
    EXPECT_EQ(hv::PcgRng::toDouble(4294967295u), 1.0 - std::ldexp(1.0, -52));
    EXPECT_EQ(hv::PcgRng::toFloat(4294967295u), 0.99999994f);
    EXPECT_EQ(hv::PcgRng::toFloat(4294967168u), 0.99999994f);
    EXPECT_EQ(hv::PcgRng::toFloat(0x80000000u), 0.49999997f);
    EXPECT_LT(hv::PcgRng::toFloat(4294967295u), 1.0f);
    hv::PcgRng rng(9);
    for (int i = 0; i < 10000; ++i) {
        double d = rng.uniformDouble();
        float f = rng.uniformFloat();
        EXPECT_TRUE(d >= 0.0 && d < 1.0);
        EXPECT_TRUE(f >= 0.0f && f < 1.0f);
    }
}
