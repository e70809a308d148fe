// The legacy render image's hot paths: queued sample deposits (the same sums as immediate deposits,
// nothing left behind by a flush, exact totals when threads share pixels and cells), the display
// dither of its pictures against a serial reference, and the direct picture against the per-pixel
// tone map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/qsi/Dither.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/tonemap/Tonemapping.h"

namespace {

using hv::didod::DitherOptions;
using hv::didod::DitherSource;
using hv::didod::float3;
using hv::didod::QsiOld;
using hv::didod::Rgba8;
using hv::didod::SampleDeposits;
using hv::didod::uint2;

template <class T>
bool sameBits(T const& a, T const& b)
{
    return a.elementCount() == b.elementCount()
        && std::memcmp(a.data, b.data, a.elementCount() * sizeof(*a.data)) == 0;
}

// A queue adds in the order deposits were made, so one thread's sums are bit for bit those of
// immediate deposits; dropped deposits (outside the pixel, outside the image, NaN) are dropped by both.
TEST(QsiDeposits, QueuedMatchImmediateBitForBit)
{
    QsiOld immediate, queued;
    ASSERT_TRUE(immediate.create({37, 23}, nullptr, 0.0f));
    ASSERT_TRUE(queued.create({37, 23}, nullptr, 0.0f));
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> v(0.0f, 3.0f), f(-0.1f, 1.1f);
    std::uniform_int_distribution<uint32_t> px(0, 39), py(0, 25);
    SampleDeposits deposits;
    for (int i = 0; i < 20000; ++i) {
        uint2 const p {px(rng), py(rng)};
        float const r = v(rng), g = v(rng), b = v(rng);
        float fx = f(rng);
        float const fy = f(rng);
        if (i % 97 == 0) fx = NAN;
        hv::didod::depositSampleAt(immediate, p, r, g, b, fx, fy);
        deposits.add(queued, p, r, g, b, fx, fy);
        ASSERT_LE(deposits.pending(), SampleDeposits::kQueue);
    }
    EXPECT_EQ(deposits.pending(), SampleDeposits::kQueue);
    EXPECT_FALSE(sameBits(immediate.colourSum, queued.colourSum)) << "the last deposits wait in the queue";
    deposits.flush();
    EXPECT_EQ(deposits.pending(), 0u);
    EXPECT_TRUE(sameBits(immediate.colourSum, queued.colourSum));
    EXPECT_TRUE(sameBits(immediate.cellSum, queued.cellSum));
    // A flushed queue is reused from its start.
    deposits.add(queued, {3, 4}, 1.0f, 2.0f, 4.0f, 0.5f, 0.5f);
    hv::didod::depositSampleAt(immediate, {3, 4}, 1.0f, 2.0f, 4.0f, 0.5f, 0.5f);
    deposits.flush();
    EXPECT_TRUE(sameBits(immediate.colourSum, queued.colourSum));
}

// Every pixel of a row, so that float3 sums at both alignments (pair first or single first) and
// cells that share cache lines are updated by all threads at once; integer sums below 2^24 are exact
// in any order, so anything lost shows as a shortfall.
TEST(QsiDeposits, QueuedFromManyThreadsAcrossSharedPixels)
{
    constexpr int kThreads = 8, kRounds = 4000;
    QsiOld q;
    ASSERT_TRUE(q.create({8, 2}, nullptr, 0.0f));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&q, t] {
            SampleDeposits deposits;
            for (int i = 0; i < kRounds; ++i)
                for (uint32_t x = 0; x < 8; ++x) {
                    uint32_t const px = (x + uint32_t(t)) % 8;
                    deposits.add(q, {px, 1}, 1.0f, 2.0f, 4.0f, (i & 1) ? 0.75f : 0.25f, 0.5f);
                }
            // The rest is added when the queue goes.
        });
    for (auto& t : threads) t.join();
    float const n = float(kThreads * kRounds);
    for (uint32_t x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(q.colourSum(x, 1), (float3 {n, 2 * n, 4 * n}));
        EXPECT_EQ(q.cellSum(2 * x, 3), 7 * n / 2);
        EXPECT_EQ(q.cellSum(2 * x + 1, 3), 7 * n / 2);
    }
}

