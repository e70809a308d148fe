#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "didod/core/solvers/ziziro/PathSlot.h"
#include "didod/core/solvers/ziziro/Thread.h"

using namespace hv::didod;
using Manager = ZiziroRandomManager<256u>;

namespace {

// PCG32 XSH-RR, written out here.
uint32_t pcgStep(uint64_t& s, uint64_t inc)
{
    uint64_t const old = s;
    s = old * 6364136223846793005ull + inc;
    uint32_t const x = uint32_t(((old >> 18) ^ old) >> 27);
    uint32_t const r = uint32_t(old >> 59);
    return (x >> r) | (x << ((32 - r) & 31));
}

HaltonSampleTables const& tables()
{
    static std::unique_ptr<HaltonSampleTables> const t = [] {
        auto p = std::make_unique<HaltonSampleTables>();
        EXPECT_TRUE(p->prepare(64, 64));
        return p;
    }();
    return *t;
}

Manager seeded(uint64_t state, uint64_t increment, uint64_t index = 0, uint32_t dimension = 0)
{
    Manager m;
    m.state = state;
    m.increment = increment;
    m.index = index;
    m.dimension = dimension;
    m.tables = &tables();
    return m;
}

// A state whose first output is 0xFFFFFFFF: rotation 0 (top five bits clear) and bits 27..58 of
// (s >> 18) ^ s all ones.
uint64_t stateGivingAllOnes()
{
    uint64_t s = 0;
    for (int i = 58; i >= 27; --i) {
        uint64_t const high = i + 18 < 64 ? (s >> (i + 18)) & 1 : 0;
        s |= (1 ^ high) << i;
    }
    return s;
}

// A vector result's components x, y, z, w.
template <class V>
std::vector<double> components(V v)
{
    std::vector<double> c {double(v.x), double(v.y)};
    if constexpr (requires { v.z; }) c.push_back(double(v.z));
    if constexpr (requires { v.w; }) c.push_back(double(v.w));
    return c;
}

// The chi-square bound at p = 1e-4 for df degrees of freedom (Wilson-Hilferty).
double chiSquareBound(double df)
{
    double const z = 3.719, a = 2.0 / (9.0 * df);
    return df * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

} // namespace

TEST(ZiziroRandomManager, OutputsAreThePcgGeneratorsFromTheSameState)
{
    for (unsigned long seed : {0ul, 1ul, 42ul, 0xdeadbeeful}) {
        hv::PcgRng rng(seed);
        Manager m = seeded(rng.state(), rng.increment());
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(m.nextUInt32(), rng.uniformUInt());
    }
    // State 0, increment 1: two zeros, then the generator written out above.
    Manager m = seeded(0, 1);
    uint64_t s = 0;
    EXPECT_EQ(m.nextUInt32(), 0u);
    EXPECT_EQ(m.nextUInt32(), 0u);
    pcgStep(s, 1);
    pcgStep(s, 1);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(m.nextUInt32(), pcgStep(s, 1));
    // New managers take the default stream of hv::PcgRng.
    Manager fresh;
    hv::PcgRng d;
    EXPECT_EQ(fresh.state, d.state());
    EXPECT_EQ(fresh.increment, d.increment());
    EXPECT_EQ(fresh.increment & 1, 1u);
    EXPECT_EQ(fresh.tables, nullptr);
}

TEST(ZiziroRandomManager, ConversionsOfTheExtremeOutputs)
{
    uint64_t const ones = stateGivingAllOnes();
    {
        uint64_t s = ones;
        ASSERT_EQ(pcgStep(s, 1), 0xffffffffu);
    }
    EXPECT_EQ(seeded(ones, 1).nextDoublePcg(), 1.0 - std::ldexp(1.0, -52));
    EXPECT_EQ(seeded(ones, 1).nextFloatPcg(), 1.0f - std::ldexp(1.0f, -24));
    EXPECT_EQ(seeded(0, 1).nextDoublePcg(), 0.0);
    EXPECT_EQ(seeded(0, 1).nextFloatPcg(), 0.0f);
    // The factors: (1 - 2^-52) / (2^32 - 1) and the largest float below 2^-32.
    uint64_t bits;
    double const dc = hv::PcgRng::toDouble(1);
    std::memcpy(&bits, &dc, 8);
    EXPECT_EQ(bits, 0x3DF00000000FFFFFull);
    float const fc = hv::PcgRng::toFloat(1);
    uint32_t fbits;
    std::memcpy(&fbits, &fc, 4);
    EXPECT_EQ(fbits, 0x2F7FFFFFu);
    // Past the sequence a sequence slot draws the same conversions.
    EXPECT_EQ(seeded(ones, 1, 0, 256).nextDouble(), 1.0 - std::ldexp(1.0, -52));
    EXPECT_EQ(seeded(ones, 1, 0, 256).nextFloat(), 1.0f - std::ldexp(1.0f, -24));
}

TEST(ZiziroRandomManager, BoundedDraws)
{
    // n = 1: 0 after exactly one step; n = 0: 0 without a step.
    Manager m = seeded(99, 7);
    uint64_t s = 99;
    EXPECT_EQ(m.nextUIntBelow(1), 0u);
    pcgStep(s, 7);
    EXPECT_EQ(m.state, s);
    EXPECT_EQ(m.nextUIntBelow(0), 0u);
    EXPECT_EQ(m.state, s);
    // n = 2^31 + 1: threshold 2^31 - 1, about half the outputs rejected.
    uint32_t const big = 0x80000001u;
    int steps = 0;
    for (int i = 0; i < 20000; ++i) {
        uint32_t want;
        do {
            want = pcgStep(s, 7);
            ++steps;
        } while (want < 0x7fffffffu);
        ASSERT_EQ(m.nextUIntBelow(big), want % big);
    }
    EXPECT_NEAR(steps / 20000.0, 2.0, 0.05);
    EXPECT_EQ(m.state, s);

    // Chi-square over 10^6 draws, fixed seed, p = 1e-4.
    for (uint32_t n : {3u, 10u, big}) {
        Manager r = seeded(12345 + n, 2 * n + 1);
        uint32_t const bins = n < 64 ? n : 64;
        std::vector<double> count(bins, 0.0), expected(bins, 0.0);
        for (uint32_t b = 0; b < bins; ++b) {
            uint64_t const lo = (uint64_t(n) * b + bins - 1) / bins,
                           hi = (uint64_t(n) * (b + 1) + bins - 1) / bins;
            expected[b] = 1e6 * double(hi - lo) / double(n);
        }
        for (int i = 0; i < 1000000; ++i) {
            uint32_t const v = r.nextUIntBelow(n);
            ASSERT_LT(v, n);
            count[uint64_t(v) * bins / n] += 1;
        }
        double chi = 0;
        for (uint32_t b = 0; b < bins; ++b)
            chi += (count[b] - expected[b]) * (count[b] - expected[b]) / expected[b];
        EXPECT_LT(chi, chiSquareBound(bins - 1)) << "n = " << n;
    }
}

TEST(ZiziroRandomManager, SequenceOperationsAtTheEndOfTheSequence)
{
    uint16_t const* t = tables().digitTables;
    uint64_t const index = 123456789;
    auto seq = [&](uint32_t d) { return scrambledRadicalInverse(t, d, index); };
    auto pcgD = [](Manager& c) { return hv::PcgRng::toDouble(c.nextUInt32()); };
    auto pcgF = [](Manager& c) { return hv::PcgRng::toFloat(c.nextUInt32()); };
    for (uint32_t d : {0u, 1u, 254u, 255u, 256u, 300u}) {
        SCOPED_TRACE(d);
        Manager a = seeded(5, 11, index, d), ref = a;
        // nextDouble / nextFloat: one dimension, or PCG32 with the counter left alone.
        if (d < 256) {
            EXPECT_EQ(a.nextDouble(), seq(d));
            EXPECT_EQ(a.dimension, d + 1);
        } else {
            EXPECT_EQ(a.nextDouble(), pcgD(ref));
            EXPECT_EQ(a.dimension, d);
        }
        a = seeded(5, 11, index, d), ref = a;
        if (d < 256)
            EXPECT_EQ(a.nextFloat(), std::min(float(seq(d)), 0x1.fffffep-1f));
        else
            EXPECT_EQ(a.nextFloat(), pcgF(ref));
        // Pairs: the second component takes the current dimension, the first the one after it.
        a = seeded(5, 11, index, d), ref = a;
        double2 const p = a.nextDouble2();
        double const firstD = d < 256 ? seq(d) : pcgD(ref);
        double const secondD = d + 1 < 256 ? seq(d + 1) : pcgD(ref);
        EXPECT_EQ(p.y, firstD);
        EXPECT_EQ(p.x, secondD);
        EXPECT_EQ(a.dimension, d < 256 ? 256u > d + 2 ? d + 2 : 256u : d);
        EXPECT_EQ(a.state, ref.state);
        a = seeded(5, 11, index, d), ref = a;
        float2 const q = a.nextFloat2();
        float const firstF = d < 256 ? std::min(float(seq(d)), 0x1.fffffep-1f) : pcgF(ref);
        float const secondF = d + 1 < 256 ? std::min(float(seq(d + 1)), 0x1.fffffep-1f) : pcgF(ref);
        EXPECT_EQ(q.y, firstF);
        EXPECT_EQ(q.x, secondF);
        EXPECT_EQ(a.state, ref.state);
    }
    // Dimension 0 in single precision stays below 1 where its 25 lowest index bits are all ones.
    Manager z = seeded(1, 1, (uint64_t(1) << 25) - 1, 0);
    EXPECT_EQ(float(scrambledRadicalInverse(t, 0, z.index)), 1.0f);
    EXPECT_EQ(z.nextFloat(), 0x1.fffffep-1f);
    z.dimension = 0;
    EXPECT_EQ(z.nextFloat2().y, 0x1.fffffep-1f);
    // Without tables every value is PCG32.
    Manager none = seeded(3, 5), ref = none;
    none.tables = nullptr;
    EXPECT_EQ(none.nextDouble(), pcgD(ref));
    EXPECT_EQ(none.dimension, 0u);
}

TEST(ZiziroRandomManager, VectorComponentsAreDrawnLastFirst)
{
    // Components x, y, z, w of each result, against the values drawn one by one (the last first).
    auto expectLastFirst = [](std::vector<double> const& got, bool dbl, char const* what) {
        Manager r = seeded(77, 9);
        size_t const n = got.size();
        for (size_t k = 0; k < n; ++k) {
            double const v = dbl ? hv::PcgRng::toDouble(r.nextUInt32()) : hv::PcgRng::toFloat(r.nextUInt32());
            EXPECT_EQ(got[n - 1 - k], v) << what << " component " << n - 1 - k;
        }
    };
    using Draw = std::vector<double> (*)(RandomManager&);
    struct Case {
        char const* what;
        bool dbl;
        Draw draw;
    } const cases[] = {
        {"float2", false, [](RandomManager& m) { return components(m.nextFloat2Pcg()); }},
        {"float3", false, [](RandomManager& m) { return components(m.nextFloat3Pcg()); }},
        {"float4", false, [](RandomManager& m) { return components(m.nextFloat4Pcg()); }},
        {"double2", true, [](RandomManager& m) { return components(m.nextDouble2Pcg()); }},
        {"double3", true, [](RandomManager& m) { return components(m.nextDouble3Pcg()); }},
        {"double4", true, [](RandomManager& m) { return components(m.nextDouble4Pcg()); }},
    };
    for (Case const& c : cases) {
        Manager a = seeded(77, 9, 5, 3);
        expectLastFirst(c.draw(a), c.dbl, c.what);
        EXPECT_EQ(a.dimension, 3u); // the Pcg operations never touch the sequence
    }
}

TEST(PathSlotBlock, AuxiliaryArraysAreZeroedAlignedAndFreedLargeOrSmall)
{
    // A small array comes from the heap, the render thread's scratch is mapped.
    for (uint64_t const bytes : {uint64_t(512) * 64, uint64_t(kPathSlots + 1) * kShadingScratchBytes}) {
        SCOPED_TRACE(bytes);
        PathAuxiliaryArray a;
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(a.allocate(bytes, 1));
            auto* p = static_cast<uint8_t*>(a.data);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
            EXPECT_EQ(a.count, bytes);
            for (uint64_t at : {uint64_t(0), bytes / 2, bytes - 1}) {
                EXPECT_EQ(p[at], 0u);
                p[at] = 0xA5; // the next allocation starts from zero again
            }
        }
        a.release();
        EXPECT_EQ(a.data, nullptr);
        EXPECT_EQ(a.mappedBytes, 0u);
    }
}

