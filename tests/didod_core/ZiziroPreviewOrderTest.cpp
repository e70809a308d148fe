#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "didod/core/solvers/ziziro/PreviewOrder.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod;
using namespace hv::didod::ziziro::cpu;

namespace {

struct Built {
    Vector<int32_t> levels;
    PreviewOrder orders[kPreviewLevels];
    bool ok = false;
};

void build(Built& b, uint32_t w, uint32_t h, uint2 origin, uint2 size)
{
    b.levels.allocate(uint64_t(w) * h);
    b.ok = buildPreviewOrder(b.levels, b.orders, {w, h}, origin, size);
}

// The lists as plain buckets: for every pixel the linked pixels in order.
std::vector<std::vector<int32_t>> buckets(PreviewOrder const& o, uint32_t pixels)
{
    std::vector<std::vector<int32_t>> r(pixels);
    for (uint32_t q = 0; q < pixels; ++q) o.forEachLinked(q, [&](int32_t p) { r[q].push_back(p); });
    return r;
}

// Equal levels, list sizes and nodes (the entries past the last node hold no defined values).
void compareBuilds(Built const& a, Built const& b, uint32_t pixels)
{
    for (uint32_t p = 0; p < pixels; ++p) ASSERT_EQ(a.levels[p], b.levels[p]);
    for (uint32_t L = 0; L < 5; ++L) {
        ASSERT_EQ(a.orders[L].used, b.orders[L].used);
        ASSERT_EQ(a.orders[L].entries.size, b.orders[L].entries.size);
        for (uint64_t i = 0; i < a.orders[L].used; ++i) {
            ASSERT_EQ(a.orders[L].entries[i].first, b.orders[L].entries[i].first);
            ASSERT_EQ(a.orders[L].entries[i].second, b.orders[L].entries[i].second);
        }
    }
}

// The order written straight from its definition: digit-by-digit sequence points, a full window scan
// per pixel in row order, and the same default-seeded PCG32 stream for ties.
struct Reference {
    std::vector<int32_t> level;
    std::vector<std::vector<int32_t>> lists[kPreviewLevels];

    Reference(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        uint64_t const n = uint64_t(w) * h;
        level.assign(n, -1);
        for (auto& l : lists) l.assign(n, {});
        auto at = [&](int32_t x, int32_t y) -> int32_t& { return level[size_t(y) * w + x]; };
        auto inRegion = [&](int32_t x, int32_t y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
        for (int32_t y = 2; y < h; y += 5)
            for (int32_t x = 2; x < w; x += 5) at(x, y) = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (at(x, y) == 0) continue;
                int32_t cx = 5 * (x / 5) + 2, cy = 5 * (y / 5) + 2;
                if (cx >= w) cx = 5 * (x / 5) - 3;
                if (cy >= h) cy = 5 * (y / 5) - 3;
                if (cx >= 0 && cy >= 0) lists[0][size_t(cy) * w + cx].push_back(int32_t(size_t(y) * w + x));
            }
        uint64_t t = 0;
        for (int32_t y = 0; y < h; y += 5)
            for (int32_t x = 0; x < w; x += 5) {
                at(x, y) = 1;
                ++t;
            }
        uint64_t m = 0;
        uint64_t const limit = 16 * n;
        auto point = [&](uint64_t i, int32_t& x, int32_t& y) {
            double r2 = 0, r3 = 0;
            double p = 2;
            for (uint64_t v = i; v; v /= 2, p *= 2) r2 += double((v % 2) * uint64_t(4294967295.0 / p));
            p = 3;
            for (uint64_t v = i; v; v /= 3, p *= 3) r3 += double((v % 3) * uint64_t(4294967295.0 / p));
            double const c = (1.0 - std::ldexp(1.0, -52)) / 4294967295.0;
            x = int32_t(r2 * (double(w) * c));
            y = int32_t(r3 * (double(h) * c));
        };
        auto unassigned = [&] {
            for (int32_t v : level)
                if (v == -1) return true;
            return false;
        };
        for (uint64_t added = 0; added < t && m < limit && unassigned(); ++m) {
            int32_t x, y;
            point(m, x, y);
            if (at(x, y) != -1) continue;
            bool touches = false;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && inRegion(x + dx, y + dy) && at(x + dx, y + dy) == 0) touches = true;
            if (touches) continue;
            at(x, y) = 1;
            ++added;
        }
        link(1, w, h, inRegion);
        for (int32_t L : {2, 3}) {
            uint64_t const count = n / 25 * (L == 2 ? 4 : 7);
            for (uint64_t added = 0; added < count && m < limit && unassigned(); ++m) {
                int32_t x, y;
                point(m, x, y);
                if (at(x, y) != -1) continue;
                at(x, y) = L;
                ++added;
            }
            link(L, w, h, inRegion);
        }
        for (int32_t& v : level)
            if (v == -1) v = 4;
    }

