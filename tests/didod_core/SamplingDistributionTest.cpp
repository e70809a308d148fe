#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/didod_core/SamplingStats.h"
#include "didod/core/sampling/CdfTable.h"
#include "didod/core/sampling/Distribution1D.h"
#include "didod/core/sampling/PeakDistribution1D.h"

using namespace hv::didod;
using sampling_stats::chiSquareP;

namespace {

template <class T>
Vector<T, true> vec(std::vector<double> const& v)
{
    Vector<T, true> r(v.size());
    for (size_t i = 0; i < v.size(); ++i) r[i] = T(v[i]);
    return r;
}

std::vector<double> randomWeights(size_t n, unsigned seed, double zeroShare = 0.2)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> w(n);
    for (double& v : w) v = u(g) < zeroShare ? 0 : u(g) * u(g) * 10;
    return w;
}

std::vector<double> normalised(std::vector<double> w)
{
    double s = 0;
    for (double v : w) s += v;
    for (double& v : w) v /= s;
    return w;
}

// Draws with fixed-seed variates; checks the chi-square fit and that each density is
// size x probability of the drawn index, within a relative tolerance plus the rounding of a float
// table (two steps of the float spacing near 1, times the size).
template <class Dist>
void checkDraws(Dist const& d, std::vector<double> const& probs, uint64_t size, int draws, double densityTol,
    bool floatTable = true)
{
    double absTol = floatTable ? double(size) * 2.4e-7 : 0.0;
    std::mt19937_64 g(12345);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> counts(probs.size(), 0);
    for (int k = 0; k < draws; ++k) {
        uint32_t idx = 0;
        double pdf = d.sample(idx, u(g));
        ASSERT_LT(idx, probs.size());
        counts[idx] += 1;
        ASSERT_NEAR(pdf, double(size) * probs[idx], densityTol * double(size) * probs[idx] + absTol) << idx;
    }
    EXPECT_GT(chiSquareP(counts, probs), 0.001);
}

} // namespace

TEST(SamplingDistribution1D, SmallTableWithAZeroWeight)
{
    Distribution1D d;
    d.build(vec<float>({1, 0, 3}));
    ASSERT_EQ(d.cdf.size, 4u);
    EXPECT_FLOAT_EQ(d.cdf[0], 0.25f);
    EXPECT_FLOAT_EQ(d.cdf[1], 0.25f);
    EXPECT_FLOAT_EQ(d.cdf[2], 1.0f);
    EXPECT_FLOAT_EQ(d.cdf[3], 1.0f);
    EXPECT_LT(d.maxVariate, 1.0f);
    uint32_t i = 9;
    EXPECT_DOUBLE_EQ(d.sample(i, 0.1), 1.0);
    EXPECT_EQ(i, 0u);
    EXPECT_DOUBLE_EQ(d.sample(i, 0.5), 3.0);
    EXPECT_EQ(i, 2u);
    d.sample(i, 0.25 / double(d.maxVariate)); // a scaled variate on an entry: the next cell with width
    EXPECT_EQ(i, 2u);
    d.sample(i, std::nextafter(1.0, 0.0));
    EXPECT_EQ(i, 2u); // never the filler cell
    d.sample(i, 0.0);
    EXPECT_EQ(i, 0u);
}

TEST(SamplingDistribution1D, SizesOfTheThreeTables)
{
    Distribution1D f;
    f.build(vec<float>(std::vector<double>(17, 1.0)));
    EXPECT_EQ(f.cdf.size, 32u);
    uint32_t i;
    EXPECT_NEAR(f.sample(i, 0.3), 32.0 / 17, 1e-5);
    f.build(vec<double>(std::vector<double>(100, 1.0)));
    EXPECT_EQ(f.cdf.size, 108u);
    f.build(vec<double>(std::vector<double>(5, 1.0)));
    EXPECT_EQ(f.cdf.size, 5u);
    Distribution1DDouble dd;
    dd.build(vec<double>(std::vector<double>(100, 1.0)));
    EXPECT_EQ(dd.cdf.size, 100u);
    Distribution1D one;
    one.build(vec<float>({2.5}));
    EXPECT_EQ(one.cdf.size, 1u);
    EXPECT_DOUBLE_EQ(one.sample(i, 0.7), 1.0);
    EXPECT_EQ(i, 0u);
}

