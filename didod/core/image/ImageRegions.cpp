// Cropping, trimming, region extraction and padding of float images.
#include <algorithm>

#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

namespace {

int64_t clampCorner(int32_t v, uint32_t n) { return std::clamp<int64_t>(v, 0, int64_t(n) - 1); }

// The rectangle [x0, x1] x [y0, y1] (inclusive, signed) reallocated into out; false when out
// cannot hold it (out then empty).
bool allocateRect(ImageFloat& out, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    int64_t const w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (w <= 0 || h <= 0) {
        // Corners in the wrong order give an image without pixels.
        out.allocate({uint32_t(std::max<int64_t>(w, 0)), uint32_t(std::max<int64_t>(h, 0))});
        return false;
    }
    if (w > 0xffffffffll || h > 0xffffffffll) {
        out.release();
        return false;
    }
    out.allocate({uint32_t(w), uint32_t(h)});
    return !out.isEmpty();
}

} // namespace

void ImageFloat::cropTo(ImageFloat& out, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) const
{
    if (isEmpty()) {
        out.release();
        return;
    }
    int64_t const x0 = clampCorner(minX, width), y0 = clampCorner(minY, height);
    int64_t const x1 = clampCorner(maxX, width), y1 = clampCorner(maxY, height);
    if (!allocateRect(out, x0, y0, x1, y1)) return;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x)
            out.at(uint32_t(x - x0), uint32_t(y - y0)) = at(uint32_t(x), uint32_t(y));
}

void ImageFloat::crop(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY)
{
    ImageFloat out;
    cropTo(out, minX, minY, maxX, maxY);
    // A crop that could not be allocated leaves the image as it was.
    if (out.data || isEmpty()) swap(out);
}

bool ImageFloat::findBoundsAbove(uint2& min, uint2& max, float threshold)
{
    if (width == 0 || height == 0 || !data) {
        release();
        return false;
    }
    for (uint32_t i = 0;; ++i) {
        int64_t const sw = int64_t(width) - 1 - 2 * int64_t(i), sh = int64_t(height) - 1 - 2 * int64_t(i);
        if (sw < 0 || sh < 0) break;
        uint32_t const l = i, r = uint32_t(width - 1 - i), t = i, b = uint32_t(height - 1 - i);
        bool above = false;
        for (uint32_t y = t; y <= b && !above; ++y) above = at(l, y) > threshold || at(r, y) > threshold;
        for (uint32_t x = l; x <= r && !above; ++x) above = at(x, t) > threshold || at(x, b) > threshold;
        if (above) {
            if (sw == 0 || sh == 0) break;
            min = {l, t};
            max = {r, b};
            return true;
        }
        if (sw <= 2 || sh <= 2) break;
    }
    release();
    return false;
}

void ImageFloat::trim(float threshold)
{
    uint2 lo {}, hi {};
    if (findBoundsAbove(lo, hi, threshold)) crop(int32_t(lo.x), int32_t(lo.y), int32_t(hi.x), int32_t(hi.y));
}

void ImageFloat::extractRegion(
    ImageFloat& out, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, float fill) const
{
    if (!allocateRect(out, fromX, fromY, toX, toY)) return;
    for (int64_t y = fromY; y <= toY; ++y)
        for (int64_t x = fromX; x <= toX; ++x) {
            bool const inside = x >= 0 && y >= 0 && x < int64_t(width) && y < int64_t(height);
            out.at(uint32_t(x - fromX), uint32_t(y - fromY)) = inside ? at(uint32_t(x), uint32_t(y)) : fill;
        }
}

void ImageFloat::extractWindow(int32_t originX, int32_t originY, ImageFloat const& src)
{
    for (int64_t i = 0; i < int64_t(height); ++i)
        for (int64_t k = 0; k < int64_t(width); ++k) {
            int64_t const sx = originX + k, sy = originY + i;
            bool const inside = sx >= 0 && sy >= 0 && sx < int64_t(src.width) && sy < int64_t(src.height);
            at(uint32_t(k), uint32_t(i)) = inside ? src.at(uint32_t(sx), uint32_t(sy)) : 0.0f;
        }
}

void ImageFloat::copyPadded(ImageFloat& out, uint2 size, float fill) const
{
    out.allocate(size);
    if (!out.data) return;
    out.fill(fill);
    uint32_t const h = std::min(height, out.height), w = std::min(width, out.width);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) out.at(x, y) = at(x, y);
}

void ImageFloat::copyRegionFrom(uint2 dstOrigin, uint2 srcOrigin, uint2 size, ImageFloat const& src)
{
    for (uint32_t j = 0; j < size.y; ++j)
        for (uint32_t k = 0; k < size.x; ++k) {
            uint64_t const x = uint64_t(dstOrigin.x) + k, y = uint64_t(dstOrigin.y) + j;
            uint64_t const sx = uint64_t(srcOrigin.x) + k, sy = uint64_t(srcOrigin.y) + j;
            if (x < width && y < height && sx < src.width && sy < src.height)
                at(uint32_t(x), uint32_t(y)) = src.at(uint32_t(sx), uint32_t(sy));
        }
}

} // namespace hv::didod
