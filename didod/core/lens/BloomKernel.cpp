#include "didod/core/lens/BloomKernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "didod/core/spectral/ColorMatching.h"
#include "didod/core/spectral/Spectrum.h"

namespace hv::didod {

namespace {

uint32_t bitLength(uint64_t x) { return x == 0 ? 0 : uint32_t(std::bit_width(x)); }

// Photopic glare point-spread value at angle theta (degrees).
float glare(float theta)
{
    const float f0 = static_cast<float>(2.61e6 * double(std::exp(-2500.0f * theta * theta)));
    const float c = theta + 0.02f;
    const float f1 = static_cast<float>(20.91 / double(c * c * c));
    return 0.384f * f0 + 0.478f * f1 + 9.9870605f / (c * c);
}

constexpr float kBlurSigma = 0.57735026f; // 1 / sqrt(3)

// The tightest rectangle, corners inclusive, holding every pixel above the threshold; false when
// no pixel is. (ImageFloat::findBoundsAbove trims symmetric rings instead.)
bool tightBoundsAbove(const ImageFloat& img, float threshold, uint2& lo, uint2& hi)
{
    lo = {img.width, img.height};
    hi = {0, 0};
    bool any = false;
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x)
            if (img.at(x, y) > threshold) {
                any = true;
                lo = {std::min(lo.x, x), std::min(lo.y, y)};
                hi = {std::max(hi.x, x), std::max(hi.y, y)};
            }
    return any;
}

void cropTo(ImageFloat& img, uint2 lo, uint2 hi)
{
    img.crop(int32_t(lo.x), int32_t(lo.y), int32_t(hi.x), int32_t(hi.y));
}

// Mirrors the computed quarter (rows and columns 0 to N / 2) into the other three.
void mirrorQuarter(ImageFloat& img)
{
    const uint32_t n = img.width, h = n / 2;
    for (uint32_t i = 0; i <= h && i < n; ++i)
        for (uint32_t j = 0; j <= h && j < n; ++j) img.at(n - 1 - j, i) = img.at(j, i);
    for (uint32_t i = 0; i <= h && i < n; ++i)
        for (uint32_t j = 0; j <= h && j < n; ++j) img.at(j, n - 1 - i) = img.at(j, i);
    for (uint32_t i = 0; i <= h && i < n; ++i)
        for (uint32_t j = 0; j <= h && j < n; ++j) img.at(n - 1 - j, n - 1 - i) = img.at(j, i);
}

} // namespace

uint2 paddedTransformSize(uint2 kernel, unsigned n)
{
    const auto side = [&](uint32_t k) {
        const uint32_t bits = bitLength(uint64_t(k) + n - 1);
        return bits >= 32 ? 0u : uint32_t(1) << bits;
    };
    return {side(kernel.x), side(kernel.y)};
}

float bloomAngleScale(float u)
{
    if (u >= 1.0f) {
        const float t = std::clamp((std::min(u, 10.0f) - 1.0f) * 0.11111111f, 0.0f, 1.0f);
        return (0.06981317f - 0.06108652f * t) * 114.59155f;
    }
    const float d = u >= 0.5f ? -2.0f * u * u + 4.0f * u - 1.0f : u;
    return (26.17994f - 26.110126f * d) * 114.59155f;
}

bool BloomKernel::build(unsigned size, int threads, float uniform, float vertical)
{
    const uint32_t n = size;
    ImageFloat work;
    if (!work.create({n, n})) return false;
    if (uniform > 0.0f) {
        const float s = bloomAngleScale(uniform);
        const float inv = 1.0f / float(n);
        for (uint32_t i = 0; i < n; ++i) {
            const float y = float(i) * inv - 0.5f;
            for (uint32_t j = 0; j < n; ++j) {
                const float x = float(j) * inv - 0.5f;
                work.at(j, i) = glare(s * std::sqrt(x * x + y * y));
            }
        }
    }
    work.normalize();
    if (vertical > 0.0f) {
        const float streak = vertical / float(n);
        for (uint32_t i = 0; i < n; ++i) work.at(n / 2, i) += streak;
    }
    uint2 lo, hi;
    if (tightBoundsAbove(work, 1e-11f, lo, hi)) cropTo(work, lo, hi);
    GaussianKernel& slot = slots[1];
    slot.kernel.copyFrom(work, true);
    kernelSize[1] = slot.kernel.size();
    return slot.prepareFft(paddedTransformSize(kernelSize[1], n), std::max(threads, 1));
}

