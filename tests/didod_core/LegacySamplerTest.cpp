// The legacy solver's random managers: the plain PCG32 manager's conversions, pair order and
// bounded draws, and the low-discrepancy sampler's table walk, pre-drawn fields, point-set
// properties and light-path draws, each against a reference worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/didod_core/AddressSpaceLimit.h"
#include "tests/didod_core/SamplingStats.h"
#include "didod/core/solvers/legacy/LdsSystemTiki2.h"
#include "didod/core/solvers/legacy/StandardRandomManager.h"
#include "hv_core/random/PcgRng.h"

namespace {

using hv::didod::LdsSystemTiki2;
using hv::didod::StandardRandomManager;
using Sampler = LdsSystemTiki2::Sampler;
using sampling_stats::chiSquareP;

// One PCG32 step written out: output from the old state, XSH-RR.
uint32_t referenceStep(uint64_t& s, uint64_t inc)
{
    const uint64_t old = s;
    s = old * 0x5851f42d4c957f2dull + inc;
    const uint32_t x = uint32_t(((old ^ (old >> 18)) >> 27));
    const uint32_t r = uint32_t(old >> 59);
    return r == 0 ? x : (x >> r) | (x << (32 - r));
}

// p of a chi-square test of n uniform draws below `bound` in `bins` equal-width bins.
template <class Draw>
double uniformIntegerP(uint32_t bound, uint32_t bins, uint32_t n, Draw draw)
{
    std::vector<double> counts(bins, 0.0), probs(bins, 0.0);
    auto binOf = [&](uint64_t v) { return uint32_t(v * bins / bound); };
    for (uint32_t b = 0; b < bins; ++b) {
        // Integers v with binOf(v) == b: [ceil(b bound / bins), ceil((b + 1) bound / bins)).
        const uint64_t lo = (uint64_t(b) * bound + bins - 1) / bins;
        const uint64_t hi = (uint64_t(b + 1) * bound + bins - 1) / bins;
        probs[b] = double(hi - lo) / double(bound);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = draw(bound);
        if (v >= bound) return 0.0;
        counts[binOf(v)] += 1.0;
    }
    return chiSquareP(counts, probs);
}

TEST(LegacyRandom, StandardManagerFirstOutputAndConversions)
{
    StandardRandomManager m;
    // The XSH-RR output of 0x94a4fa4e892363: ((s ^ s >> 18) >> 27) truncated, rotation s >> 59 = 0.
    const uint64_t s = 0x94a4fa4e892363ull;
    EXPECT_EQ(uint32_t((s ^ (s >> 18)) >> 27), 0x12949becu);
    EXPECT_EQ(m.nextUInt32(), 0x12949becu);
    uint64_t ref = 0x94a4fa4e892363ull;
    referenceStep(ref, 0xe40738bb);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(m.nextUInt32(), referenceStep(ref, 0xe40738bb));
    // The largest output: the float stays below 1, the double reaches it.
    EXPECT_EQ(hv::didod::legacyUnitFloat(0xFFFFFFFFu), 0.99999994f);
    EXPECT_EQ(hv::didod::legacyUnitDouble(0xFFFFFFFFu), 1.0);
    EXPECT_EQ(hv::didod::legacyUnitFloat(0), 0.0f);
}

TEST(LegacyRandom, PairsAndTriplesGiveTheLaterDrawFirst)
{
    StandardRandomManager m, copy;
    const hv::didod::double2 d = m.nextDouble2();
    const uint32_t a = copy.nextUInt32(), b = copy.nextUInt32();
    EXPECT_EQ(d.x, hv::didod::legacyUnitDouble(b));
    EXPECT_EQ(d.y, hv::didod::legacyUnitDouble(a));
    const hv::didod::float2 f = m.nextFloat2Pcg();
    const uint32_t c = copy.nextUInt32(), e = copy.nextUInt32();
    EXPECT_EQ(f.x, hv::didod::legacyUnitFloat(e));
    EXPECT_EQ(f.y, hv::didod::legacyUnitFloat(c));
    const hv::didod::float3 t = m.nextFloat3Pcg();
    const uint32_t t1 = copy.nextUInt32(), t2 = copy.nextUInt32(), t3 = copy.nextUInt32();
    EXPECT_EQ(t.x, hv::didod::legacyUnitFloat(t3));
    EXPECT_EQ(t.y, hv::didod::legacyUnitFloat(t2));
    EXPECT_EQ(t.z, hv::didod::legacyUnitFloat(t1));
}

TEST(LegacyRandom, BoundedDrawsRejectTheShortRange)
{
    {
        StandardRandomManager m, copy;
        EXPECT_EQ(m.nextUIntBelow(1), 0u);
        copy.nextUInt32();
        EXPECT_EQ(m.state, copy.state); // one step
    }
    {
        // State 0 outputs 0, below (2^32 - 3) mod 3 = 1: rejected, the next output decides.
        StandardRandomManager m;
        m.state = 0;
        uint64_t ref = 0;
        EXPECT_EQ(referenceStep(ref, m.increment), 0u);
        const uint32_t second = referenceStep(ref, m.increment);
        ASSERT_GE(second, 1u);
        EXPECT_EQ(m.nextUIntBelow(3), second % 3);
        EXPECT_EQ(m.state, ref);
    }
    {
        StandardRandomManager m;
        const uint64_t before = m.state;
        EXPECT_EQ(m.nextUIntBelow(0), 0u); // no division, no step
        EXPECT_EQ(m.state, before);
    }
    for (const uint32_t bound : {3u, 10u, 2147483649u}) {
        StandardRandomManager m;
        const double p = uniformIntegerP(
            bound, bound < 16 ? bound : 16, 1000000, [&](uint32_t n) { return m.nextUIntBelow(n); });
        EXPECT_GT(p, 1e-4) << bound;
    }
}

// ---- Low-discrepancy sampler ---------------------------------------------------------------------

struct SamplerRig {
    explicit SamplerRig(uint32_t w = 16, uint32_t h = 8, uint32_t seed = 77)
    {
        ok = system.init(w, h, seed);
        sampler.bind(&system, 3);
    }
    // The cell of point k of set s.
    uint32_t cellX(uint32_t s, uint32_t k) const
    {
        return uint32_t(std::lround(system.table[s * 4096ull + k].x / LdsSystemTiki2::kCell));
    }
    uint32_t cellY(uint32_t s, uint32_t k) const
    {
        return uint32_t(std::lround(system.table[s * 4096ull + k].y / LdsSystemTiki2::kCell));
    }
    bool ok = false;
    LdsSystemTiki2 system;
    Sampler sampler;
};

TEST(LegacySampler, EveryStoredSetKeepsTheThreeProperties)
{
    SamplerRig rig;
    ASSERT_TRUE(rig.ok);
    for (uint32_t s = 0; s < 64; ++s) {
        SCOPED_TRACE(s);
        for (uint32_t k = 0; k < 4096; ++k) {
            const hv::didod::float2 p = rig.system.table[s * 4096ull + k];
            ASSERT_EQ(p.x, float(rig.cellX(s, k)) * LdsSystemTiki2::kCell);
            ASSERT_LT(rig.cellX(s, k), 64u);
            ASSERT_LT(rig.cellY(s, k), 64u);
        }
        // 1: a permutation of the cells. 2: the first 4^j points in distinct cells of 2^j x 2^j.
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint32_t n = 1u << (2 * j), shift = 6 - j;
            std::vector<int> seen(n, 0);
            for (uint32_t k = 0; k < n; ++k)
                ++seen[(rig.cellY(s, k) >> shift) * (1u << j) + (rig.cellX(s, k) >> shift)];
            for (int c : seen) ASSERT_EQ(c, 1) << "j " << j;
        }
        // 3: the first 2^k points take 2^k values per coordinate at resolution 2^k.
        for (const uint32_t k : {1u, 2u, 4u, 6u}) {
            const uint32_t n = 1u << k, shift = 6 - k;
            std::vector<int> xs(n, 0), ys(n, 0);
            for (uint32_t i = 0; i < n; ++i) {
                ++xs[rig.cellX(s, i) >> shift];
                ++ys[rig.cellY(s, i) >> shift];
            }
            for (uint32_t v = 0; v < n; ++v) {
                ASSERT_EQ(xs[v], 1) << "k " << k;
                ASSERT_EQ(ys[v], 1) << "k " << k;
            }
        }
    }
}