TEST(SamplingDistribution1D, ZeroTableHasZeroDensityAndStaysInside)
{
    Distribution1D d;
    d.build(vec<float>({0, 0, 0, 0, 0}));
    EXPECT_EQ(d.maxVariate, 0);
    EXPECT_TRUE(std::isinf(d.invTotal));
    uint32_t i = 99;
    EXPECT_EQ(d.sample(i, 0.5), 0);
    EXPECT_LT(i, d.cdf.size);
    Distribution1D empty;
    empty.build(Vector<float, true>());
    EXPECT_EQ(empty.sample(i, 0.5), 0);
    EXPECT_EQ(i, 0u);
}

TEST(SamplingDistribution1D, SkipSearchMatchesLinearSearch)
{
    auto w = randomWeights(1000, 5);
    Distribution1D d;
    d.build(vec<float>(w));
    for (double u = 0; u < 1; u += 0.000731) {
        uint32_t i;
        d.sample(i, u);
        float c = float(double(d.maxVariate) * u);
        uint32_t lin = 0;
        while (lin + 1 < d.cdf.size && d.cdf[lin] <= c) ++lin;
        ASSERT_EQ(i, lin) << u;
    }
}

TEST(SamplingDistribution1D, DrawsFollowTheWeights)
{
    for (size_t n : {7u, 16u, 300u, 4096u}) {
        auto w = randomWeights(n, unsigned(n));
        auto p = normalised(w);
        Distribution1D f;
        f.build(vec<float>(w));
        std::vector<double> pf(f.cdf.size, 0);
        std::copy(p.begin(), p.end(), pf.begin());
        checkDraws(f, pf, f.cdf.size, 200000, 1e-3);
        Distribution1D fd;
        fd.build(vec<double>(w));
        std::vector<double> pd(fd.cdf.size, 0);
        std::copy(p.begin(), p.end(), pd.begin());
        checkDraws(fd, pd, fd.cdf.size, 200000, 1e-3);
        Distribution1DDouble dd;
        dd.build(vec<double>(w));
        checkDraws(dd, p, dd.cdf.size, 200000, 1e-9, false);
    }
}

TEST(SamplingPeaks, LargestWeightsIsAStableDescendingSort)
{
    std::mt19937 g(3);
    std::uniform_int_distribution<int> u(0, 50);
    for (size_t n : {5u, 32u, 33u, 200u, 5000u}) {
        std::vector<float> w(n);
        for (float& v : w) v = float(u(g));
        float vals[32];
        uint32_t idx[32];
        uint32_t k = largestWeights(vals, idx, w.data(), n);
        std::vector<uint32_t> order(n);
        for (uint32_t i = 0; i < n; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return w[a] > w[b]; });
        ASSERT_EQ(k, std::min<size_t>(n, 32));
        for (uint32_t j = 0; j < k; ++j) {
            EXPECT_EQ(idx[j], order[j]) << n << " " << j;
            EXPECT_EQ(vals[j], w[order[j]]);
        }
    }
}