// A slot built after the reset starts from the same values as one built before it and reset.
TEST(PathSlotBlock, SlotsBuiltLateStartLikeSlotsReset)
{
    std::unique_ptr<PathSlotBlock, void (*)(PathSlotBlock*)> b(
        PathSlotBlock::create(), &PathSlotBlock::destroy);
    ASSERT_NE(b, nullptr);
    static HaltonSampleTables const tables;
    ziziro::cpu::MediumEntry const outer;
    b->buildSlots(5);
    b->slots[3].media.count = 4; // left over from a path
    b->resetSlots(&tables, &outer);
    b->buildSlots(10);
    for (uint32_t k : {0u, 3u, 4u, 5u, 9u}) {
        PathSlot const& s = b->slots[k];
        EXPECT_EQ(s.random.increment, 2 * uint64_t(k) + 1) << k;
        EXPECT_EQ(s.random.state, 0xe22d15f483d6abf7ull + uint64_t(k) * 0xb0a3e85a992afe5cull) << k;
        EXPECT_EQ(s.random.tables, &tables) << k;
        EXPECT_EQ(s.media.count, 1u) << k;
        EXPECT_EQ(s.media.medium, &outer) << k;
    }
    EXPECT_EQ(b->builtSlots, 10u);
}

TEST(PathSlotBlock, AFreshBlockHasItsInitialValues)
{
    ziziro::cpu::Thread w;
    w.releasePathSlots(); // without a block: nothing
    EXPECT_EQ(w.pathSlots, nullptr);
    ASSERT_TRUE(w.createPathSlots());
    PathSlotBlock const* b = w.pathSlots;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
    // The shading scratch: one 32-byte-aligned area per slot, and the thread's own for light-sample rays.
    ASSERT_NE(b->auxiliary.data, nullptr);
    EXPECT_EQ(b->auxiliary.count, uint64_t(kPathSlots + 1) * kShadingScratchBytes);
    EXPECT_EQ(w.shadowScratch,
        static_cast<uint8_t*>(b->auxiliary.data) + uint64_t(kPathSlots) * kShadingScratchBytes);
    // The slots are built as they are handed out, in ascending order, and only then.
    EXPECT_EQ(b->builtSlots, 0u);
    w.pathSlots->stockFreeQueue();
    EXPECT_EQ(b->builtSlots, kStageBatch);
    w.pathSlots->buildSlots(kPathSlots);
    EXPECT_EQ(b->builtSlots, kPathSlots);
    hv::PcgRng const d;
    for (uint32_t i = 0; i < kPathSlots; ++i) {
        PathSlot const& s = b->slots[i];
        ASSERT_EQ(reinterpret_cast<uintptr_t>(&s) % 32, 0u);
        ASSERT_EQ(reinterpret_cast<void const*>(&s), reinterpret_cast<void const*>(&s.random));
        ASSERT_EQ(s.scratch, static_cast<uint8_t*>(b->auxiliary.data) + uint64_t(i) * kShadingScratchBytes);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(s.scratch) % 32, 0u);
        EXPECT_EQ(s.random.dimension, 0u);
        EXPECT_EQ(s.random.index, 0u);
        EXPECT_EQ(s.random.tables, nullptr);
        EXPECT_EQ(s.random.state, d.state());
        EXPECT_EQ(s.random.increment, d.increment());
        EXPECT_EQ(s.shading.input, nullptr);
        EXPECT_EQ(s.shading.flags, 0u);
        // The media stack holds only the outer medium.
        EXPECT_EQ(s.media.count, 1u);
        EXPECT_EQ(s.media.top, 0u);
        EXPECT_EQ(s.media.entries[0].flags, 3u);
        EXPECT_EQ(s.media.entries[0].object, nullptr);
        for (float c : s.media.entries[0].sigmaT) EXPECT_EQ(c, 1.0f);
    }
    for (uint32_t q = 1; q < kPathStageQueues; ++q) {
        EXPECT_EQ(b->queueCounts[q], 0u);
        for (uint32_t i = 0; i < kPathSlots; ++i) ASSERT_EQ(b->queues[q][i], 0u);
    }

    // Re-creating replaces the block (the old one, with its auxiliary array, is freed first).
    w.pathSlots->slots[3].random.dimension = 77;
    ASSERT_TRUE(w.pathSlots->auxiliary.allocate(512, 64));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w.pathSlots->auxiliary.data) % 32, 0u);
    ASSERT_TRUE(w.createPathSlots());
    EXPECT_EQ(w.pathSlots->slots[3].random.dimension, 0u);
    EXPECT_EQ(w.pathSlots->auxiliary.count, uint64_t(kPathSlots + 1) * kShadingScratchBytes);
    // A borrowed auxiliary view is not freed with the block.
    static uint8_t borrowed[64];
    w.pathSlots->auxiliary.release(); // the owned scratch goes first
    w.pathSlots->auxiliary = {borrowed, 1, 1, true};
    w.releasePathSlots();
    EXPECT_EQ(w.pathSlots, nullptr);
    // A refused allocation leaves the thread without a block.
    ASSERT_TRUE(w.createPathSlots());
    for (uint64_t refused : {1u, 2u}) { // the block, then its scratch
        detail::t_failAllocationAt = refused;
        EXPECT_FALSE(w.createPathSlots());
        EXPECT_EQ(w.pathSlots, nullptr);
        detail::t_failAllocationAt = 0;
    }
}
