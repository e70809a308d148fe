#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/didod_core/ImageFixtures.h"
#include "tests/didod_core/Watchdog.h"
#include "didod/core/image/ImageFloat.h"

using namespace hv::didod;

TEST(ImageFloat, AllocationLimitAndZeroSizedBuffers)
{
    ImageFloat a;
    EXPECT_TRUE(a.allocate({65536, 65536}));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.width, 0u);
    EXPECT_FALSE(a.tryAllocate({65536, 65536}));
    EXPECT_TRUE(a.allocate({0, 5}));
    EXPECT_NE(a.data, nullptr);
    EXPECT_EQ(a.width, 0u);
    EXPECT_EQ(a.height, 5u);
    EXPECT_EQ(a.count, 0u);
    a.release(); // frees the zero-sized buffer (checked by the sanitizer build)
    EXPECT_EQ(a.data, nullptr);
    EXPECT_TRUE(a.tryAllocate({3, 2}));
    EXPECT_EQ(a.count, 6u);
}

TEST(ImageFloat, ViewsAreNeverFreedAndMedianOfAViewKeepsTheViewedPixels)
{
    ImageFloat owner = imageOf(3, 1, {1, 5, 2});
    {
        ImageFloat v;
        v.view(owner);
        EXPECT_EQ(v.data, owner.data);
        EXPECT_EQ(v.count, 0u);
        runWithWatchdog(60, [&] { v.median(); });
        EXPECT_NE(v.data, owner.data);
        EXPECT_EQ(v.count, 3u);
        EXPECT_FLOAT_EQ(v.at(1, 0), 2.0f);
    }
    EXPECT_EQ(owner.at(1, 0), 5.0f);
    ImageFloat zero;
    zero.allocate({0, 4});
    ImageFloat v2;
    v2.view(zero);
    EXPECT_EQ(v2.data, nullptr);
}

TEST(ImageFloat, StatisticsAndTheirStartingValues)
{
    ImageFloat empty;
    EXPECT_EQ(empty.sum(), 0.0);
    EXPECT_EQ(empty.mean(), 0.0f);
    EXPECT_EQ(empty.minValue(), 3.4028235e38f);
    EXPECT_EQ(empty.maxValue(), 1.17549435e-38f);
    EXPECT_EQ(empty.meanRegion({0, 0}, {0, 0}), 0.0f);

    ImageFloat z = imageOf(2, 1, {0, 0});
    EXPECT_EQ(z.maxValue(), 1.17549435e-38f);
    EXPECT_EQ(imageOf(2, 1, {-2, -3}).maxValue(), 1.17549435e-38f);
    EXPECT_EQ(imageOf(3, 1, {-1, 2, 4}).meanPositive(), 3.0f);
    EXPECT_EQ(imageOf(2, 1, {-1, 0}).meanPositive(), 0.0f);

    ImageFloat r = randomImage(13, 7, 4, 0.0f, 2.0f);
    double ref = 0, refRegion = 0;
    for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 13; ++x) {
            ref += r.at(x, y);
            if (x >= 2 && x < 7 && y >= 1 && y < 4) refRegion += r.at(x, y);
        }
    EXPECT_DOUBLE_EQ(r.sumPrecise(), ref);
    EXPECT_NEAR(r.sum(), ref, 1e-4);
    EXPECT_FLOAT_EQ(r.mean(), float(ref / 91));
    EXPECT_FLOAT_EQ(r.meanRegion({2, 1}, {5, 3}), float(refRegion / 15));

    ImageFloat n = r;
    n.normalize();
    EXPECT_NEAR(n.sumPrecise(), 1.0, 1e-6);
    ImageFloat neg = imageOf(2, 1, {-1, 0.5f});
    neg.normalize();
    EXPECT_EQ(neg.at(0, 0), -1.0f);
    ImageFloat c;
    c.copyFrom(r, true);
    EXPECT_NEAR(c.sum(), 1.0, 1e-6);
}

