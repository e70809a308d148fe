// The point sets of the legacy sampler: the Sobol' points against their generator matrices, each
// embedded set a permutation of the cells with stratified prefixes, one inflation for all threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "didod/core/data/CompressedTables.h"
#include "didod/core/qsi/LegacyPointSets.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/fs/File.h"

namespace {

using hv::didod::kLegacyPointSets;
using hv::didod::kLegacyPointsPerSet;

TEST(LegacyPointSets, SobolPointsFollowTheirGeneratorMatrices)
{
    for (uint32_t i = 0; i < 5000; ++i) {
        // Digit j of axis 0 is input digit j; digit j of axis 1 is the parity of the input digits
        // k with binomial(k, j) odd, that is (k & j) == j (Lucas).
        uint32_t ex = 0, ey = 0;
        for (uint32_t j = 0; j < 32; ++j) {
            uint32_t parity = 0;
            for (uint32_t k = 0; k < 32; ++k)
                if (((i >> k) & 1u) && (k & j) == j) parity ^= 1;
            ex |= ((i >> j) & 1u) << (31 - j);
            ey |= parity << (31 - j);
        }
        uint32_t x = 0, y = 0;
        hv::didod::sobol2d(i, x, y);
        ASSERT_EQ(x, ex) << i;
        ASSERT_EQ(y, ey) << i;
    }
}

TEST(LegacyPointSets, EmbeddedSetsArePermutationsWithStratifiedPrefixes)
{
    hv::ds::Vector<unsigned char> const& data = hv::didod::legacySamplerPointSetData();
    ASSERT_GT(data.size, 0u);
    unsigned long at = 0;
    for (uint32_t set = 0; set < kLegacyPointSets; ++set) {
        SCOPED_TRACE(set);
        ASSERT_LT(at + 21, data.size + 1);
        hv::Compression compression {};
        unsigned long payload = 0, raw = 0;
        unsigned char* bytes = nullptr;
        ASSERT_TRUE(hv::File::decodeRawFileBlock(data.data + at, compression, payload, raw, bytes));
        ASSERT_EQ(raw, 4u * kLegacyPointsPerSet);
        hv::ds::Vector<unsigned char> const points = hv::decompress(bytes, payload, false, raw);
        ASSERT_EQ(points.size, raw);
        at = (bytes - data.data) + payload;
        auto const* p = reinterpret_cast<uint16_t const*>(points.data);
        std::vector<uint16_t> expected(2 * kLegacyPointsPerSet);
        hv::didod::legacyPointSet(set, expected.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p));
        for (uint32_t k = 0; k <= 6; ++k) {
            uint32_t const n = 1u << (2 * k), shift = 6 - k;
            std::vector<int> seen(n, 0);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_LT(p[2 * i], 64u);
                ASSERT_LT(p[2 * i + 1], 64u);
                seen[(p[2 * i + 1] >> shift) * (1u << k) + (p[2 * i] >> shift)] += 1;
            }
            for (uint32_t c = 0; c < n; ++c) ASSERT_EQ(seen[c], 1) << "prefix 4^" << k << ", cell " << c;
        }
    }
    EXPECT_EQ(at, data.size);
}

TEST(LegacyPointSets, ConcurrentFirstCallsShareOneBuffer)
{
    std::vector<unsigned char const*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = hv::didod::legacySamplerPointSetData().data; });
    for (auto& t : threads) t.join();
    for (auto const* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_NE(seen[0], nullptr);
}

} // namespace