TEST(LegacySampler, ADamagedTableFailsTheSetUp)
{
    LdsSystemTiki2 system;
    const hv::ds::Vector<unsigned char> empty;
    EXPECT_FALSE(system.init(4, 4, 1, empty));
    hv::ds::Vector<unsigned char> junk;
    for (int i = 0; i < 4096; ++i) junk.push_back(uint8_t(i * 7));
    EXPECT_FALSE(system.init(4, 4, 1, junk));
    EXPECT_FALSE(system.init(0, 4, 1));
    EXPECT_TRUE(system.init(1, 1, 1)); // one pixel: nothing to shuffle
    EXPECT_EQ(system.pixelCount, 1u);
}

// A set-up that fails says why, for the render's own message: one without memory says what is left.
TEST(LegacySampler, AFailedSetUpSaysWhy)
{
    LdsSystemTiki2 system;
    EXPECT_FALSE(system.init(0, 4, 1));
    EXPECT_EQ(std::string(system.failure.c_str()), "it cannot cover an image of 0 x 4 pixels");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    {
        // 14.4 GB of pixel values, within 64 MB of address space.
        const AddressSpaceLimit limit(uint64_t(64) << 20);
        EXPECT_FALSE(system.init(60000, 60000, 1));
    }
    const std::string why = system.failure.c_str();
    EXPECT_EQ(why.rfind("no memory for its values of 60000 x 60000 pixels, 13733 MB (", 0), 0u) << why;
    EXPECT_NE(why.find(" MB "), std::string::npos) << why;
#endif
    EXPECT_TRUE(system.init(4, 4, 1));
    EXPECT_TRUE(system.failure.isEmpty());
}

