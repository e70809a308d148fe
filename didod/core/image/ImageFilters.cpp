// Direct convolution and the Gaussian filters of float images: a 2-D correlation with the whole
// kernel, edge pixels repeated.
#include <algorithm>
#include <cmath>

#include "didod/core/image/GaussianKernel.h"
#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

namespace {

inline uint32_t clampIndex(int64_t v, uint32_t n)
{
    return uint32_t(std::clamp<int64_t>(v, 0, int64_t(n) - 1));
}

// sum over kernel columns i (outer) and rows j (inner) of K(i, j) * value(cx, cy), fused, with the
// kernel's column kw/2 (row kh/2) on (x, y). An empty kernel gives 0.
template <class Value>
float kernelSum(ImageFloat const& src, ImageFloat const& k, uint32_t x, uint32_t y, Value value)
{
    float sum = 0.0f;
    if (!k.data) return sum;
    int64_t const ox = int64_t(x) - k.width / 2, oy = int64_t(y) - k.height / 2;
    for (uint32_t i = 0; i < k.width; ++i) {
        uint32_t const cx = clampIndex(ox + i, src.width);
        for (uint32_t j = 0; j < k.height; ++j)
            sum = std::fma(value(cx, clampIndex(oy + j, src.height)), k.at(i, j), sum);
    }
    return sum;
}

// The 3-sigma kernel size: n = ceil(3 sigma) in float, truncated; (2n + 1) x (2n + 1).
uint2 threeSigmaSize(float sigma)
{
    float const n = std::ceil(3.0f * sigma);
    uint32_t const k = n >= 1.0f ? uint32_t(std::min(n, 32767.0f)) : 0u;
    return {2 * k + 1, 2 * k + 1};
}

// A Gaussian kernel rebuilt only when the sigma changes.
struct KernelCache {
    GaussianKernel kernel;
    float sigma = 0.0f;
    bool valid = false;
    ImageFloat const& get(float s)
    {
        if (!valid || !(s == sigma)) {
            kernel.build(threeSigmaSize(s), s);
            sigma = s;
            valid = true;
        }
        return kernel.kernel;
    }
};

} // namespace

void ImageFloat::convolveTo(ImageFloat& out, ImageFloat const& kernel) const
{
    HV_DCHECK(covers(out, *this));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            out.at(x, y)
                = kernelSum(*this, kernel, x, y, [this](uint32_t a, uint32_t b) { return at(a, b); });
}

void ImageFloat::gaussianBlurTo(ImageFloat& dst, uint2 size, float sigma) const
{
    GaussianKernel k;
    k.build(size, sigma);
    convolveTo(dst, k.kernel);
}

void ImageFloat::gaussianBlur(uint2 size, float sigma)
{
    if (isEmpty()) return;
    ImageFloat tmp;
    if (!tmp.tryAllocate(this->size())) return; // no room for the result: the image stays as it was
    gaussianBlurTo(tmp, size, sigma);
    copyPixels(tmp);
}

void ImageFloat::gaussianBlurAbsTo(ImageFloat& dst, uint2 size, float sigma) const
{
    HV_DCHECK(covers(dst, *this));
    GaussianKernel k;
    k.build(size, sigma);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            dst.at(x, y) = kernelSum(
                *this, k.kernel, x, y, [this](uint32_t a, uint32_t b) { return std::fabs(at(a, b)); });
}

void ImageFloat::variableGaussianBlurTo(ImageFloat& dst, ImageFloat const& sigmas) const
{
    HV_DCHECK(covers(dst, *this) && covers(sigmas, *this));
    KernelCache cache;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            dst.at(x, y) = kernelSum(
                *this, cache.get(sigmas.at(x, y)), x, y, [this](uint32_t a, uint32_t b) { return at(a, b); });
}

void ImageFloat::variableGaussianBlur(ImageFloat const& sigmas)
{
    HV_DCHECK(covers(sigmas, *this));
    if (isEmpty()) return;
    ImageFloat tmp;
    if (!tmp.tryAllocate(size())) return;
    KernelCache cache;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            ImageFloat const& k = cache.get(sigmas.at(x, y));
            float const s = kernelSum(*this, k, x, y, [this](uint32_t a, uint32_t b) { return at(a, b); });
            tmp.at(x, y) = s / float(k.sum());
        }
    copyPixels(tmp);
}

namespace {

// dst = sum of K * w(guide - guide centre) * src over sum of K * w, with the spatial Gaussian
// of sigmaSpatial and rangeWeight(difference) for w; edge pixels repeated.
template <class RangeWeight>
void bilateralPass(ImageFloat const& src, ImageFloat const& guide, ImageFloat& dst, float sigmaSpatial,
    RangeWeight rangeWeight)
{
    HV_DCHECK(covers(dst, src) && covers(guide, src));
    GaussianKernel g;
    g.build(threeSigmaSize(sigmaSpatial), sigmaSpatial);
    ImageFloat const& k = g.kernel;
    if (!k.data) return;
    for (uint32_t y = 0; y < src.height; ++y)
        for (uint32_t x = 0; x < src.width; ++x) {
            float const c = guide.at(x, y);
            float sumW = 0.0f, sumWV = 0.0f;
            int64_t const ox = int64_t(x) - k.width / 2, oy = int64_t(y) - k.height / 2;
            for (uint32_t i = 0; i < k.width; ++i) {
                uint32_t const cx = clampIndex(ox + i, src.width);
                for (uint32_t j = 0; j < k.height; ++j) {
                    uint32_t const cy = clampIndex(oy + j, src.height);
                    float const w = k.at(i, j) * rangeWeight(guide.at(cx, cy) - c);
                    sumW = sumW + w;
                    sumWV = sumWV + w * src.at(cx, cy);
                }
            }
            dst.at(x, y) = sumWV / sumW;
        }
}

} // namespace

void ImageFloat::bilateralFilter(ImageFloat& dst, float sigmaSpatial, float sigmaRange) const
{
    float const kr = -0.5f / (sigmaRange * sigmaRange);
    // Squared difference: no weight exceeds the spatial one.
    bilateralPass(*this, *this, dst, sigmaSpatial, [kr](float d) { return std::exp(d * d * kr); });
}

void ImageFloat::jointBilateralFilter(
    ImageFloat& dst, ImageFloat const& guide, float sigmaSpatial, float sigmaRange) const
{
    float const kr = -0.5f / (sigmaRange * sigmaRange);
    bilateralPass(*this, guide, dst, sigmaSpatial, [kr](float d) { return std::exp(std::fabs(d) * kr); });
}

} // namespace hv::didod
