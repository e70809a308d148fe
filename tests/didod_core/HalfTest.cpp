// Binary16 conversions against a double-precision reference built from the code's fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "didod/core/base/Half.h"

using namespace hv::didod;

namespace {

// The value of a binary16 code from its fields, in double precision.
double referenceValue(uint16_t code)
{
    int const sign = (code & 0x8000) ? -1 : 1;
    int const e = (code >> 10) & 0x1f;
    int const m = code & 0x3ff;
    if (e == 0x1f) return m ? std::numeric_limits<double>::quiet_NaN() : sign * HUGE_VAL;
    if (e == 0) return sign * std::ldexp(double(m), -24);
    return sign * std::ldexp(double(1024 + m), e - 25);
}

uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

} // namespace

TEST(Half, EveryCodeConvertsExactlyAndBack)
{
    for (uint32_t c = 0; c < 65536; ++c) {
        uint16_t const code = uint16_t(c);
        double const ref = referenceValue(code);
        float const f = halfBitsToFloat(code);
        if (std::isnan(ref)) {
            ASSERT_TRUE(std::isnan(f)) << c;
            uint16_t const back = floatToHalfBits(f);
            EXPECT_EQ(back & 0x7c00, 0x7c00) << c;
            EXPECT_NE(back & 0x3ff, 0) << c; // still a NaN
            EXPECT_EQ(back & 0x8000, code & 0x8000) << c;
            continue;
        }
        ASSERT_EQ(double(f), ref) << c;
        EXPECT_EQ(std::signbit(f), (code & 0x8000) != 0) << c;
        EXPECT_EQ(floatToHalfBits(f), code) << c;
        EXPECT_EQ(half(f).bits, code);
    }
}

// Between every two neighbouring codes of one sign, the midpoint ties to the even code and the floats
// just beside it go to the nearer code; past the largest finite code the midpoint goes to infinity.
TEST(Half, RoundsToNearestTiesToEvenAtEveryBoundary)
{
    for (uint16_t sign : {uint16_t(0), uint16_t(0x8000)}) {
        for (uint32_t c = 0; c < 0x7c00; ++c) {
            uint16_t const lo = uint16_t(sign | c), hi = uint16_t(sign | (c + 1));
            double const a = referenceValue(lo);
            double const b = c + 1 == 0x7c00 ? (sign ? -65536.0 : 65536.0) : referenceValue(hi);
            float const mid = float((a + b) / 2); // 12 significant bits: exact in float
            ASSERT_EQ(double(mid), (a + b) / 2);
            uint16_t const even = (c & 1) ? hi : lo;
            EXPECT_EQ(floatToHalfBits(mid), even) << c;
            float const below = std::nextafter(mid, float(a)), above = std::nextafter(mid, float(b));
            EXPECT_EQ(floatToHalfBits(below), lo) << c;
            EXPECT_EQ(floatToHalfBits(above), hi) << c;
        }
    }
}

TEST(Half, SpecialValues)
{
    float const inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        uint16_t code;
    } const cases[] = {
        {0.0f, 0x0000}, {-0.0f, 0x8000}, {1.0f, 0x3c00}, {-2.0f, 0xc000}, {65504.0f, 0x7bff},
        {65519.996f, 0x7bff}, {65520.0f, 0x7c00}, {1e10f, 0x7c00}, {-1e10f, 0xfc00}, {inf, 0x7c00},
        {-inf, 0xfc00}, {std::ldexp(1.0f, -14), 0x0400}, // smallest normal
        {std::ldexp(1.0f, -24), 0x0001},                 // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},                 // tie to even: zero
        {std::ldexp(1.5f, -25), 0x0001}, {-std::ldexp(1.0f, -26), 0x8000},
        {std::numeric_limits<float>::denorm_min(), 0x0000},
        {std::ldexp(1.0f, -14) - std::ldexp(1.0f, -26), 0x0400}, // rounds up into the normals
    };
    for (auto const& k : cases) EXPECT_EQ(floatToHalfBits(k.in), k.code) << k.in;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    uint16_t const n = floatToHalfBits(nan);
    EXPECT_TRUE(std::isnan(halfBitsToFloat(n)));
    EXPECT_TRUE(std::isnan(float(half(std::bit_cast<float>(0x7f800001u))))); // signalling payload in low bits
}

// Random floats over the whole range: the chosen code is a nearest one, and the even one on a tie.
TEST(Half, RandomFloatsRoundToANearestCode)
{
    std::mt19937 rng(1234);
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = rng();
        // Concentrate on the binary16 range: exponents around 2^-26 .. 2^17.
        bits = (bits & 0x807fffffu) | ((101u + (bits >> 23) % 44u) << 23);
        float const f = std::bit_cast<float>(bits);
        uint16_t const c = floatToHalfBits(f);
        double const v = referenceValue(c);
        if (std::isinf(v)) {
            EXPECT_GE(std::fabs(double(f)), 65520.0) << floatBits(f);
            continue;
        }
        double const err = std::fabs(double(f) - v);
        uint16_t const mag = c & 0x7fff;
        if (mag < 0x7bff) {
            EXPECT_LE(err, std::fabs(double(f) - referenceValue(uint16_t(c + 1)))) << floatBits(f);
        }
        if (mag > 0) {
            EXPECT_LE(err, std::fabs(double(f) - referenceValue(uint16_t(c - 1)))) << floatBits(f);
        }
    }
}

TEST(Half, VectorTypes)
{
    half3 const h(float3 {0.5f, -1.0f, 3.0f});
    EXPECT_EQ(h.toFloat3(), (float3 {0.5f, -1.0f, 3.0f}));
    half4 const q(float4 {1.0f, 2.0f, 0.25f, -0.0f});
    EXPECT_EQ(q.w.bits, 0x8000);
    EXPECT_FLOAT_EQ(q.toFloat4().z, 0.25f);
    unsigned char raw[6];
    std::memcpy(raw, &h, 6);
    EXPECT_EQ(raw[0] | (raw[1] << 8), 0x3800); // x first, little-endian codes
}