    template <class In>
    void link(int32_t L, int32_t w, int32_t h, In const& inRegion)
    {
        hv::PcgRng rng;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (level[size_t(y) * w + x] != -1) continue;
                std::vector<int32_t> cand;
                int32_t best = 1 << 30;
                for (int32_t r = y - 5; r <= y + 5; ++r)
                    for (int32_t c = x - 5; c <= x + 5; ++c) {
                        if (!inRegion(c, r) || r < 0 || c < 0 || r >= h || c >= w) continue;
                        if (level[size_t(r) * w + c] == -1) continue;
                        int32_t const d = (r - y) * (r - y) + (c - x) * (c - x);
                        if (d < best) {
                            best = d;
                            cand.clear();
                        }
                        if (d == best) cand.push_back(int32_t(size_t(r) * w + c));
                    }
                if (cand.empty()) continue;
                uint32_t const k = uint32_t(cand.size());
                uint32_t const u = rng.uniformUInt();
                uint32_t i = uint32_t(float(u) * 0x1.fffffep-33f * float(k));
                if (i > k - 1) i = k - 1;
                lists[L][cand[i]].push_back(int32_t(size_t(y) * w + x));
            }
    }
};

} // namespace

TEST(PreviewOrder, A32By32ImageHasTheLevelCounts)
{
    Built b;
    build(b, 32, 32, {0, 0}, {32, 32});
    ASSERT_TRUE(b.ok);
    int counts[5] = {};
    for (uint32_t p = 0; p < 1024; ++p) {
        ASSERT_GE(b.levels[p], 0);
        ASSERT_LE(b.levels[p], 4);
        counts[b.levels[p]]++;
    }
    EXPECT_EQ(counts[0], 36);
    EXPECT_EQ(counts[1], 98);
    EXPECT_EQ(counts[2], 160);
    EXPECT_EQ(counts[3], 280);
    EXPECT_EQ(counts[4], 1024 - 36 - 98 - 160 - 280);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            bool const centre = x % 5 == 2 && y % 5 == 2 && x < 30 && y < 30;
            EXPECT_EQ(b.levels[y * 32 + x] == 0, centre) << x << "," << y;
            if (x % 5 == 0 && y % 5 == 0) {
                EXPECT_EQ(b.levels[y * 32 + x], 1);
            }
        }
    // Columns 30 and 31 belong to the cells centred at x = 27.
    auto const list0 = buckets(b.orders[0], 1024);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x : {30u, 31u}) {
            uint32_t const cy = y / 5 * 5 + 2 < 32 ? y / 5 * 5 + 2 : y / 5 * 5 - 3;
            auto const& l = list0[cy * 32 + 27];
            EXPECT_NE(std::find(l.begin(), l.end(), int32_t(y * 32 + x)), l.end()) << x << "," << y;
        }
    // Lists 0 to 3 hold a bucket and a node place per pixel; the level-4 list, which would link
    // nothing, holds nothing.
    for (uint32_t L = 0; L < kLinkedPreviewLevels; ++L) {
        EXPECT_EQ(b.orders[L].pixelCount, 1024u);
        EXPECT_EQ(b.orders[L].entries.size, 2048u);
    }
    EXPECT_TRUE(b.orders[4].empty());
}

TEST(PreviewOrder, EveryPixelHasOneLevelAndStandsInOneBucketOfListZero)
{
    for (uint2 s : {uint2 {32, 32}, uint2 {37, 23}, uint2 {5, 5}, uint2 {3, 40}}) {
        Built b;
        build(b, s.x, s.y, {0, 0}, s);
        ASSERT_TRUE(b.ok);
        uint32_t const n = s.x * s.y;
        std::vector<int> inList0(n, 0);
        auto const l0 = buckets(b.orders[0], n);
        for (uint32_t q = 0; q < n; ++q) {
            if (!l0[q].empty()) {
                EXPECT_EQ(b.levels[q], 0);
            }
            for (int32_t p : l0[q]) inList0[p]++;
        }
        for (uint32_t p = 0; p < n; ++p) {
            ASSERT_GE(b.levels[p], 0);
            ASSERT_LE(b.levels[p], 4);
            EXPECT_EQ(inList0[p], b.levels[p] == 0 ? 0 : 1) << p;
        }
        // A pixel of list L is linked to one with a level of at most L, and has none itself.
        for (uint32_t L = 1; L < 5; ++L) {
            auto const l = buckets(b.orders[L], n);
            for (uint32_t q = 0; q < n; ++q)
                for (int32_t p : l[q]) {
                    EXPECT_LE(b.levels[q], int32_t(L));
                    EXPECT_GT(b.levels[p], int32_t(L));
                }
        }
    }
}