// The legacy rule (plain product and sum, warm-up in double precision) written out serially for one
// band: an error image of its own, warmed up from the two rows above the band (row 0 for both at
// the top).
std::vector<Rgba8> serialLegacyDither(
    std::vector<float> const& src, uint32_t w, uint32_t channels, uint32_t y0, uint32_t y1)
{
    float const kS = 255.99985f;
    float const weights[3][5]
        = {{0, 0, 0, 0.14583333f, 0.104166664f}, {0.0625f, 0.104166664f, 0.14583333f, 0.104166664f, 0.0625f},
            {0.020833334f, 0.0625f, 0.104166664f, 0.0625f, 0.020833334f}};
    uint32_t const rows = y1 - y0 + 4;
    std::vector<float> err(size_t(rows) * (w + 4) * 4, 0.0f);
    auto e = [&](uint32_t row, int64_t col, uint32_t c) -> float& {
        return err[(size_t(row) * (w + 4) + size_t(col + 2)) * 4 + c];
    };
    auto spread = [&](uint32_t row, int64_t x, float const* v) {
        for (uint32_t r = 0; r < 3; ++r)
            for (int d = -2; d <= 2; ++d)
                for (uint32_t c = 0; c < 4; ++c) e(row + r, x + d, c) += v[c] * weights[r][d + 2];
    };
    // Rows of err: 0 and 1 the warm-up rows, 2 + k band row y0 + k.
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t const sy = y0 >= 2 - i ? y0 - (2 - i) : 0;
        for (uint32_t x = 0; x < w; ++x) {
            float v[4] = {0, 0, 0, 0};
            for (uint32_t c = 0; c < channels; ++c) {
                float const s = src[(size_t(sy) * w + x) * channels + c];
                float const scaled = 255.0f * s;
                if (std::fabs(scaled) < 2147483648.0f)
                    v[c] = float(double(s) - double(int32_t(scaled) % 256) / 255.0);
            }
            spread(i, x, v);
        }
    }
    std::vector<Rgba8> out(size_t(y1 - y0) * w);
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float q[4] = {0, 0, 0, 255}, v[4] = {0, 0, 0, 0};
            for (uint32_t c = 0; c < channels; ++c) {
                float a = src[(size_t(y) * w + x) * channels + c] * kS + e(y - y0 + 2, x, c);
                a = a < kS ? a : kS;
                a = a > 0 ? a : 0;
                q[c] = std::trunc(a);
                v[c] = a - q[c];
            }
            spread(y - y0 + 2, x, v);
            out[size_t(y - y0) * w + x] = {uint8_t(q[0]), uint8_t(q[1]), uint8_t(q[2]), uint8_t(q[3])};
        }
    return out;
}

TEST(QsiOldDisplay, LegacyDitherBandsAgainstASerialReference)
{
    struct Case {
        uint32_t w, h, channels, y0, y1;
    };
    Case const cases[] = {{1, 1, 3, 0, 1}, {2, 5, 4, 1, 4}, {5, 3, 3, 2, 3}, {37, 19, 3, 0, 19},
        {37, 19, 4, 7, 13}, {64, 9, 3, 3, 9}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.w << "x" << c.h << ", " << c.channels << " channels, rows " << c.y0 << " to " << c.y1);
        std::mt19937 rng(c.w * 131 + c.h * 7 + c.channels);
        std::uniform_real_distribution<float> d(-0.2f, 1.3f);
        std::vector<float> src(size_t(c.w) * c.h * c.channels);
        float const odd[] = {NAN, INFINITY, -INFINITY, 1e30f, -0.0f, 0.99999994f};
        for (size_t i = 0; i < src.size(); ++i) src[i] = i % 13 == 5 ? odd[(i / 13) % 6] : d(rng);
        // A target wider than the picture: columns past the width stay untouched.
        uint32_t const stride = c.w + 2;
        std::vector<Rgba8> target(size_t(stride) * c.h, Rgba8 {1, 2, 3, 4});
        DitherSource const from {src.data(), c.w, c.channels};
        hv::didod::ditherBand(target.data(), stride, from, c.w, c.y0, c.y1, DitherOptions {false, true});
        std::vector<Rgba8> const want = serialLegacyDither(src, c.w, c.channels, c.y0, c.y1);
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < stride; ++x) {
                Rgba8 const expected = y >= c.y0 && y < c.y1 && x < c.w ? want[size_t(y - c.y0) * c.w + x]
                                                                        : Rgba8 {1, 2, 3, 4};
                ASSERT_EQ(target[size_t(y) * stride + x], expected) << "pixel " << x << ", " << y;
            }
    }
}

// Only apply: the row form is the base class's, one call a pixel.
struct HalfTone : hv::didod::Tonemapping {
    float3 apply(float3 xyz) const override { return {0.5f * xyz.x, 0.75f * xyz.y, xyz.z / (1.0f + xyz.z)}; }
};

// The direct picture bit for bit against the formula per pixel: sums scaled by exposure over
// iterations, tone mapped one pixel at a time, to linear sRGB, shifted up by a negative smallest
// component, capped at one; for tone maps with their own row form and without.
TEST(QsiOldDisplay, DirectPictureBitsAgainstThePerPixelToneMap)
{
    uint2 const size {67, 23};
    QsiOld q;
    ASSERT_TRUE(q.resize(size));
    q.header.iterations = 3;
    q.exposure = 1.5f;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> d(-0.5f, 4.0f);
    for (uint64_t i = 0; i < q.tristimulusSum.elementCount(); ++i)
        q.tristimulusSum[i] = {d(rng), d(rng), d(rng)};
    hv::didod::Reinhard reinhard;
    reinhard.exposure = 1.3f;
    hv::didod::Aces2 aces;
    HalfTone half;
    hv::didod::Tonemapping const* const tones[] = {&reinhard, &aces, &half};
    float const scale = 1.5f / 3.0f;
    for (hv::didod::Tonemapping const* tone : tones) {
        ASSERT_TRUE(q.generateImage(false, "linear", *tone, false, false));
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x) {
                float3 const v = q.tristimulusSum.data[uint64_t(y) * q.tristimulusSum.width + x];
                float3 c = hv::didod::xyzToLinearSrgb(tone->apply({scale * v.x, scale * v.y, scale * v.z}));
                float const m = std::min(c.x, std::min(c.y, c.z));
                if (m < 0.0f) c = {c.x - m, c.y - m, c.z - m};
                float3 const want {std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)};
                ASSERT_EQ(std::memcmp(&q.picture(x, y), &want, sizeof want), 0) << "pixel " << x << ", " << y;
            }
    }
}

} // namespace