void computeDiffractionQuarter(ImageFloat& outX, ImageFloat& outY, ImageFloat& outZ,
    ImageFloat const& pattern, float sensorExtent, float longestWavelength, unsigned samples,
    uint32_t firstRow, uint32_t endRow)
{
    const uint32_t w = pattern.width, h = pattern.height;
    if (w == 0 || h == 0 || samples == 0) return;
    const float b = sensorExtent;
    const float lambdaMax = longestWavelength * 1e6f;
    TabulatedCurve curve;
    curve.resize(samples, 380.0, 725.0);
    const float e = b / float(w), f = b / float(h);
    const float invE = 1.0f / e, invF = 1.0f / f;
    const uint32_t rows = std::min(endRow, h / 2 + 1);
    for (uint32_t i = firstRow; i < rows; ++i) {
        const float py = (float(i) + 0.5f) * f - b * 0.5f;
        for (uint32_t j = 0; j <= w / 2; ++j) {
            const float px = (float(j) + 0.5f) * e - b * 0.5f;
            for (unsigned k = 0; k < samples; ++k) {
                const float sc = lambdaMax / float(curve.wavelengths.data[k]);
                const float u = (sc * px + b * 0.5f) * invE - 0.5f;
                const float v = (sc * py + b * 0.5f) * invF - 0.5f;
                const float tu = std::trunc(u), tv = std::trunc(v);
                const bool outside = !(tu >= 0.0f && tv >= 0.0f && tu < float(w) && tv < float(h));
                curve.values.data[k] = outside ? 0.0 : pattern.sampleBilinear(u / float(w), v / float(h));
            }
            const float3 xyz = curveToXyz(curve);
            outX.at(j, i) = xyz.x;
            outY.at(j, i) = xyz.y;
            outZ.at(j, i) = xyz.z;
        }
    }
}

bool BloomKernel::buildDiffraction(ImageFloat const& aperture, unsigned size, unsigned apertureSize,
    unsigned samples, float longestWavelength, float sensorExtent, unsigned threads)
{
    const uint32_t n = size, a = apertureSize;
    const unsigned workers = std::max(threads, 1u);
    if (n == 0 || a == 0) return false;
    const uint32_t p = uint32_t(1) << bitLength(a - 1);

    ImageFloat pattern;
    {
        Vector2d<ComplexF, true> spectrum;
        if (!aperture.toSpectrum(spectrum, {p, p}, workers)) return false;
        ImageFloat power;
        if (!power.allocate({p, p}) || !power.setPowerSpectrum(spectrum, float(uint64_t(p) * p)))
            return false;
        power.gaussianBlur({3, 3}, kBlurSigma);
        pattern = power;
    }
    pattern.crop(int32_t(p / 2 - a / 2), int32_t(p / 2 - a / 2), int32_t(p / 2 + a / 2 - 1),
        int32_t(p / 2 + a / 2 - 1));
    if (n < p)
        pattern.downsample({n, n});
    else
        pattern.resample({n, n});
    // An aperture that lets no light through has no pattern.
    const float peak = pattern.maxValue();
    if (!(peak > std::numeric_limits<float>::min()) || !std::isfinite(peak)) return false;
    pattern.scale(1.0f / peak);

    ImageFloat xyz[3];
    for (ImageFloat& img : xyz)
        if (!img.create({n, n})) return false;

    // Whole rows of the quarter per worker, in contiguous bands.
    const uint32_t rows = n / 2 + 1;
    const unsigned count = std::min<unsigned>(workers, rows);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < count; ++t) {
        const uint32_t first = uint32_t(uint64_t(rows) * t / count),
                       end = uint32_t(uint64_t(rows) * (t + 1) / count);
        const auto job = [&, first, end] {
            computeDiffractionQuarter(
                xyz[0], xyz[1], xyz[2], pattern, sensorExtent, longestWavelength, samples, first, end);
        };
        try {
            pool.emplace_back(job);
        } catch (...) {
            job(); // no thread to be had: the band runs here
        }
    }
    for (std::thread& t : pool) t.join();

    for (ImageFloat& img : xyz) {
        mirrorQuarter(img);
        img.gaussianBlur({3, 3}, kBlurSigma);
    }
    uint2 lo, hi;
    if (tightBoundsAbove(xyz[1], 1e-9f, lo, hi))
        for (ImageFloat& img : xyz) cropTo(img, lo, hi);
    for (const ImageFloat& img : xyz)
        if (img.width == 0 || img.height == 0) return false;
    for (int s = 0; s < 3; ++s) {
        slots[s].kernel.copyFrom(xyz[s], true);
        kernelSize[s] = slots[s].kernel.size();
    }
    for (int s = 0; s < 3; ++s)
        if (!slots[s].prepareFft(paddedTransformSize(kernelSize[s], n), int(workers))) return false;
    return true;
}

} // namespace hv::didod
