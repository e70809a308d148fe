// Repeated-point and repeated-triangle searches and the shared serial sort, checked against
// brute-force groupings computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "didod/core/geometry/Geometry.h"
#include "didod/core/base/QuickSort.h"

using namespace hv::didod;

namespace {

Vector<float3, true> pointsOf(std::vector<float3> const& p)
{
    Vector<float3, true> v(p.size());
    std::copy(p.begin(), p.end(), v.data);
    return v;
}

bool lexLess(float3 a, float3 b)
{
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

// The invariants of an exact search: map targets equal the input, unique points sorted and
// distinct, every unique point used.
void expectExactSearch(
    std::vector<float3> const& in, Vector<unsigned, true> const& idx, Vector<float3, true> const& uniq)
{
    ASSERT_EQ(idx.size, in.size());
    std::vector<int> used(uniq.size, 0);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_LT(idx[i], uniq.size);
        EXPECT_TRUE(uniq[idx[i]].x == in[i].x && uniq[idx[i]].y == in[i].y && uniq[idx[i]].z == in[i].z) << i;
        used[idx[i]]++;
    }
    for (uint64_t k = 0; k < uniq.size; ++k) {
        EXPECT_GT(used[k], 0);
        if (k) {
            EXPECT_TRUE(lexLess(uniq[k - 1], uniq[k])) << k;
        }
    }
}

} // namespace

TEST(SearchRepeatedPoints, TableOfInputs)
{
    float const next1 = std::nextafter(1.0f, 2.0f);
    struct Case {
        char const* what;
        std::vector<float3> points;
        uint64_t unique;
    };
    Case const cases[] = {
        {"one point", {{1, 2, 3}}, 1},
        {"all equal", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 1},
        {"no repeats", {{3, 0, 0}, {1, 2, 0}, {1, 1, 5}, {0, 9, 9}}, 4},
        {"last bit differs", {{1, 0, 0}, {next1, 0, 0}}, 2},
        {"signed zeros equal", {{0.0f, -0.0f, 0}, {-0.0f, 0.0f, -0.0f}}, 1},
        {"twins far apart", {{5, 5, 5}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {5, 5, 5}}, 4},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Vector<unsigned, true> idx;
        Vector<float3, true> uniq;
        ASSERT_TRUE(Geometry::SearchRepeatedPoints(idx, uniq, pointsOf(c.points)));
        EXPECT_EQ(uniq.size, c.unique);
        expectExactSearch(c.points, idx, uniq);
    }
    // Sorted positions when nothing repeats.
    Vector<unsigned, true> idx;
    Vector<float3, true> uniq;
    ASSERT_TRUE(Geometry::SearchRepeatedPoints(idx, uniq, pointsOf(cases[2].points)));
    EXPECT_EQ(std::vector<unsigned>(idx.begin(), idx.end()), (std::vector<unsigned> {3, 2, 1, 0}));
    // An empty input releases what the outputs held.
    ASSERT_TRUE(Geometry::SearchRepeatedPoints(idx, uniq, Vector<float3, true>()));
    EXPECT_TRUE(idx.empty() && uniq.empty());
}

TEST(SearchRepeatedPoints, RandomInputsMatchBruteForceAndNaNStaysAlone)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        std::vector<float3> in(5000);
        for (auto& p : in) p = {float(rng() % 9), float(rng() % 9), float(rng() % 9)};
        std::vector<float3> ref = in;
        std::sort(ref.begin(), ref.end(), lexLess);
        ref.erase(std::unique(ref.begin(), ref.end()), ref.end());
        Vector<unsigned, true> idx;
        Vector<float3, true> uniq;
        ASSERT_TRUE(Geometry::SearchRepeatedPoints(idx, uniq, pointsOf(in)));
        ASSERT_EQ(uniq.size, ref.size());
        expectExactSearch(in, idx, uniq);
        // Another input order gives the same unique points.
        std::shuffle(in.begin(), in.end(), rng);
        Vector<unsigned, true> idx2;
        Vector<float3, true> uniq2;
        ASSERT_TRUE(Geometry::SearchRepeatedPoints(idx2, uniq2, pointsOf(in)));
        EXPECT_TRUE(std::equal(uniq.begin(), uniq.end(), uniq2.begin()));
    }
    float const nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float3> in = {{nan, 0, 0}, {1, 0, 0}, {nan, 0, 0}, {1, 0, 0}, {0, nan, 2}, {-1, 0, 0}};
    for (int k = 0; k < 200; ++k) in.push_back({float(k % 3), nan, float(k % 5)});
    Vector<unsigned, true> idx;
    Vector<float3, true> uniq;
    ASSERT_TRUE(Geometry::SearchRepeatedPoints(idx, uniq, pointsOf(in)));
    ASSERT_EQ(uniq.size, in.size() - 1); // only the two (1, 0, 0) share a vertex
    EXPECT_EQ(idx[1], idx[3]);
    EXPECT_EQ(uniq[0], (float3 {-1, 0, 0}));
    EXPECT_TRUE(std::isnan(uniq[uniq.size - 1].x)); // NaN after every number
}

