// Box reduction by integer factors and the size-driven downsampling built on it.
#include <algorithm>
#include <cmath>

#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

namespace {

// ceil(a / b) in float, truncated; b > 0.
uint32_t ceilDiv(uint32_t a, uint32_t b) { return uint32_t(std::ceil(float(a) / float(b))); }

uint2 reducedSize(uint2 size, uint2 f) { return {ceilDiv(size.x, f.x), ceilDiv(size.y, f.y)}; }

// Block means of src into dst (already of the reduced size).
void reduceInto(ImageFloat const& src, ImageFloat& dst, uint2 f)
{
    uint32_t const w = src.width, h = src.height;
    for (uint32_t i = 0; i < dst.height; ++i) {
        uint32_t const y0 = uint32_t(std::min<uint64_t>(uint64_t(i) * f.y, h - 1));
        uint32_t const y1 = uint32_t(std::min<uint64_t>(uint64_t(y0) + f.y, h - 1));
        for (uint32_t j = 0; j < dst.width; ++j) {
            uint32_t const x0 = uint32_t(std::min<uint64_t>(uint64_t(j) * f.x, w - 1));
            uint32_t const x1 = uint32_t(std::min<uint64_t>(uint64_t(x0) + f.x, w - 1));
            float s = 0.0f;
            for (uint32_t y = y0; y <= y1; ++y)
                for (uint32_t x = x0; x <= x1; ++x) s = s + src.at(x, y);
            dst.at(j, i) = s / float(uint64_t(x1 - x0 + 1) * (y1 - y0 + 1));
        }
    }
}

} // namespace

void ImageFloat::boxReduce(uint2 factors)
{
    if (factors.x == 0 || factors.y == 0 || isEmpty()) return;
    ImageFloat out;
    if (!out.tryAllocate(reducedSize(size(), factors))) return; // the image stays as it was
    reduceInto(*this, out, factors);
    swap(out);
}

void ImageFloat::boxReduceTo(ImageFloat& dst, uint2 factors) const
{
    if (factors.x == 0 || factors.y == 0) return;
    if (isEmpty()) {
        dst.release();
        return;
    }
    dst.allocate(reducedSize(size(), factors));
    if (dst.data) reduceInto(*this, dst, factors);
}

void ImageFloat::boxReduceToSize(ImageFloat& dst, uint2 target) const
{
    // A zero target side changes nothing, like a zero factor.
    if (target.x == 0 || target.y == 0 || target.x > width || target.y > height) return;
    boxReduceTo(dst, {ceilDiv(width, target.x), ceilDiv(height, target.y)});
}

void ImageFloat::downsample(uint2 target)
{
    if (target.x == 0 || target.y == 0 || target.x > width || target.y > height || width == 0 || height == 0)
        return;
    boxReduce({ceilDiv(width, target.x), ceilDiv(height, target.y)});
    if (width != target.x || height != target.y) resample(target);
}

void ImageFloat::resizeSquare(unsigned n)
{
    if (n == 0) return;
    if (width <= n) {
        resample({n, n});
        return;
    }
    if (height < n || height == 0) return;
    boxReduce({ceilDiv(width, n), ceilDiv(height, n)});
    if (width != n || height != n) resample({n, n});
}

} // namespace hv::didod