TEST(ImageFloat, PerPixelOperationsUseOperandsWithTheirOwnWidth)
{
    ImageFloat a = imageOf(2, 2, {1, -2, 3, 4});
    ImageFloat wide = imageOf(3, 2, {10, 20, 99, 30, 40, 99}); // wider operand: stride 3
    ImageFloat p = a;
    p.add(wide);
    EXPECT_EQ(p.at(0, 1), 33.0f);
    EXPECT_EQ(p.at(1, 1), 44.0f);
    p = a;
    p.setLinearCombination(a, wide, 2.0f, 0.5f);
    EXPECT_EQ(p.at(1, 0), -4.0f + 10.0f);
    p = a;
    p.setEqualMask(a, imageOf(2, 2, {1, 0, 3, 0}));
    EXPECT_EQ(p.at(0, 0), 1.0f);
    EXPECT_EQ(p.at(1, 0), 0.0f);
    p = a;
    p.clamp(0.0f, 3.5f);
    EXPECT_EQ(p.at(1, 0), 0.0f);
    EXPECT_EQ(p.at(1, 1), 3.5f);
    p = a;
    p.reciprocalPositive();
    EXPECT_EQ(p.at(1, 0), -2.0f);
    EXPECT_EQ(p.at(1, 1), 0.25f);
    ImageFloat labels = imageOf(2, 2, {0, 0, 0, 0});
    p = a;
    p.maxWithLabel(labels, imageOf(2, 2, {1, -3, 0, 9}), 7.0f);
    EXPECT_EQ(labels.at(0, 0), 7.0f); // a tie goes to the candidate
    EXPECT_EQ(labels.at(1, 0), 0.0f);
    EXPECT_EQ(p.at(1, 1), 9.0f);
    ImageFloat mask = imageOf(2, 2, {5, 5, 5, 5});
    a.equalMask(mask, 3.0f);
    EXPECT_EQ(mask.at(0, 1), 1.0f);
    EXPECT_EQ(mask.at(0, 0), 0.0f);
}

TEST(ImageSampling, BilinearBicubicAndNearestFollowTheTapRule)
{
    ImageFloat sq = imageOf(2, 2, {1, 2, 3, 4});
    EXPECT_FLOAT_EQ(sq.sampleBilinear(0.5f, 0.5f), 2.5f);
    EXPECT_FLOAT_EQ(sq.sampleBilinear(0.0f, 0.0f), 2.5f);
    EXPECT_FLOAT_EQ(sq.sampleBilinear(1.0f, 1.0f), 4.0f);
    EXPECT_FLOAT_EQ(imageOf(4, 1, {0, 1, 2, 3}).sampleBilinear(0.0f, 0.5f), 0.5f);
    EXPECT_EQ(sq.sampleNearest(1.0f, 1.0f), 4.0f);
    EXPECT_EQ(sq.sampleNearest(-3.0f, 0.2f), 1.0f);

    ImageFloat r = randomImage(9, 6, 8);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.2f, 1.2f);
    auto clampPx = [&](int64_t x, int64_t y) {
        return double(r.at(uint32_t(std::clamp<int64_t>(x, 0, 8)), uint32_t(std::clamp<int64_t>(y, 0, 5))));
    };
    auto cr = [](double p0, double p1, double p2, double p3, double t) {
        return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
    };
    for (int k = 0; k < 200; ++k) {
        float const u = d(rng), v = d(rng);
        double const gx = 9.0 * u - 0.5, gy = 6.0 * v - 0.5;
        int64_t const ix = int64_t(gx), iy = int64_t(gy); // truncation toward zero
        double const fx = gx - std::floor(gx), fy = gy - std::floor(gy);
        double const bl = (1 - fy) * ((1 - fx) * clampPx(ix, iy) + fx * clampPx(ix + 1, iy))
            + fy * ((1 - fx) * clampPx(ix, iy + 1) + fx * clampPx(ix + 1, iy + 1));
        EXPECT_NEAR(r.sampleBilinear(u, v), bl, 1e-5);
        double rows[4];
        for (int j = 0; j < 4; ++j)
            rows[j] = cr(clampPx(ix - 1, iy - 1 + j), clampPx(ix, iy - 1 + j), clampPx(ix + 1, iy - 1 + j),
                clampPx(ix + 2, iy - 1 + j), fx);
        EXPECT_NEAR(r.sampleBicubic(u, v), cr(rows[0], rows[1], rows[2], rows[3], fy), 1e-5);
    }
    EXPECT_FLOAT_EQ(cubicInterpolate(1, 2, 3, 5, 0), 2.0f);
    EXPECT_FLOAT_EQ(cubicInterpolate(1, 2, 3, 5, 1), 3.0f);
    EXPECT_FLOAT_EQ(lerp(2, 4, 0.25f), 2.5f);
}