TEST(SearchRepeatedPointsTolerance, GroupsChainsWithinTheTolerance)
{
    struct Case {
        char const* what;
        std::vector<float3> points;
        double tolerance;
        std::vector<unsigned> indices;
        uint64_t unique;
    };
    Case const cases[] = {
        {"tolerance 0 is exact", {{1, 0, 0}, {1, 0, 0}, {1.0001f, 0, 0}}, 0.0, {0, 0, 1}, 2},
        {"chained", {{0, 0, 0}, {0.6f, 0, 0}, {1.2f, 0, 0}}, 1.0, {0, 0, 0}, 1},
        {"z apart", {{0, 0, 0}, {0.5f, 0.5f, 3}}, 1.0, {0, 1}, 2},
        {"one point", {{4, 4, 4}}, 1.0, {0}, 1},
        {"none", {}, 1.0, {}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Vector<unsigned, true> idx;
        Vector<float3, true> uniq;
        Geometry::SearchRepeatedPointsTolerance(idx, uniq, pointsOf(c.points), c.tolerance);
        EXPECT_EQ(std::vector<unsigned>(idx.begin(), idx.end()), c.indices);
        EXPECT_EQ(uniq.size, c.unique);
    }
}

TEST(SearchRepeatedPointsTolerance, RandomTolerantInputsStayInsideTheRecords)
{
    // The tolerant order is not transitive; run under the sanitizer this checks the scans' bounds.
    std::mt19937 rng(3);
    for (double tol : {0.3, 1.0, 5.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        for (uint32_t n : {33u, 100u, 2000u}) {
            std::vector<float3> in(n);
            for (auto& p : in) p = {float(rng() % 40) * 0.1f, float(rng() % 3), float(rng() % 2)};
            Vector<unsigned, true> idx;
            Vector<float3, true> uniq;
            Geometry::SearchRepeatedPointsTolerance(idx, uniq, pointsOf(in), tol);
            ASSERT_EQ(idx.size, n);
            for (unsigned i : idx) ASSERT_LT(i, uniq.size);
        }
    }
}

TEST(SearchRepeatedTriangles, KeepsOneOfEachVertexSet)
{
    struct Case {
        char const* what;
        std::vector<uint3> triangles;
        std::vector<uint8_t> flags;
        unsigned count;
    };
    Case const cases[] = {
        {"reversed winding repeats", {{0, 1, 2}, {2, 1, 0}}, {1, 0}, 1},
        {"degenerate dropped", {{3, 3, 5}, {0, 1, 2}}, {0, 1}, 1},
        {"all degenerate", {{1, 1, 1}, {2, 2, 3}}, {0, 0}, 0},
        {"distinct", {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}}, {1, 1, 1}, 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Vector<uint3, true> tris(c.triangles.size());
        std::copy(c.triangles.begin(), c.triangles.end(), tris.data);
        Vector<uint8_t, true> flags;
        EXPECT_EQ(Geometry::SearchRepeatedTriangles(flags, tris), c.count);
        EXPECT_EQ(std::vector<uint8_t>(flags.begin(), flags.end()), c.flags);
    }
    Vector<uint8_t, true> flags(3);
    flags.fill(7);
    EXPECT_EQ(Geometry::SearchRepeatedTriangles(flags, Vector<uint3, true>()), 0u);
    EXPECT_EQ(flags.size, 3u);
    EXPECT_EQ(flags[0], 7);
}

TEST(QuickSort, StrictExtremeInTheMiddleStaysInsideThePart)
{
    // Records placed after the part end in a guard that a scan past the part would disturb.
    for (uint64_t n : {33ull, 34ull, 65ull, 1000ull}) {
        for (int extreme : {1, -1}) {
            std::vector<int> v(n + 2, 0);
            std::mt19937 rng {unsigned(n)};
            for (uint64_t k = 1; k <= n; ++k) v[k] = int(rng() % 5);
            v[0] = 1000 * extreme; // guards on both sides
            v[n + 1] = -1000 * extreme;
            v[1 + n / 2] = 100 * extreme;
            std::vector<int> ref(v.begin() + 1, v.begin() + 1 + long(n));
            std::sort(ref.begin(), ref.end());
            quickSort(v.data() + 1, n);
            EXPECT_EQ(std::vector<int>(v.begin() + 1, v.begin() + 1 + long(n)), ref);
            EXPECT_EQ(v[0], 1000 * extreme);
            EXPECT_EQ(v[n + 1], -1000 * extreme);
        }
    }
}