TEST(PreviewOrder, ARegionSmallerThanTheImageLinksOnlyNearIt)
{
    Built b;
    uint2 const origin {20, 12}, size {16, 10};
    build(b, 64, 48, origin, size);
    ASSERT_TRUE(b.ok);
    for (uint32_t L = 1; L < 5; ++L) {
        auto const l = buckets(b.orders[L], 64 * 48);
        for (uint32_t q = 0; q < 64 * 48; ++q) {
            if (l[q].empty()) continue;
            uint32_t const qx = q % 64, qy = q / 64;
            EXPECT_TRUE(qx >= origin.x && qx < origin.x + size.x && qy >= origin.y && qy < origin.y + size.y);
            for (int32_t p : l[q]) {
                int32_t const px = p % 64, py = p / 64;
                EXPECT_TRUE(px >= int32_t(origin.x) - 5 && px < int32_t(origin.x + size.x) + 5);
                EXPECT_TRUE(py >= int32_t(origin.y) - 5 && py < int32_t(origin.y + size.y) + 5);
            }
        }
    }
}

TEST(PreviewOrder, TwoBuildsAreIdentical)
{
    // c's second build reuses the lists of a build with another region (the renderer's rebuild).
    Built a, b, c;
    build(a, 97, 61, {0, 0}, {97, 61});
    build(b, 97, 61, {0, 0}, {97, 61});
    build(c, 97, 61, {30, 20}, {9, 7});
    build(c, 97, 61, {0, 0}, {97, 61});
    for (Built const* other : {&b, &c}) {
        SCOPED_TRACE(other == &b ? "fresh" : "rebuilt");
        compareBuilds(a, *other, 97 * 61);
    }
}

TEST(PreviewOrder, EqualsABruteForceScanOnRandomSizesAndRegions)
{
    auto check = [](uint32_t w, uint32_t h, uint32_t x0, uint32_t y0, uint32_t rw, uint32_t rh) {
        SCOPED_TRACE(
            testing::Message() << w << "x" << h << " region " << x0 << "," << y0 << " " << rw << "x" << rh);
        Built b;
        build(b, w, h, {x0, y0}, {rw, rh});
        ASSERT_TRUE(b.ok);
        Reference r(int32_t(w), int32_t(h), int32_t(x0), int32_t(y0), int32_t(x0 + rw), int32_t(y0 + rh));
        for (uint32_t p = 0; p < w * h; ++p) ASSERT_EQ(b.levels[p], r.level[p]) << p;
        for (uint32_t L = 0; L < 5; ++L) {
            PreviewOrder const& o = b.orders[L];
            auto const l = buckets(o, w * h);
            for (uint32_t q = 0; q < w * h; ++q) {
                ASSERT_EQ(l[q], r.lists[L][q]) << "list " << L << " pixel " << q;
                if (o.empty()) continue; // the level-4 list links nothing and holds nothing
                // A bucket's tail is its last node.
                int32_t last = -1;
                for (int32_t n = o.entries[q].first; n >= 0; n = o.entries[n].second) last = n;
                ASSERT_EQ(o.entries[q].second, last) << "list " << L << " pixel " << q;
            }
        }
    };
    std::mt19937 g(2024);
    // Sixty small images, then a few wide ones whose rows span many words.
    for (int rep = 0; rep < 64; ++rep) {
        uint32_t w = rep < 4 ? 1 + rep % 2 : 1 + g() % 64, h = rep < 4 ? 1 + rep / 2 : 1 + g() % 48;
        if (rep >= 60) {
            w = 200 + g() % 140;
            h = 20 + g() % 30;
        }
        uint32_t const x0 = rep % 3 ? g() % w : 0, y0 = rep % 3 ? g() % h : 0;
        uint32_t const rw = rep % 3 ? 1 + g() % (w - x0) : w, rh = rep % 3 ? 1 + g() % (h - y0) : h;
        check(w, h, x0, y0, rw, rh);
    }
    // Last cells of 3 and 4 pixels, cells joined to the one before, one cell of 3 x 3.
    for (uint2 s : {uint2 {3, 3}, uint2 {4, 4}, uint2 {8, 13}, uint2 {14, 9}, uint2 {6, 7}, uint2 {3, 11}})
        check(s.x, s.y, 0, 0, s.x, s.y);
}

TEST(PreviewOrder, BadSizesAndMissingMemoryLeaveEmptyLists)
{
    Built b;
    b.levels.allocate(10);
    EXPECT_FALSE(buildPreviewOrder(b.levels, b.orders, {4, 4}, {0, 0}, {4, 4}));
    EXPECT_FALSE(buildPreviewOrder(b.levels, b.orders, {0, 10}, {0, 0}, {0, 10}));
    for (PreviewOrder const& o : b.orders) EXPECT_TRUE(o.empty());
    // A list whose entries cannot be had stays empty and links nothing; the others are built.
    Built c;
    c.levels.allocate(100);
    detail::t_failAllocationAt = 3; // the working levels and list 0 get their memory, list 1 does not
    EXPECT_TRUE(buildPreviewOrder(c.levels, c.orders, {10, 10}, {0, 0}, {10, 10}));
    EXPECT_FALSE(c.orders[0].empty());
    EXPECT_TRUE(c.orders[1].empty());
    EXPECT_FALSE(c.orders[2].empty());
    int n = 0;
    c.orders[1].forEachLinked(0, [&](int32_t) { ++n; });
    EXPECT_EQ(n, 0);
}
