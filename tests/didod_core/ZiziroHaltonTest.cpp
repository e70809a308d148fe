#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "didod/core/solvers/ziziro/HaltonSampleTables.h"

using namespace hv::didod;

namespace {

// The layout of one dimension, derived here from the digit rule: m digits per entry (5 for base 3, 3
// for 5 and 7, 2 for 11 to 19, else 1) and the most lookups with b^(m n) below 2^32.
struct Layout {
    uint32_t base, m, n;
    uint64_t entries, period;
    uint32_t offset;
};

std::vector<Layout> const& layouts()
{
    static std::vector<Layout> const l = [] {
        std::vector<uint32_t> primes;
        for (uint32_t c = 2; primes.size() < 256; ++c) {
            bool prime = true;
            for (uint32_t p : primes) prime = prime && c % p != 0;
            if (prime) primes.push_back(c);
        }
        std::vector<Layout> out(256);
        uint32_t offset = 0;
        for (uint32_t d = 1; d < 256; ++d) {
            uint32_t const b = primes[d];
            uint32_t const m = b == 3 ? 5 : b <= 7 ? 3 : b <= 19 ? 2 : 1;
            uint64_t s = 1;
            for (uint32_t j = 0; j < m; ++j) s *= b;
            uint32_t n = 0;
            uint64_t period = 1;
            while (period * s < (uint64_t(1) << 32)) {
                period *= s;
                ++n;
            }
            out[d] = {b, m, n, s, period, offset};
            offset += uint32_t(s);
        }
        out[0] = {2, 0, 0, 0, 0, 0};
        return out;
    }();
    return l;
}

struct Built {
    HaltonPermutations permutations;
    std::unique_ptr<HaltonSampleTables> tables = std::make_unique<HaltonSampleTables>();
};

Built const& built()
{
    static Built const b = [] {
        Built r;
        EXPECT_TRUE(HaltonSampleTables::drawPermutations(r.permutations, kHaltonSeed));
        EXPECT_TRUE(r.tables->prepare(1920, 1080));
        return r;
    }();
    return b;
}

uint16_t const* permutation(uint32_t b) { return built().permutations.data + permutationOffset(b); }

// Digit by digit over the permutations, in 128-bit integers.
double referenceValue(uint32_t d, uint64_t index)
{
    if (d == 0) {
        double v = 0;
        for (int k = 0; k < 52; ++k)
            if ((index >> k) & 1) v += std::ldexp(1.0, -(k + 1));
        return v;
    }
    Layout const& L = layouts()[d];
    unsigned __int128 rest = index, sum = 0;
    for (uint32_t p = 0; p < L.m * L.n; ++p) {
        sum = sum * L.base + permutation(L.base)[uint32_t(rest % L.base)];
        rest /= L.base;
    }
    return double(uint64_t(sum)) * ((1.0 - std::ldexp(1.0, -23)) / double(L.period));
}

} // namespace

TEST(HaltonSampleTables, EveryDimensionMatchesAPerDigitReferenceAtRandomIndices)
{
    uint16_t const* t = built().tables->digitTables;
    std::mt19937_64 g(12345);
    // The first indices, then both sides of 2^32 (where the evaluation changes its integer width).
    uint64_t const edges[]
        = {0, 1, 2, 3, 4, 5, 6, 7, 0xfffffffeull, 0xffffffffull, 0x100000000ull, 0x100000001ull};
    for (int i = 0; i < 10000; ++i) {
        uint64_t const index = i < int(std::size(edges)) ? edges[i] : g() >> (g() % 64);
        for (uint32_t d = 0; d < 256; ++d)
            ASSERT_EQ(scrambledRadicalInverse(t, d, index), referenceValue(d, index))
                << "dimension " << d << " index " << index;
    }
}

TEST(HaltonSampleTables, PermutationsAndTablesHaveTheirPlaces)
{
    auto const& L = layouts();
    EXPECT_EQ(L[1].offset, 0u);
    EXPECT_EQ(L[2].offset, 243u);
    EXPECT_EQ(L[3].offset, 368u);
    EXPECT_EQ(L[8].offset, 1651u);
    uint32_t found463 = 0;
    for (uint32_t d = 1; d < 256; ++d) {
        if (L[d].base == 463) found463 = L[d].offset;
        EXPECT_EQ(haltonDimension(d).offset, L[d].offset) << d;
        EXPECT_EQ(haltonDimension(d).lookups, L[d].n) << d;
        EXPECT_EQ(haltonDimension(d).base, L[d].base) << d;
    }
    EXPECT_EQ(found463, 20224u);
    EXPECT_EQ(L[255].base, 1619u);
    EXPECT_EQ(L[255].offset, 191710u);
    EXPECT_EQ(L[255].offset + 1619, kHaltonTableEntries);
    EXPECT_EQ(kHaltonTableEntries, 193329u);

    // Lists 1 to 3 are the identity; every list is a permutation of 0..b-1.
    for (uint32_t b = 1; b < kHaltonPermutationBases; ++b) {
        std::vector<int> seen(b, 0);
        for (uint32_t i = 0; i < b; ++i) {
            ASSERT_LT(permutation(b)[i], b);
            seen[permutation(b)[i]]++;
            if (b <= 3) {
                EXPECT_EQ(permutation(b)[i], i);
            }
        }
        for (uint32_t i = 0; i < b; ++i) ASSERT_EQ(seen[i], 1) << "base " << b;
    }
    // Every odd-prime table, at its place, is a permutation of 0..S-1.
    uint16_t const* t = built().tables->digitTables;
    for (uint32_t d = 1; d < 256; ++d) {
        std::vector<int> seen(L[d].entries, 0);
        for (uint64_t i = 0; i < L[d].entries; ++i) {
            ASSERT_LT(t[L[d].offset + i], L[d].entries);
            seen[t[L[d].offset + i]]++;
        }
        for (uint64_t i = 0; i < L[d].entries; ++i) ASSERT_EQ(seen[i], 1) << "dimension " << d;
    }
}