TEST(LegacySampler, TableDrawsWalkTheSetsWithPendingHalves)
{
    SamplerRig rig;
    ASSERT_TRUE(rig.ok);
    Sampler& s = rig.sampler;
    s.tableMode = true;
    s.hash = 0x1234567u;
    s.sampleIndex = 9;
    s.nextSet = 0;
    s.pendingHalf = 0;
    uint64_t gen = s.rngState;
    uint32_t h = s.hash;
    auto index = [&] {
        h *= 0xB5262C85u;
        return Sampler::pointIndex(9u, h);
    };
    auto jitter
        = [&](float v) { return std::fma(float(referenceStep(gen, s.rngIncrement)), 3.6379786e-12f, v); };
    const auto& t = rig.system.table;

    // 1D: x of set 0; the pending half of set 0 reads 0x8000.
    const uint32_t k1 = index();
    EXPECT_EQ(s.nextFloat(), jitter(t[k1].x));
    EXPECT_EQ(s.pendingHalf, 0x8000u);
    EXPECT_EQ(s.nextSet, 1u);
    // 1D: y of set 0 at a new index.
    const uint32_t k2 = index();
    EXPECT_NE(k1, k2);
    EXPECT_EQ(s.nextDouble(), double(jitter(t[k2].y)));
    EXPECT_EQ(s.pendingHalf, 0u);
    // 2D: set 1 whole, no pending half.
    const uint32_t k3 = index();
    const float jx = jitter(t[4096 + k3].x), jy = jitter(t[4096 + k3].y);
    const hv::didod::double2 d = s.nextDouble2();
    EXPECT_EQ(d.x, double(jx));
    EXPECT_EQ(d.y, double(jy));
    EXPECT_EQ(s.nextSet, 2u);
    EXPECT_EQ(s.pendingHalf, 0u);
    // 1D: x of set 2, then a 2D draw between halves leaves the pending y for the next 1D draw.
    const uint32_t k4 = index();
    EXPECT_EQ(s.nextFloat(), jitter(t[2 * 4096 + k4].x));
    const uint32_t k5 = index();
    const float j5x = jitter(t[3 * 4096 + k5].x);
    jitter(0.0f);
    EXPECT_EQ(float(s.nextDouble2().x), j5x);
    EXPECT_EQ(s.pendingHalf, 0x8002u);
    const uint32_t k6 = index();
    EXPECT_EQ(s.nextFloat(), jitter(t[2 * 4096 + k6].y));
    EXPECT_EQ(s.rngState, gen);

    // Sets repeat after 64: set 64 is set 0.
    Sampler a = s, b = s;
    a.nextSet = 64;
    b.nextSet = 0;
    a.pendingHalf = b.pendingHalf = 0;
    EXPECT_EQ(a.nextDouble2().x, b.nextDouble2().x);
}