TEST(SamplingPeaks, SeparatedPeaksCarryTheirShare)
{
    std::vector<double> w(101, 1.0);
    w[57] = 1000;
    PeakDistribution1D d;
    d.build(vec<float>(w), true);
    ASSERT_EQ(d.peakCount, 32u);
    EXPECT_EQ(d.peakIndices[0], 57u);
    for (uint32_t j = 1; j < 32; ++j) EXPECT_EQ(d.peakIndices[j], j - 1 + (j - 1 >= 57 ? 1 : 0));
    EXPECT_NEAR(d.peakShare, 1031.0 / 1100, 1e-6);
    EXPECT_NEAR(std::fabs(d.cdf[100]) + d.peakShare, 1.0, 1e-6);
    for (uint32_t j = 0; j < 32; ++j) {
        uint32_t i = d.peakIndices[j];
        float prev = i ? std::fabs(d.cdf[i - 1]) : 0.0f;
        EXPECT_EQ(std::fabs(d.cdf[i]), prev);
    }
    checkDraws(d, normalised(w), 101, 200000, 1e-5);

    PeakDistribution1D plain;
    plain.build(vec<float>(w), false);
    EXPECT_EQ(plain.peakCount, 0u);
    checkDraws(plain, normalised(w), 101, 200000, 1e-5);
}

TEST(SamplingPeaks, SmallShareKeepsNoPeaksAndFewWeightsAreAllPeaks)
{
    std::vector<double> w(1000, 1.0);
    PeakDistribution1D d;
    d.build(vec<float>(w), true);
    EXPECT_EQ(d.peakCount, 0u);
    EXPECT_EQ(d.peakIndices[5], 5u); // selection ran all the same

    std::vector<double> few = {3, 1, 0, 6, 2};
    PeakDistribution1D f;
    f.build(vec<float>(few), true);
    EXPECT_EQ(f.peakCount, 5u);
    EXPECT_NEAR(f.peakShare, 1.0, 1e-6);
    checkDraws(f, normalised(few), 5, 50000, 1e-5);

    std::vector<double> last(50, 1.0);
    last[49] = 200;
    PeakDistribution1D l;
    l.build(vec<float>(last), true);
    EXPECT_NEAR(std::fabs(l.cdf[49]) + l.peakShare, 1.0, 1e-6);
}

TEST(SamplingPeaks, AllZeroWeightsGiveAUniformCountingTable)
{
    std::vector<double> w = {0, 0, -1, 0, 0};
    PeakDistribution1D d;
    d.build(vec<float>(w), true);
    EXPECT_EQ(d.peakCount, 0u);
    EXPECT_TRUE(std::signbit(d.cdf[2]));
    std::vector<double> p = {0.25, 0.25, 0, 0.25, 0.25};
    checkDraws(d, p, 5, 40000, 1e-6); // density = size x probability = 5/4
}

TEST(SamplingCdfTable, DescentMatchesLinearSearchAndFollowsTheWeights)
{
    Vector<double, true> w(CdfTable::kCells);
    std::mt19937 g(9);
    std::uniform_real_distribution<double> u(0, 1);
    for (uint64_t i = 0; i < w.size; ++i) w[i] = (i % 1024 < 3) ? 0 : (i % 7 == 0 ? 1e-30 : u(g));
    CdfTable t;
    t.build(w);
    ASSERT_EQ(t.cdf.size, CdfTable::kCells);
    EXPECT_FLOAT_EQ(t.searchIndex[0], t.cdf[262143]);
    EXPECT_FLOAT_EQ(t.searchIndex[37448], t.cdf[7]);
    uint32_t i;
    t.sample(i, 0.0f);
    EXPECT_EQ(i, 3u); // first cell with a weight
    for (int k = 0; k < 2000; ++k) {
        float v = float(u(g));
        t.sample(i, v);
        float x = v * t.total;
        uint32_t lin = uint32_t(std::upper_bound(t.cdf.data, t.cdf.data + t.cdf.size, x) - t.cdf.data);
        ASSERT_EQ(i, std::min(lin, CdfTable::kCells - 1));
        ASSERT_GT(w[i], 0);
    }
    // Group the cells into 256 bins of 8192 for the fit.
    std::vector<double> counts(256, 0), probs(256, 0);
    double total = 0;
    for (uint64_t c = 0; c < w.size; ++c) total += w[c];
    for (uint64_t c = 0; c < w.size; ++c) probs[c / 8192] += w[c] / total;
    for (int k = 0; k < 200000; ++k) {
        float pdf = t.sample(i, float(u(g)));
        counts[i / 8192] += 1;
        // Float cumulative sums of 2^21 cells: the width of a cell is good to two float steps of the total.
        double step = 2 * (std::nextafter(t.total, 2 * t.total) - t.total) * t.pdfScale;
        ASSERT_NEAR(pdf, double(w[i]) / total * CdfTable::kCells, 1e-4 * pdf + step);
    }
    EXPECT_GT(chiSquareP(counts, probs), 0.001);
}

