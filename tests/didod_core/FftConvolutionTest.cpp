// Frequency-domain convolution against a direct sum computed in the test.
#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/lens/BloomKernel.h"
#include "didod/core/lens/FftConvolution.h"

namespace {

using namespace hv::didod;

ImageFloat randomImage(uint2 size, uint64_t seed)
{
    ImageFloat img;
    img.create(size);
    uint64_t s = seed;
    for (uint64_t i = 0; i < img.pixelCount(); ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        img.data[i] = float(double(s >> 11) / 9007199254740992.0) * 2.0f - 0.5f;
    }
    return img;
}

Vector2d<ComplexF, true> spectrumOf(const ImageFloat& kernel, uint2 size)
{
    Vector2d<ComplexF, true> s;
    EXPECT_TRUE(kernel.fftPadded(s, size, 1));
    return s;
}

} // namespace

TEST(FftConvolution, UnitKernelGivesTheAbsoluteInput)
{
    const ImageFloat input = randomImage({16, 8}, 3);
    ImageFloat one;
    one.create({1, 1});
    one.fill(1.0f);
    const auto spectrum = spectrumOf(one, {16, 8});
    ImageFloat out;
    out.create({16, 8});
    ASSERT_TRUE(convolveWithSpectrum(out, spectrum, input, {0, 0}, 1));
    for (uint64_t i = 0; i < input.pixelCount(); ++i)
        EXPECT_NEAR(out.data[i], std::fabs(input.data[i]), 1e-5f);
}

TEST(FftConvolution, BoxKernelMatchesTheDirectSum)
{
    ImageFloat box;
    box.create({5, 5});
    box.fill(1.0f / 25.0f);
    for (const uint2 size : {uint2 {20, 12}, uint2 {7, 31}}) {
        const ImageFloat input = randomImage(size, size.x);
        const auto spectrum = spectrumOf(box, paddedTransformSize({5, 5}, std::max(size.x, size.y)));
        for (const int threads : {0, 1, 3}) {
            ImageFloat out;
            out.create(size);
            ASSERT_TRUE(convolveWithSpectrum(out, spectrum, input, {2, 2}, threads));
            for (uint32_t y = 0; y < size.y; ++y)
                for (uint32_t x = 0; x < size.x; ++x) {
                    double sum = 0;
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx) {
                            const int sx = int(x) + dx, sy = int(y) + dy;
                            if (sx >= 0 && sy >= 0 && sx < int(size.x) && sy < int(size.y))
                                sum += input.at(sx, sy);
                        }
                    ASSERT_NEAR(out.at(x, y), std::fabs(sum / 25.0), 2e-6) << x << " " << y << " " << threads;
                }
        }
    }
}

TEST(FftConvolution, MismatchFailsAndLargerOutputsRepeat)
{
    ImageFloat kernel;
    kernel.create({3, 3});
    kernel.at(1, 1) = 0.5f;
    kernel.at(0, 1) = 0.5f;
    const auto spectrum = spectrumOf(kernel, {32, 16});
    ImageFloat padded;
    padded.create({32, 8});
    ImageFloat out;
    out.create({4, 4});
    out.fill(7.0f);
    EXPECT_FALSE(convolvePaddedWithSpectrum(out, spectrum, padded, {1, 1}, 1));
    for (uint64_t i = 0; i < out.pixelCount(); ++i) ASSERT_EQ(out.data[i], 7.0f);

    const ImageFloat input = randomImage({20, 10}, 9);
    ImageFloat wide;
    wide.create({80, 40});
    ASSERT_TRUE(convolveWithSpectrum(wide, spectrum, input, {1, 1}, 2));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            ASSERT_NEAR(wide.at(x + 32, y), wide.at(x, y), 1e-6f);
            ASSERT_NEAR(wide.at(x, y + 16), wide.at(x, y), 1e-6f);
        }
    // Inside the input, the two-tap kernel averages a pixel and its right neighbour.
    EXPECT_NEAR(wide.at(5, 4), std::fabs(0.5f * (input.at(5, 4) + input.at(6, 4))), 1e-5f);
}