TEST(HaltonSampleTables, LeadingIndicesFallOnePerInterval)
{
    uint16_t const* t = built().tables->digitTables;
    auto const& L = layouts();
    for (uint32_t d = 0; d < 256; ++d) {
        uint32_t const b = d == 0 ? 2 : L[d].base;
        uint32_t const digits = d == 0 ? 52 : L[d].m * L[d].n;
        for (uint32_t k = 1; k <= digits; ++k) {
            uint64_t count = 1;
            for (uint32_t j = 0; j < k; ++j) count *= b;
            if (count > 20000) break;
            std::vector<int> hits(count, 0);
            for (uint64_t i = 0; i < count; ++i) {
                double const v = scrambledRadicalInverse(t, d, i);
                uint64_t cell;
                if (d == 0) {
                    cell = uint64_t(v * double(count));
                } else {
                    // The exact digit sum, recovered from the value, then its k leading digits.
                    double const sum = std::round(v * double(L[d].period) / (1.0 - std::ldexp(1.0, -23)));
                    cell = uint64_t(sum) / (L[d].period / count);
                }
                ASSERT_LT(cell, count);
                hits[cell]++;
            }
            for (uint64_t c = 0; c < count; ++c)
                ASSERT_EQ(hits[c], 1) << "dimension " << d << " digits " << k;
        }
    }
}

