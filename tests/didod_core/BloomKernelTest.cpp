// Bloom and diffraction kernels against double-precision references of the glare function and
// against the symmetries and normalisation they must have.
#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/lens/BloomKernel.h"
#include "didod/core/spectral/ColorMatching.h"
#include "didod/core/spectral/Spectrum.h"

namespace {

using namespace hv::didod;

double glareReference(double theta)
{
    return 0.384 * 2.61e6 * std::exp(-2500 * theta * theta) + 0.478 * 20.91 / std::pow(theta + 0.02, 3)
        + 0.138 * 72.37 / std::pow(theta + 0.02, 2);
}

bool sameImage(const ImageFloat& a, const ImageFloat& b)
{
    if (a.size() != b.size()) return false;
    for (uint64_t i = 0; i < a.pixelCount(); ++i)
        if (a.data[i] != b.data[i]) return false;
    return true;
}

// A disc of the radius (pixels) in an a x a image; its sign alternates like a checkerboard so
// that the spectrum's zero frequency lands at the image centre.
ImageFloat disc(uint32_t a, float radius)
{
    ImageFloat img;
    img.create({a, a});
    for (uint32_t y = 0; y < a; ++y)
        for (uint32_t x = 0; x < a; ++x) {
            const float dx = x + 0.5f - a * 0.5f, dy = y + 0.5f - a * 0.5f;
            if (dx * dx + dy * dy <= radius * radius) img.at(x, y) = 1.0f;
        }
    return img;
}

} // namespace

TEST(BloomKernel, AngleScaleOfTheSpread)
{
    const auto low = [](double d) { return (26.17994 - 26.110126 * d) * 114.59155; };
    const struct {
        float u;
        double s;
    } cases[]
        = {{1, 8}, {10, 1}, {20, 1}, {0.5f, low(0.5)}, {0.3f, low(0.3)}, {0.75f, low(-2 * 0.5625 + 3 - 1)}};
    for (const auto& c : cases) EXPECT_NEAR(bloomAngleScale(c.u), c.s, 1e-4 * c.s) << c.u;
    EXPECT_NEAR(bloomAngleScale(0.4999999f), bloomAngleScale(0.5f), 1e-2f); // continuous at 0.5
}

TEST(BloomKernel, GlareKernelIsTheNormalisedGlareFunction)
{
    const unsigned n = 64;
    BloomKernel k;
    ASSERT_TRUE(k.build(n, 2, 1.0f, 0.0f));
    const ImageFloat& img = k.slots[1].kernel;
    ASSERT_EQ(k.kernelSize[1], (uint2 {n, n}));
    EXPECT_NEAR(img.sumDouble(), 1.0, 1e-5);
    double total = 0;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            total += glareReference(8 * std::hypot(j / 64.0 - 0.5, i / 64.0 - 0.5));
    for (const auto& [j, i] : {std::pair {32u, 32u}, {33u, 32u}, {40u, 10u}, {0u, 0u}, {63u, 5u}}) {
        const double want = glareReference(8 * std::hypot(j / 64.0 - 0.5, i / 64.0 - 0.5)) / total;
        EXPECT_NEAR(img.at(j, i), want, 1e-4 * want) << j << " " << i;
    }
    EXPECT_EQ(img.maxValue(), img.at(n / 2, n / 2)); // the origin is the peak
    EXPECT_EQ(k.slots[1].spectrum.width, 128u);
    EXPECT_TRUE(k.slots[0].kernel.isEmpty()); // other slots untouched

    // With a streak of total 1 the glare and the streak each hold one half.
    BloomKernel both;
    ASSERT_TRUE(both.build(n, 1, 1.0f, 1.0f));
    const ImageFloat& b = both.slots[1].kernel;
    double streak = 0;
    for (unsigned i = 0; i < n; ++i) {
        EXPECT_NEAR(b.at(5, i), img.at(5, i) * 0.5f, 1e-6f * img.at(5, i));
        streak += b.at(n / 2, i) - 0.5 * img.at(n / 2, i);
    }
    EXPECT_NEAR(streak, 0.5, 1e-5);
    EXPECT_NEAR(b.sumDouble(), 1.0, 1e-5);
}

TEST(BloomKernel, PaddedSizesAndDegenerateKernels)
{
    for (const uint32_t w : {1u, 513u, 1024u}) EXPECT_EQ(paddedTransformSize({w, w}, 1024).x, 2048u) << w;
    EXPECT_EQ(paddedTransformSize({1, 2}, 2), (uint2 {4, 4}));
    EXPECT_EQ(paddedTransformSize({3, 1}, 1), (uint2 {4, 2}));

    // Both terms off: N x N of zeros, and a zero spectrum.
    BloomKernel none;
    ASSERT_TRUE(none.build(32, 1, 0.0f, -1.0f));
    EXPECT_EQ(none.kernelSize[1], (uint2 {32, 32}));
    EXPECT_EQ(none.slots[1].kernel.maxValue(), 1.17549435e-38f);
    EXPECT_EQ(none.slots[1].spectrum.width, 64u);
    for (uint32_t i = 0; i < none.slots[1].spectrum.count; ++i)
        ASSERT_EQ(none.slots[1].spectrum.data[i].norm2(), 0.0f);

    // The streak alone crops to one column.
    BloomKernel streak;
    ASSERT_TRUE(streak.build(1024, 1, 0.0f, 1.0f));
    EXPECT_EQ(streak.kernelSize[1], (uint2 {1, 1024}));
    EXPECT_EQ(streak.slots[1].spectrum.width, 2048u);
    EXPECT_EQ(streak.slots[1].spectrum.height, 2048u);
    EXPECT_NEAR(streak.slots[1].kernel.at(0, 7), 1.0f / 1024, 1e-9f);

    // Thread count 0 works as 1.
    BloomKernel zero, one;
    ASSERT_TRUE(zero.build(48, 0, 2.0f, 0.3f));
    ASSERT_TRUE(one.build(48, 1, 2.0f, 0.3f));
    EXPECT_TRUE(sameImage(zero.slots[1].kernel, one.slots[1].kernel));
    ASSERT_EQ(zero.slots[1].spectrum.count, one.slots[1].spectrum.count);
    for (uint32_t i = 0; i < one.slots[1].spectrum.count; ++i)
        ASSERT_EQ(zero.slots[1].spectrum.data[i], one.slots[1].spectrum.data[i]);
}