// The point index of a draw: for every key a permutation of the 4,096 sample numbers that maps each
// aligned block of 2^k numbers onto an aligned block of 2^k points, so that a pixel's first 4^j
// samples of one draw cover the 2^j x 2^j grid; different keys pair the numbers differently even
// in their lowest bit (an added offset would keep it).
TEST(LegacySampler, PointIndicesPermuteAlignedBlocksOntoAlignedBlocks)
{
    uint32_t lowBitFlips = 0;
    for (const uint32_t key : {0u, 1u, 0x8000u, 0xB5262C85u, 0xFFFFFFFFu}) {
        std::vector<int> seen(4096, 0);
        for (uint32_t i = 0; i < 4096; ++i) {
            const uint32_t k = Sampler::pointIndex(i, key);
            ASSERT_LT(k, 4096u);
            ++seen[k];
            // Numbers beyond the block are those of the block.
            ASSERT_EQ(Sampler::pointIndex(i + 4096u * 3u, key), k);
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 4096) << key;
        for (uint32_t bits = 1; bits <= 12; ++bits)
            for (uint32_t first = 0; first < 4096; first += 1u << bits) {
                const uint32_t block = Sampler::pointIndex(first, key) >> bits;
                for (uint32_t i = first; i < first + (1u << bits); ++i)
                    ASSERT_EQ(Sampler::pointIndex(i, key) >> bits, block) << key << " " << bits << " " << i;
            }
        for (uint32_t i = 0; i < 4096; ++i)
            lowBitFlips += ((Sampler::pointIndex(i, key) ^ Sampler::pointIndex(i, key + 1u)) & 1u);
    }
    // Two keys agree on a number's lowest bit for about half the numbers.
    EXPECT_GT(lowBitFlips, 5u * 4096u * 4u / 10u);
    EXPECT_LT(lowBitFlips, 5u * 4096u * 6u / 10u);

    SamplerRig rig;
    ASSERT_TRUE(rig.ok);
    for (uint32_t j = 1; j <= 3; ++j) {
        Sampler s = rig.sampler;
        const uint32_t grid = 1u << j;
        std::vector<int> cells(grid * grid, 0);
        for (uint32_t i = 0; i < grid * grid; ++i) {
            s.startPixel(2, 3, 4096u + i);
            ++cells[uint32_t(s.pixelSample.x * float(grid)) + grid * uint32_t(s.pixelSample.y * float(grid))];
        }
        EXPECT_EQ(std::count(cells.begin(), cells.end(), 1), int(grid * grid)) << j;
    }
}