TEST(SamplingCdfTable, TinyWeightsStillAdvanceAndWrongSizesLeaveItEmpty)
{
    Vector<double, true> w(CdfTable::kCells);
    for (uint64_t i = 0; i < w.size; ++i) w[i] = 1;
    w[100] = 1e-30;
    CdfTable t;
    t.build(w);
    EXPECT_GT(t.cdf[100], t.cdf[99]);
    uint32_t i;
    float x = t.cdf[99] / t.total;
    t.sample(i, std::nextafter(x, 1.0f));
    EXPECT_TRUE(i == 100 || i == 101);
    Vector<double, true> zeros(CdfTable::kCells);
    zeros.fill(0);
    CdfTable z;
    z.build(zeros);
    EXPECT_EQ(z.sample(i, 0.5f), 0);
    Vector<double, true> small(1000);
    small.fill(1);
    CdfTable e;
    e.build(small);
    EXPECT_EQ(e.cdf.size, 0u);
    EXPECT_EQ(e.sample(i, 0.5f), 0);
    EXPECT_EQ(i, 0u);
}

TEST(SamplingIndexedPeaks, AssignLaysOutTheLevelsAndDrawsFollowTheWeights)
{
    std::vector<double> w64(64);
    for (int i = 0; i < 64; ++i) w64[i] = 1 + i % 5;
    PeakDistribution1D p;
    p.build(vec<float>(w64), false);
    IndexedPeakDistribution ix;
    ix.assign(p);
    ASSERT_EQ(ix.cdf.size, 72u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(ix.cdf[k], p.cdf[8 * k + 7]);
    for (uint64_t n : {64u, 512u, 32768u}) {
        auto w = randomWeights(n, unsigned(n) + 1);
        w[n / 3] = 1e4;
        PeakDistribution1D src;
        src.build(vec<float>(w), true);
        IndexedPeakDistribution d;
        d.assign(src);
        EXPECT_EQ(d.tableSize(), n);
        auto probs = normalised(w);
        std::vector<double> counts(n, 0);
        std::mt19937_64 g(77);
        std::uniform_real_distribution<double> u(0, 1);
        for (int k = 0; k < 200000; ++k) {
            uint32_t i;
            double pdf = d.sample(i, u(g));
            ASSERT_LT(i, n);
            counts[i] += 1;
            ASSERT_NEAR(pdf, n * probs[i], 1e-3 * n * probs[i] + n * 2.4e-7);
        }
        // Group cells by 64 so every cell group has a solid expectation.
        std::vector<double> gc(n / 64, 0), gp(n / 64, 0);
        for (uint64_t c = 0; c < n; ++c) {
            gc[c / 64] += counts[c];
            gp[c / 64] += probs[c];
        }
        if (n == 64) {
            EXPECT_GT(chiSquareP(counts, probs), 0.001);
        } else {
            EXPECT_GT(chiSquareP(gc, gp), 0.001);
        }
    }
    IndexedPeakDistribution bad;
    PeakDistribution1D p100;
    p100.build(vec<float>(std::vector<double>(100, 1.0)), false);
    bad.assign(p100);
    uint32_t i;
    EXPECT_EQ(bad.sample(i, 0.5), 0);
}