TEST(HaltonSampleTables, EdgeValues)
{
    uint16_t const* t = built().tables->digitTables;
    struct Case {
        uint32_t d;
        uint64_t index;
        double value;
    } const cases[] = {
        {0, 0, 0.0},
        {0, 1, 0.5},
        {0, 2, 0.25},
        {0, 3, 0.75},
        {0, (uint64_t(1) << 52) - 1, 1.0 - std::ldexp(1.0, -52)},
        {0, ~uint64_t(0), 1.0 - std::ldexp(1.0, -52)},
        {1, 0, 0.0},
        {1, 1, 1162261467.0 * ((1.0 - std::ldexp(1.0, -23)) / 3486784401.0)},
        {256, 5, 0.0},
        {1000, 5, 0.0},
        {0xffffffffu, 5, 0.0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(scrambledRadicalInverse(t, c.d, c.index), c.value) << c.d << " " << c.index;
    EXPECT_NEAR(scrambledRadicalInverse(t, 1, 1), 0.3333332936, 1e-10);

    // Index 0 of a scrambled dimension: pi(0) in every digit; periods in the index.
    auto const& L = layouts();
    std::mt19937_64 g(7);
    for (uint32_t d = 2; d < 256; ++d) {
        double const c = (1.0 - std::ldexp(1.0, -23)) / double(L[d].period);
        double const zero = double(permutation(L[d].base)[0] * ((L[d].period - 1) / (L[d].base - 1))) * c;
        EXPECT_EQ(scrambledRadicalInverse(t, d, 0), zero) << d;
        uint64_t const i = g() >> 8;
        EXPECT_EQ(scrambledRadicalInverse(t, d, i),
            scrambledRadicalInverse(t, d, i + L[d].period * (1 + g() % 1000)));
        EXPECT_LT(float(scrambledRadicalInverse(t, d, L[d].period - 1)), 1.0f);
    }
}

TEST(HaltonSampleTables, PixelMappingCoversEveryPixelOncePerStride)
{
    struct Case {
        uint32_t w, h;
        int32_t e2, e3;
        uint32_t m2, m3, stride;
    } const cases[] = {
        {1, 1, 0, 0, 0, 0, 1},
        {4, 3, 2, 1, 9, 4, 12},
        {7, 5, 3, 2, 9, 64, 72},
        {33, 28, 6, 4, 3969, 1216, 64 * 81},
        {1920, 1080, 11, 7, 3995649, 483328, 4478976},
    };
    uint16_t const* t = built().tables->digitTables;
    HaltonSampleTables h;
    for (Case const& c : cases) {
        ASSERT_TRUE(h.setResolution(c.w, c.h));
        EXPECT_EQ(h.exponent2, c.e2);
        EXPECT_EQ(h.exponent3, c.e3);
        EXPECT_EQ(h.stride, c.stride);
        EXPECT_EQ(h.scale2, float(1u << c.e2));
        EXPECT_EQ(double(h.scale2) * double(h.scale3), double(c.stride));
        // The multipliers are the CRT idempotents: m2 = 1 mod 2^e2 and 0 mod 3^e3, m3 the other way.
        uint64_t const s2 = uint64_t(1) << c.e2, s3 = c.stride / s2;
        EXPECT_EQ(s2 == 1 ? 0u : h.multiplier2 % s2, s2 == 1 ? 0u : 1u);
        EXPECT_EQ(h.multiplier2 % s3, 0u);
        EXPECT_EQ(s3 == 1 ? 0u : h.multiplier3 % s3, s3 == 1 ? 0u : 1u);
        EXPECT_EQ(h.multiplier3 % s2, 0u);
        if (c.m2 || c.m3) {
            EXPECT_EQ(h.multiplier2, c.m2);
            EXPECT_EQ(h.multiplier3, c.m3);
        }
        // Every pixel's samples 0 and 1 land in the pixel; sample 0 indices are distinct.
        uint32_t const step = c.w * c.h > 100000 ? 97 : 1;
        std::vector<uint8_t> used(c.stride, 0);
        for (uint32_t p = 0; p < c.w * c.h; p += step) {
            uint32_t const x = p % c.w, y = p / c.w;
            for (uint64_t s = 0; s < 2; ++s) {
                uint64_t const i = h.sampleIndex(x, y, s);
                ASSERT_EQ(i / c.stride, s);
                double const u = scrambledRadicalInverse(t, 0, i) * h.scale2;
                double const v = scrambledRadicalInverse(t, 1, i) * h.scale3;
                ASSERT_GE(u, double(x));
                ASSERT_LT(u, double(x + 1));
                ASSERT_GE(v, double(y) * (1.0 - std::ldexp(1.0, -22)));
                ASSERT_LT(v, double(y + 1));
                if (s == 0) {
                    ASSERT_EQ(used[i]++, 0) << x << "," << y;
                }
            }
        }
    }
    // The worked 4 x 3 example: pixel (1, 2).
    ASSERT_TRUE(h.setResolution(4, 3));
    EXPECT_EQ(h.reversedColumn(1), 2u);
    EXPECT_EQ(h.reversedRow(2), 2u);
    EXPECT_EQ(h.sampleIndex(1, 2, 0), 2u);
    EXPECT_EQ(h.sampleIndex(1, 2, 1), 14u);
    EXPECT_EQ(scrambledRadicalInverse(t, 0, 2) * 4, 1.0);
    EXPECT_LT(scrambledRadicalInverse(t, 1, 2) * 3, 2.0);
    EXPECT_GT(scrambledRadicalInverse(t, 1, 2) * 3, 2.0 - 1e-5);
    EXPECT_EQ(scrambledRadicalInverse(t, 0, 14) * 4, 1.75);
    EXPECT_NEAR(scrambledRadicalInverse(t, 1, 14), 0.8148, 1e-4);
    // Width and height 1: sample s gets index s.
    ASSERT_TRUE(h.setResolution(1, 1));
    EXPECT_EQ(h.sampleIndex(0, 0, 7), 7u);
    // A stride beyond 32 bits is refused and leaves the fields as they were.
    EXPECT_FALSE(h.setResolution(70000, 60000));
    EXPECT_EQ(h.stride, 1u);
}

TEST(HaltonSampleTables, TwoBuildsAreEqual)
{
    auto a = std::make_unique<HaltonSampleTables>();
    auto b = std::make_unique<HaltonSampleTables>();
    ASSERT_TRUE(a->prepare(640, 480));
    ASSERT_TRUE(b->prepare(33, 28));
    EXPECT_EQ(std::memcmp(a->digitTables, b->digitTables, sizeof a->digitTables), 0);
    EXPECT_EQ(std::memcmp(a->digitTables, built().tables->digitTables, sizeof a->digitTables), 0);
    // Another seed gives other tables; a refused allocation leaves the tables untouched.
    ASSERT_TRUE(HaltonSampleTables::buildTables(b->digitTables, kHaltonSeed + 1));
    EXPECT_NE(std::memcmp(a->digitTables, b->digitTables, sizeof a->digitTables), 0);
    detail::t_failAllocationAt = 1;
    EXPECT_FALSE(HaltonSampleTables::buildTables(b->digitTables, kHaltonSeed));
    EXPECT_NE(std::memcmp(a->digitTables, b->digitTables, sizeof a->digitTables), 0);
}