// Within one pixel the draws of a sample are independent: for every pair of the numbers a deep
// camera path takes (the pre-drawn fields, the two halves of a set, sets 64 draws apart) the
// pixel's mean of (a - 1/2)(b - 1/2) spreads over the pixels as for independent uniform numbers,
// 1/12 / sqrt(n), within the nested pairing's excess and the spread of an RMS over 64 pixels.
// Sharing the walk's alternation made it 25 times that.
TEST(LegacySampler, TheDrawsOfASampleArePairedIndependentlyInEveryPixel)
{
    constexpr uint32_t kSide = 8, kSamples = 256, kVertices = 44;
    constexpr uint32_t kDims = 5 + 3 * kVertices; // past 64 sets
    SamplerRig rig(kSide, kSide, 5);
    ASSERT_TRUE(rig.ok);
    Sampler& s = rig.sampler;
    std::vector<double> x(kDims), squares(kDims * kDims, 0.0), sums(kDims * kDims);
    for (uint32_t p = 0; p < kSide * kSide; ++p) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (uint32_t i = 0; i < kSamples; ++i) {
            s.startPixel(p % kSide, p / kSide, i);
            uint32_t k = 0;
            x[k++] = s.pixelSample.x;
            x[k++] = s.pixelSample.y;
            x[k++] = s.firstDirectionSample.x;
            x[k++] = s.firstDirectionSample.y;
            x[k++] = s.firstLobeSample;
            for (uint32_t v = 0; v < kVertices; ++v) {
                x[k++] = s.nextDouble();
                const hv::didod::double2 d = s.nextDouble2();
                x[k++] = d.x;
                x[k++] = d.y;
            }
            for (uint32_t a = 0; a < kDims; ++a)
                for (uint32_t b = a + 1; b < kDims; ++b) sums[a * kDims + b] += (x[a] - 0.5) * (x[b] - 0.5);
        }
        for (size_t i = 0; i < sums.size(); ++i) squares[i] += (sums[i] / kSamples) * (sums[i] / kSamples);
    }
    const double independent = (1.0 / 12.0) / std::sqrt(double(kSamples));
    double worst = 0.0, total = 0.0;
    uint32_t pairs = 0, worstA = 0, worstB = 0;
    for (uint32_t a = 0; a < kDims; ++a)
        for (uint32_t b = a + 1; b < kDims; ++b) {
            const double r = std::sqrt(squares[a * kDims + b] / (kSide * kSide)) / independent;
            total += r;
            ++pairs;
            if (r > worst) {
                worst = r;
                worstA = a;
                worstB = b;
            }
        }
    // Independent numbers give 1 with a spread of 1 / sqrt(2 x 64) = 0.09 per pair.
    EXPECT_LT(total / pairs, 1.3);
    EXPECT_LT(worst, 2.0) << "numbers " << worstA << " and " << worstB;
}

TEST(LegacySampler, PixelBlocksRenewEvery4096Samples)
{
    SamplerRig rig(8, 4);
    ASSERT_TRUE(rig.ok);
    Sampler& s = rig.sampler;
    uint32_t& stored = rig.system.pixelValues[3 + 2 * 8];
    for (const uint32_t n : {0u, 4096u, 8192u}) {
        uint64_t gen = s.rngState;
        const uint32_t fresh = referenceStep(gen, s.rngIncrement);
        s.startPixel(3, 2, n);
        EXPECT_EQ(stored, fresh) << n;
        EXPECT_LT(s.nextSet, 35u); // a block starts at a set below 32, then three draws
    }
    const uint32_t kept = stored;
    const uint64_t before = s.rngState;
    s.startPixel(3, 2, 4097);
    EXPECT_EQ(stored, kept);
    EXPECT_NE(s.rngState, before); // only jitter outputs were drawn
    // The hash and first set come from the stored value.
    Sampler again = s;
    again.startPixel(3, 2, 4097);
    EXPECT_EQ(again.hash, s.hash);
    EXPECT_TRUE(s.tableMode);
}

