// Texture samplers and filters against references computed here by direct sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "didod/core/texture/TextureImage.h"

using namespace hv::didod;

namespace {

void fillRandomGrey(TextureImage& image, uint2 size, unsigned seed)
{
    ASSERT_TRUE(image.allocate(size, TextureImage::Grey));
    std::mt19937 rng(seed);
    float* p = reinterpret_cast<float*>(image.pixels.data);
    for (uint64_t i = 0; i < uint64_t(size.x) * size.y; ++i) p[i] = float(rng() % 1000) / 1000.0f;
}

double greyAt(TextureImage const& image, int64_t x, int64_t y)
{
    return reinterpret_cast<const float*>(image.pixels.data)[uint64_t(y) * image.width + uint64_t(x)];
}

double bspline(double t)
{
    t = std::abs(t);
    if (t < 1) return (4 - 6 * t * t + 3 * t * t * t) / 6;
    if (t < 2) return (2 - t) * (2 - t) * (2 - t) / 6;
    return 0;
}

// Tent weights about the pixel centres, periodic in x, edge-clamped in y; and the periodic
// B-spline sum over every pixel.
double referenceBilinear(TextureImage const& image, double x, double y)
{
    const double w = image.width, h = image.height;
    x = x - std::floor(x / w) * w;
    y = std::clamp(y, 0.0, h);
    double sum = 0;
    for (int64_t j = -1; j <= int64_t(h); ++j)
        for (int64_t i = -1; i <= int64_t(w); ++i) {
            const double wx = std::max(0.0, 1 - std::abs(x - (i + 0.5)));
            const double wy = std::max(0.0, 1 - std::abs(y - (j + 0.5)));
            if (wx * wy == 0) continue;
            const int64_t ii = (i + int64_t(w)) % int64_t(w);
            const int64_t jj = std::clamp<int64_t>(j, 0, int64_t(h) - 1);
            sum += wx * wy * greyAt(image, ii, jj);
        }
    return sum;
}

double referenceBicubic(TextureImage const& image, double x, double y)
{
    const int64_t w = image.width, h = image.height;
    double sum = 0;
    for (int64_t j = -3; j < h + 3; ++j)
        for (int64_t i = -3; i < w + 3; ++i) {
            const double k = bspline(x - (i + 0.5)) * bspline(y - (j + 0.5));
            if (k == 0) continue;
            sum += k * greyAt(image, ((i % w) + w) % w, ((j % h) + h) % h);
        }
    return sum;
}

TEST(TextureSampling, BothSamplersMatchDirectSumsInsideAndAcrossTheEdges)
{
    TextureImage image;
    fillRandomGrey(image, {7, 5}, 3);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> ux(0.0f, 7.0f), uy(0.0f, 5.0f);
    for (int i = 0; i < 400; ++i) {
        const float x = ux(rng), y = uy(rng);
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        const float4 bl = image.sampleBilinear({x, y});
        EXPECT_NEAR(bl.x, referenceBilinear(image, x, y), 1e-5);
        EXPECT_NEAR(bl.w, 1.0f, 1e-6);
        EXPECT_NEAR(image.sampleBicubic({x, y}).x, referenceBicubic(image, x, y), 1e-5);
    }
    // Exact centres, the 0.7/0.3 mix with the last column, the top row not mixed with the bottom.
    EXPECT_FLOAT_EQ(image.sampleBilinear({0.5f, 0.5f}).x, float(greyAt(image, 0, 0)));
    EXPECT_NEAR(
        image.sampleBilinear({0.2f, 0.5f}).x, 0.7 * greyAt(image, 0, 0) + 0.3 * greyAt(image, 6, 0), 1e-6);
    EXPECT_NEAR(image.sampleBilinear({3.5f, 0.2f}).x, greyAt(image, 3, 0), 1e-6);
    // Near the right edge the spline mixes in the first columns.
    EXPECT_NEAR(image.sampleBicubic({6.9f, 2.5f}).x, referenceBicubic(image, 6.9, 2.5), 1e-5);
}

TEST(TextureSampling, CoordinatesOutsideTheImageWrapOrClampAndNaNReadsTheFirstPixel)
{
    TextureImage image;
    fillRandomGrey(image, {4, 3}, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float2 p : {float2 {-0.3f, 1.5f}, float2 {4.0f, 1.5f}, float2 {1e9f, -1e9f}, float2 {-1e30f, 1e30f},
             float2 {2.2f, 3.0f}, float2 {2.2f, -7.0f}}) {
        SCOPED_TRACE(::testing::Message() << p.x << ", " << p.y);
        EXPECT_TRUE(std::isfinite(image.sampleBilinear(p).x));
        EXPECT_TRUE(std::isfinite(image.sampleBicubic(p).x));
    }
    EXPECT_NEAR(image.sampleBilinear({-3.5f, 1.5f}).x, greyAt(image, 0, 1), 1e-6);
    EXPECT_NEAR(image.sampleBilinear({1.5f, 9.0f}).x, greyAt(image, 1, 2), 1e-6);
    EXPECT_NEAR(image.sampleBicubic({9.3f, -2.2f}).x, image.sampleBicubic({1.3f, 0.8f}).x, 1e-5);
    for (float2 p : {float2 {nan, 1.0f}, float2 {1.0f, nan}, float2 {inf, 0.0f}}) {
        EXPECT_EQ(image.sampleBilinear(p).x, float(greyAt(image, 0, 0)));
        EXPECT_EQ(image.sampleBicubic(p).x, float(greyAt(image, 0, 0)));
    }
    TextureImage empty;
    EXPECT_EQ(empty.sampleBilinear({0.5f, 0.5f}).x, 0.0f);
}

TEST(TextureSampling, EachPixelTypeSamplesAsRgbaFloats)
{
    struct Case {
        uint32_t type;
        std::vector<uint8_t> bytes;
        float4 expected;
    };
    auto floats = [](std::initializer_list<float> v) {
        std::vector<uint8_t> b(v.size() * 4);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    const std::vector<Case> cases {{TextureImage::Grey, floats({0.25f}), {0.25f, 0.25f, 0.25f, 1}},
        {TextureImage::Rgb8, {51, 102, 255}, {0.2f, 0.4f, 1.0f, 1}},
        {TextureImage::Rgba8, {51, 102, 255, 0}, {0.2f, 0.4f, 1.0f, 0}},
        {TextureImage::RgbF, floats({1, 2, 3}), {1, 2, 3, 1}},
        {TextureImage::RgbaF, floats({1, 2, 3, 4}), {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TextureImage image;
        ASSERT_TRUE(image.allocate({1, 1}, c.type));
        std::memcpy(image.pixels.data, c.bytes.data(), c.bytes.size());
        for (float4 v : {image.sampleBilinear({0.3f, 0.9f}), image.sampleBicubic({0.3f, 0.9f})}) {
            EXPECT_NEAR(v.x, c.expected.x, 1e-6);
            EXPECT_NEAR(v.y, c.expected.y, 1e-6);
            EXPECT_NEAR(v.z, c.expected.z, 1e-6);
            EXPECT_NEAR(v.w, c.expected.w, 1e-6);
        }
    }
}

void fillRgb(TextureImage& image, uint2 size, unsigned seed)
{
    ASSERT_TRUE(image.allocate(size, TextureImage::RgbF));
    std::mt19937 rng(seed);
    float* p = reinterpret_cast<float*>(image.pixels.data);
    for (uint64_t i = 0; i < uint64_t(size.x) * size.y * 3; ++i) p[i] = float(rng() % 1000) / 100.0f;
}

float3 rgbAt(TextureImage const& image, int64_t x, int64_t y)
{
    return reinterpret_cast<const float3*>(image.pixels.data)[uint64_t(y) * image.width + uint64_t(x)];
}

TEST(TextureFilters, SmoothingKeepsAConstantAndWeighsNeighboursInside)
{
    TextureImage image;
    ASSERT_TRUE(image.allocate({5, 4}, TextureImage::RgbF));
    std::fill_n(reinterpret_cast<float*>(image.pixels.data), 60, 0.7f);
    image.smooth3x3();
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x) EXPECT_NEAR(rgbAt(image, x, y).y, 0.7f, 1e-6);
    TextureImage noisy;
    fillRgb(noisy, {5, 4}, 2);
    TextureImage before;
    fillRgb(before, {5, 4}, 2);
    noisy.smooth3x3();
    // Interior pixel (2, 1): the 0.2 / 0.15 / 0.05 stencil.
    double expect = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            expect += (dx == 0 && dy == 0            ? 0.2
                              : (dx == 0 || dy == 0) ? 0.15
                                                     : 0.05)
                * rgbAt(before, 2 + dx, 1 + dy).x;
    EXPECT_NEAR(rgbAt(noisy, 2, 1).x, expect, 1e-4);
}

TEST(TextureFilters, MedianTakesTheMiddleOfItsNeighbourhoodByChannelSum)
{
    TextureImage image, before;
    fillRgb(image, {6, 5}, 4);
    fillRgb(before, {6, 5}, 4);
    image.median3x3();
    for (int64_t y = 0; y < 5; ++y)
        for (int64_t x = 0; x < 6; ++x) {
            std::vector<std::pair<float, float3>> n;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (x + dx < 0 || y + dy < 0 || x + dx >= 6 || y + dy >= 5) continue;
                    const float3 p = rgbAt(before, x + dx, y + dy);
                    n.push_back({p.x + p.y + p.z, p});
                }
            std::sort(n.begin(), n.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
            const float3 got = rgbAt(image, x, y);
            EXPECT_EQ(got.x + got.y + got.z, n[n.size() / 2].first) << x << " " << y;
        }
}

TEST(TextureFilters, GaussianBlurMakesAFloatRgbImageAndKeepsAConstant)
{
    TextureImage source, blurred;
    ASSERT_TRUE(source.allocate({6, 4}, TextureImage::Rgb8));
    std::fill_n(source.pixels.data, 72, uint8_t(128));
    ASSERT_TRUE(blurred.allocate({2, 2}, TextureImage::Grey));
    blurred.gaussianBlur(source, 2, 1.0f);
    EXPECT_EQ(blurred.type, uint32_t(TextureImage::RgbF));
    EXPECT_EQ(blurred.width, 6u);
    const float lin = std::pow((128 / 255.0f + 0.055f) / 1.055f, 2.4f);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) EXPECT_NEAR(rgbAt(blurred, x, y).z, lin, 1e-5);
}

} // namespace