TEST(ImageSampling, ResamplingRotationAndFlips)
{
    ImageFloat img = imageOf(4, 2, {0, 1, 2, 3, 0, 1, 2, 3});
    img.resample({7, 2});
    ASSERT_EQ(img.width, 7u);
    EXPECT_FLOAT_EQ(img.at(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(img.at(6, 1), 3.0f);

    ImageFloat one = imageOf(3, 1, {2, 4, 8});
    one.resample({1, 1}); // a side of 1 samples the first position (scale 0)
    EXPECT_FLOAT_EQ(one.at(0, 0), 3.0f);

    ImageFloat empty;
    empty.resample({5, 5});
    empty.rotate(1.0f);
    EXPECT_EQ(empty.data, nullptr);

    ImageFloat step = imageOf(6, 1, {0, 0, 0, 1, 1, 1});
    ImageFloat s2 = step;
    s2.resampleBicubic({11, 1}, false);
    EXPECT_LT(s2.minValue(), 0.0f);
    step.resampleBicubic({11, 1}, true);
    for (uint32_t x = 0; x < 11; ++x) EXPECT_GE(step.at(x, 0), 0.0f);

    ImageFloat big = randomImage(5, 4, 2);
    ImageFloat out;
    out.allocate({1, 1});
    big.resampleTo(out);
    EXPECT_TRUE(std::isfinite(out.at(0, 0)));

    ImageFloat r3 = imageOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ImageFloat same = r3;
    same.rotate(0.0f);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(same.data[i], r3.data[i]);
    r3.rotate(3.14159265f);
    EXPECT_EQ(r3.at(0, 0), 9.0f);
    EXPECT_EQ(r3.at(1, 1), 5.0f);

    ImageFloat f = randomImage(5, 3, 6), g = f;
    g.flipHorizontal();
    EXPECT_EQ(g.at(0, 1), f.at(4, 1));
    g.flipHorizontal();
    g.flipVertical();
    EXPECT_EQ(g.at(3, 0), f.at(3, 2));
    EXPECT_EQ(g.at(3, 1), f.at(3, 1));
}

TEST(ImageRegions, CropTrimExtractAndPad)
{
    ImageFloat img = randomImage(4, 3, 1);
    ImageFloat out;
    img.cropTo(out, -5, -5, 100, 100);
    ASSERT_EQ(out.size(), img.size());
    ImageFloat c = img;
    c.crop(1, 1, 1, 1);
    ASSERT_EQ(c.width, 1u);
    EXPECT_EQ(c.at(0, 0), img.at(1, 1));

    ImageFloat six;
    six.create({6, 6});
    six.at(2, 2) = 1.0f;
    uint2 lo {}, hi {};
    ASSERT_TRUE(six.findBoundsAbove(lo, hi, 0.5f));
    EXPECT_EQ(lo, (uint2 {2, 2}));
    EXPECT_EQ(hi, (uint2 {3, 3}));
    ImageFloat five;
    five.create({5, 5});
    five.at(2, 2) = 1.0f;
    EXPECT_FALSE(five.findBoundsAbove(lo, hi, 0.5f));
    EXPECT_EQ(five.data, nullptr);
    ImageFloat edge;
    edge.create({4, 3});
    edge.at(3, 0) = 0.5f;
    EXPECT_FALSE(edge.findBoundsAbove(lo, hi, 0.5f)); // equal is not above
    edge.create({4, 3});
    edge.at(3, 0) = 0.6f;
    ASSERT_TRUE(edge.findBoundsAbove(lo, hi, 0.5f));
    EXPECT_EQ(hi, (uint2 {3, 2}));
    ImageFloat t = six;
    t.trim(0.5f);
    EXPECT_EQ(t.size(), (uint2 {2, 2}));

    ImageFloat framed;
    img.extractRegion(framed, -1, -1, 4, 3, 7.0f);
    ASSERT_EQ(framed.size(), (uint2 {6, 5}));
    EXPECT_EQ(framed.at(0, 0), 7.0f);
    EXPECT_EQ(framed.at(5, 4), 7.0f);
    EXPECT_EQ(framed.at(1, 1), img.at(0, 0));

    ImageFloat padded;
    img.copyPadded(padded, {2, 5}, -1.0f);
    EXPECT_EQ(padded.at(1, 2), img.at(1, 2));
    EXPECT_EQ(padded.at(1, 3), -1.0f);

    ImageFloat dst;
    dst.create({3, 3});
    dst.copyRegionFrom({2, 2}, {0, 0}, {4, 4}, img);
    EXPECT_EQ(dst.at(2, 2), img.at(0, 0));
    EXPECT_EQ(dst.at(1, 1), 0.0f);

    ImageFloat win;
    win.create({3, 2});
    win.extractWindow(-1, 2, img);
    EXPECT_EQ(win.at(0, 0), 0.0f);
    EXPECT_EQ(win.at(1, 0), img.at(0, 2));
    EXPECT_EQ(win.at(1, 1), 0.0f);
}

TEST(ImageDistance, SignedDistanceOfARectangleMask)
{
    ImageFloat mask;
    mask.create({16, 12});
    for (uint32_t y = 3; y < 9; ++y)
        for (uint32_t x = 4; x < 12; ++x) mask.at(x, y) = 1.0f;
    ImageFloat dist;
    dist.allocate(mask.size());
    Vector2d<float2, true> nearest(mask.size());
    mask.signedDistance(dist, nearest, 16);
    EXPECT_EQ(dist.at(4, 5), -0.0f);
    EXPECT_EQ(dist.at(5, 5), -1.0f);
    EXPECT_EQ(dist.at(6, 5), -2.0f);
    EXPECT_FLOAT_EQ(dist.at(3, 5), 1.0f);
    EXPECT_EQ(dist.at(0, 0), 3.4028235e38f); // the frame is never reached
    EXPECT_EQ(nearest(5, 5).x, 4.0f);

    ImageFloat flat;
    flat.create({6, 6});
    flat.fill(2.0f);
    flat.signedDistance(dist, nearest, 3);
    EXPECT_EQ(dist.at(3, 3), -3.4028235e38f);
    ImageFloat thr;
    thr.create({5, 5});
    thr.at(2, 2) = 1e-4f;
    ImageFloat d5;
    d5.allocate({5, 5});
    Vector2d<float2, true> n5({5, 5});
    thr.signedDistance(d5, n5, 0);
    EXPECT_EQ(d5.at(2, 2), -3.4028235e38f); // 1e-4 is not above the tolerance
}

TEST(ImageRank, IndicesSortDescendingAndEveryIndexOnce)
{
    ImageFloat small = imageOf(4, 1, {0.5f, 2, 1, 2});
    Vector<unsigned int, true> idx(4);
    small.sortIndicesDescending(idx);
    unsigned expected[] = {1, 3, 2, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(idx[i], expected[i]);

    for (uint32_t n : {33u, 100u, 1000u, 10000u}) {
        for (int kind = 0; kind < 4; ++kind) {
            ImageFloat img = randomImage(n, 1, n + kind);
            for (uint32_t i = 0; i < n; ++i) {
                if (kind == 1) img.at(i, 0) = float(i);     // ascending
                if (kind == 2) img.at(i, 0) = float(n - i); // descending
                if (kind == 3) img.at(i, 0) = float(i % 3); // many equal keys
            }
            // The middle key (the first pivot) is the strict smallest or largest of the part.
            if (kind == 0) img.at(n / 2, 0) = -5.0f;
            Vector<unsigned int, true> p(n);
            img.sortIndicesDescending(p);
            std::vector<int> seen(n, 0);
            for (uint32_t k = 0; k < n; ++k) {
                ASSERT_LT(p[k], n);
                seen[p[k]]++;
                if (k) {
                    ASSERT_GE(img.at(p[k - 1], 0), img.at(p[k], 0));
                }
            }
            for (int s : seen) ASSERT_EQ(s, 1);
        }
    }
    // Pivot that is the part's largest key: the scans must stay inside the part.
    std::vector<float> keys(33, 1.0f);
    keys[16] = 50.0f;
    std::vector<unsigned> ids(33);
    for (unsigned i = 0; i < 33; ++i) ids[i] = i;
    quickSortIndicesDescending(ids.data(), keys.data(), 33);
    EXPECT_EQ(ids[0], 16u);
    keys[16] = -50.0f;
    for (unsigned i = 0; i < 33; ++i) ids[i] = i;
    quickSortIndicesDescending(ids.data(), keys.data(), 33);
    EXPECT_EQ(ids[32], 16u);
}

TEST(ImageMedian, MatchesBruteForceMedians)
{
    // median() runs on a pool of its own: bounded by the watchdog.
    runWithWatchdog(120, [] {
        auto brute = [](ImageFloat const& img, uint32_t x, uint32_t y) {
            std::vector<float> v;
            for (int64_t yy = int64_t(y) - 1; yy <= int64_t(y) + 1; ++yy)
                for (int64_t xx = int64_t(x) - 1; xx <= int64_t(x) + 1; ++xx)
                    if (xx >= 0 && yy >= 0 && xx < img.width && yy < img.height)
                        v.push_back(img.at(uint32_t(xx), uint32_t(yy)));
            std::sort(v.begin(), v.end());
            size_t n = v.size();
            return n % 2 ? v[n / 2] : (v[n / 2] + v[n / 2 - 1]) * 0.5f;
        };
        std::vector<hv::didod::uint2> sizes = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {7, 5}, {64, 33}};
        for (auto s : sizes) {
            ImageFloat img = randomImage(s.x, s.y, s.x * 100 + s.y);
            ImageFloat filtered = img;
            filtered.median();
            ASSERT_EQ(filtered.size(), s);
            for (uint32_t y = 0; y < s.y; ++y)
                for (uint32_t x = 0; x < s.x; ++x) {
                    float const ref = brute(img, x, y);
                    ASSERT_EQ(filtered.at(x, y), ref) << s.x << "x" << s.y << " at " << x << "," << y;
                    ASSERT_EQ(img.medianAt(x, y), ref);
                }
        }
        ImageFloat empty;
        empty.median();
        EXPECT_EQ(empty.data, nullptr);
        ImageFloat seq = randomImage(4, 4, 1), ref = seq;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) seq.replaceWithMedian(x, y);
        EXPECT_EQ(seq.at(0, 0), ref.medianAt(0, 0));
    });
}

TEST(ImageMedian, SortFloatsSortsAndStaysInsideThePart)
{
    for (uint64_t n : {0ull, 1ull, 32ull, 33ull, 34ull, 1000ull}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::mt19937 rng(unsigned(n + kind));
            std::vector<float> v(n);
            for (auto& e : v) e = float(rng() % 7);
            if (n > 32 && kind == 1) v[n / 2] = 100.0f;  // strict largest in the middle
            if (n > 32 && kind == 2) v[n / 2] = -100.0f; // strict smallest in the middle
            std::vector<float> ref = v;
            std::sort(ref.begin(), ref.end());
            sortFloats(v.data(), n);
            EXPECT_EQ(v, ref) << n << " " << kind;
        }
    }
}

#if HV_DCHECK_ON
// The caller's side of the operand, destination and sampling contracts is checked in the Debug and
// sanitizer builds.
TEST(ImageFloat, BrokenContractsAreCaught)
{
    ImageFloat big = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
    ImageFloat narrow = imageOf(2, 2, {1, 2, 3, 4});
    ImageFloat empty;
    EXPECT_DEATH(big.add(narrow), "Check failed: covers\\(b, \\*this\\)");
    EXPECT_DEATH(big.setMax(big, narrow), "Check failed");
    EXPECT_DEATH(big.gaussianBlurTo(narrow, {3, 3}, 1.0f), "Check failed");
    EXPECT_DEATH((void)big.at(3, 0), "Check failed: x < width");
    EXPECT_DEATH((void)big.meanRegion({1, 1}, {2, 2}), "Check failed");
    EXPECT_DEATH((void)empty.sampleBilinear(0.5f, 0.5f), "Check failed: !isEmpty\\(\\)");
    // Larger operands and empty images keep to the contract.
    narrow.add(big);
    EXPECT_EQ(narrow.at(1, 1), 4.0f + 5.0f);
    empty.add(narrow);
}
#endif