TEST(LegacySampler, ShiftedSampleNumbersKeepTableDrawsAndMoveTheDirection)
{
    SamplerRig rig;
    ASSERT_TRUE(rig.ok);
    Sampler a = rig.sampler, b = rig.sampler;
    a.startPixel(5, 1, 7);
    b.startPixel(5, 1, 7 + 65536);
    EXPECT_EQ(a.pixelSample.x, b.pixelSample.x);
    EXPECT_EQ(a.pixelSample.y, b.pixelSample.y);
    EXPECT_EQ(a.lensSample.x, b.lensSample.x);
    EXPECT_EQ(a.lensSample.y, b.lensSample.y);
    EXPECT_EQ(a.firstLobeSample, b.firstLobeSample);
    EXPECT_NE(a.firstDirectionSample.x, b.firstDirectionSample.x);
    EXPECT_LT(a.pixelSample.x, 1.0f);
    EXPECT_LT(a.pixelSample.y, 1.0f);
}

TEST(LegacySampler, SequenceDimensionsMatchAPerBitReference)
{
    for (uint64_t i : {0ull, 1ull, 2ull, 3ull, 7ull, 4096ull, 65543ull, 0xFFFFFFFFull, 0x123456789ull}) {
        uint64_t r = 0, sb = 0, v = 1ull << 63;
        for (uint32_t bit = 0; bit < 64; ++bit) {
            if (i >> bit & 1u) {
                r |= 1ull << (63 - bit);
                sb ^= v;
            }
            v ^= v >> 1;
        }
        EXPECT_EQ(Sampler::radicalInverse(i), r) << i;
        EXPECT_EQ(Sampler::sobolSecond(i), sb) << i;
    }
    // The first points of the second dimension: 1/2, 3/4, 1/4.
    EXPECT_EQ(Sampler::sobolSecond(1), 1ull << 63);
    EXPECT_EQ(Sampler::sobolSecond(2), 3ull << 62);
    EXPECT_EQ(Sampler::sobolSecond(3), 1ull << 62);
}

TEST(LegacySampler, TableResultsStayBelowOne)
{
    // The largest cell with the largest jitter.
    EXPECT_LT(std::fma(float(0xFFFFFFFFu), 3.6379786e-12f, 63.0f * LdsSystemTiki2::kCell), 1.0f);
    SamplerRig rig(32, 32);
    ASSERT_TRUE(rig.ok);
    Sampler& s = rig.sampler;
    double largest = 0.0;
    for (uint32_t i = 0; i < 1000000; ++i) {
        s.startPixel(i % 32, (i / 32) % 32, i / 1024);
        largest = std::max({largest, double(s.pixelSample.x), double(s.pixelSample.y), s.lensSample.x,
            s.lensSample.y, s.firstLobeSample});
        for (int k = 0; k < 3; ++k) {
            const hv::didod::double2 d = s.nextDouble2();
            largest = std::max({largest, d.x, d.y, s.nextDouble(), double(s.nextFloat())});
        }
    }
    EXPECT_LT(largest, 1.0);
    EXPECT_GT(largest, 0.99);
}

TEST(LegacySampler, JitteredPixelSamplesAreUniformOverThePixel)
{
    SamplerRig rig(64, 64, 5);
    ASSERT_TRUE(rig.ok);
    Sampler& s = rig.sampler;
    constexpr uint32_t kBins = 16;
    std::vector<double> counts(kBins * kBins, 0.0), probs(kBins * kBins, 1.0 / (kBins * kBins));
    for (uint32_t n = 0; n < 32; ++n)
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                s.startPixel(x, y, n);
                const uint32_t bx = uint32_t(s.pixelSample.x * kBins), by = uint32_t(s.pixelSample.y * kBins);
                counts[by * kBins + bx] += 1.0;
            }
    EXPECT_GT(chiSquareP(counts, probs), 1e-4);
}