TEST(BloomKernel, DiffractionPatternShrinksWithTheWavelength)
{
    // A flat pattern: where every wavelength's look-up lies inside, the pixel is the XYZ of a flat
    // spectrum; where the short ones fall outside, only the long ones count.
    const uint32_t n = 21;
    ImageFloat flat;
    flat.create({n, n});
    flat.fill(1.0f);
    const unsigned samples = 8;
    const float b = 2.0f, lambda = 0.000725f;
    ImageFloat x, y, z;
    for (ImageFloat* img : {&x, &y, &z}) img->create({n, n});
    computeDiffractionQuarter(x, y, z, flat, b, lambda, samples, 0, n);
    for (const auto& [j, i] : {std::pair {10u, 10u}, {0u, 10u}, {3u, 7u}, {0u, 0u}}) {
        TabulatedCurve expected(samples, 380.0, 725.0);
        for (unsigned k = 0; k < samples; ++k) {
            const double sc = 725.0 / expected.wavelengths.data[k];
            const double e = b / n;
            const double u = (sc * ((j + 0.5) * e - b / 2) + b / 2) / e - 0.5;
            const double v = (sc * ((i + 0.5) * e - b / 2) + b / 2) / e - 0.5;
            expected.values.data[k] = (std::trunc(u) < 0 || std::trunc(v) < 0) ? 0.0 : 1.0;
        }
        const float3 want = curveToXyz(expected);
        EXPECT_NEAR(y.at(j, i), want.y, 1e-4f * std::max(want.y, 1.0f)) << j << " " << i;
        EXPECT_NEAR(z.at(j, i), want.z, 1e-4f * std::max(want.z, 1.0f)) << j << " " << i;
    }
    EXPECT_LT(y.at(0, 0), y.at(10, 10));
    EXPECT_EQ(y.at(11, 10), 0.0f); // not in the quarter: untouched

    // A peaked pattern: blue (short) light is gathered closer to the centre than red light.
    ImageFloat peak;
    peak.create({n, n});
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            peak.at(j, i) = std::exp(-0.05f * float((j - 10.0) * (j - 10.0) + (i - 10.0) * (i - 10.0)));
    computeDiffractionQuarter(x, y, z, peak, b, lambda, 32, 0, n);
    EXPECT_GT(z.at(10, 10) / x.at(10, 10), z.at(4, 10) / x.at(4, 10));
}

TEST(BloomKernel, DiffractionKernelsAreSymmetricAndNormalised)
{
    const uint32_t a = 64;
    const ImageFloat aperture = disc(a, 12.0f);
    for (const uint32_t n : {40u, 33u, 160u}) { // shrunk, odd, resampled up
        SCOPED_TRACE(n);
        BloomKernel k;
        ASSERT_TRUE(k.buildDiffraction(aperture, n, a, 8, 0.000725f, 1.0f, 3));
        for (int s = 0; s < 3; ++s) {
            const ImageFloat& img = k.slots[s].kernel;
            ASSERT_FALSE(img.isEmpty());
            EXPECT_EQ(k.kernelSize[s], img.size());
            EXPECT_NEAR(img.sumDouble(), 1.0, 1e-4);
            EXPECT_EQ(k.slots[s].spectrum.width, paddedTransformSize(img.size(), n).x);
            for (uint32_t yy = 0; yy < img.height; ++yy)
                for (uint32_t xx = 0; xx < img.width / 2; ++xx)
                    ASSERT_NEAR(img.at(xx, yy), img.at(img.width - 1 - xx, yy), 1e-6f * img.maxValue());
        }
        // The Y kernel peaks at its centre.
        const ImageFloat& yk = k.slots[1].kernel;
        EXPECT_NEAR(yk.at(yk.width / 2, yk.height / 2), yk.maxValue(), 0.05f * yk.maxValue());
    }
    // Thread count 0 works as one worker (it used to leave every kernel zero).
    BloomKernel zero, one;
    ASSERT_TRUE(zero.buildDiffraction(aperture, 33, a, 8, 0.000725f, 1.0f, 0));
    ASSERT_TRUE(one.buildDiffraction(aperture, 33, a, 8, 0.000725f, 1.0f, 1));
    for (int s = 0; s < 3; ++s) EXPECT_TRUE(sameImage(zero.slots[s].kernel, one.slots[s].kernel));
    EXPECT_GT(zero.slots[1].kernel.maxValue(), 0.001f);

    // No light through the aperture: no kernel, and the slots keep what they had.
    ImageFloat dark;
    dark.create({a, a});
    EXPECT_FALSE(one.buildDiffraction(dark, 33, a, 8, 0.000725f, 1.0f, 1));
    EXPECT_TRUE(sameImage(zero.slots[1].kernel, one.slots[1].kernel));
}