TEST(LegacySampler, LightPathsDrawFromTheGeneratorAndSkipOneOutputEvery4096)
{
    SamplerRig rig;
    ASSERT_TRUE(rig.ok);
    Sampler& s = rig.sampler;
    s.startPixel(0, 0, 3);
    for (uint32_t path = 0; path < 4098; ++path) {
        uint64_t gen = s.rngState;
        const uint64_t inc = s.rngIncrement;
        uint32_t u = referenceStep(gen, inc);
        if (path % 4096 == 0) u = referenceStep(gen, inc);
        const uint32_t p1 = referenceStep(gen, inc), p2 = referenceStep(gen, inc);
        const uint32_t d1 = referenceStep(gen, inc), d2 = referenceStep(gen, inc);
        const uint32_t b1 = referenceStep(gen, inc), b2 = referenceStep(gen, inc);
        s.startLightPath();
        ASSERT_FALSE(s.tableMode);
        ASSERT_EQ(s.lightPathCount, path);
        ASSERT_EQ(s.lightPickSample, Sampler::toDouble(u)) << path;
        ASSERT_EQ(s.lightPositionSample.x, Sampler::toDouble(p2));
        ASSERT_EQ(s.lightPositionSample.y, Sampler::toDouble(p1));
        ASSERT_EQ(s.lightDirectionSample.x, Sampler::toDouble(d2));
        ASSERT_EQ(s.lightDirectionSample.y, Sampler::toDouble(d1));
        ASSERT_EQ(s.lightBounceSample.x, Sampler::toDouble(b2));
        ASSERT_EQ(s.lightBounceSample.y, Sampler::toDouble(b1));
        ASSERT_EQ(s.rngState, gen);
    }
    // Table mode off: the single draws are the generator's conversions.
    uint64_t gen = s.rngState;
    const uint32_t u = referenceStep(gen, s.rngIncrement);
    EXPECT_EQ(s.nextFloat(), float(Sampler::toDouble(u)));
}

TEST(LegacySampler, BoundedDrawsAreUniform)
{
    SamplerRig rig;
    ASSERT_TRUE(rig.ok);
    Sampler& s = rig.sampler;
    s.startPixel(1, 1, 1);
    EXPECT_EQ(s.nextUIntBelow(0), 0u);
    EXPECT_EQ(s.nextUIntBelow(1), 0u);
    for (const uint32_t bound : {3u, 10u, 2147483649u}) {
        const double p = uniformIntegerP(
            bound, bound < 16 ? bound : 16, 1000000, [&](uint32_t n) { return s.nextUIntBelow(n); });
        EXPECT_GT(p, 1e-4) << bound;
    }
}

TEST(LegacySampler, ThreadsGetTheirOwnStreams)
{
    LdsSystemTiki2 system;
    ASSERT_TRUE(system.init(4, 4, 99));
    Sampler a, b;
    a.bind(&system, 0);
    b.bind(&system, 1);
    EXPECT_EQ(a.rngIncrement, 1u);
    EXPECT_EQ(b.rngIncrement, 3u);
    EXPECT_EQ(a.rngState, (99ull + 1) * 6364136223846793005ull + 1);
    EXPECT_EQ(a.lightPathCount, 0xFFFFFFFFu);
    // The system's own stream: seed 99 on stream 0x119A1B7793D0; the pixel values are a shuffle
    // of its first 16 outputs.
    uint64_t gen = (99ull + 0x233436EF27A1ull) * 6364136223846793005ull + 0x233436EF27A1ull;
    std::vector<uint32_t> first;
    for (int i = 0; i < 16; ++i) first.push_back(referenceStep(gen, 0x233436EF27A1ull));
    std::vector<uint32_t> values(system.pixelValues.begin(), system.pixelValues.end());
    std::sort(first.begin(), first.end());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, first);
}

} // namespace
