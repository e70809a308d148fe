// Point sampling, resampling, rotation and flips of float images.
#include <algorithm>
#include <cmath>

#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

namespace {

constexpr uint64_t kMaxPixels = 0xffffffffull;

// Integer tap of a continuous coordinate: truncation toward zero, kept in a safe range
// (clamping the coordinate first gives the same clamped taps).
inline int64_t tapOf(float g, uint32_t n)
{
    if (!(g > -4.0f)) return -4;
    if (g > float(n) + 4.0f) return int64_t(n) + 4;
    return int64_t(g);
}

inline uint32_t clampTap(int64_t i, uint32_t n)
{
    return uint32_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1));
}

inline float px(ImageFloat const& img, uint32_t x, uint32_t y)
{
    return img.data[uint64_t(y) * img.width + x];
}

inline float catmullRom(float p0, float p1, float p2, float p3, float t)
{
    return p1
        + t
        * (0.5f * (p2 - p0)
            + t
                * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
                    + t * (-0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3)));
}

// Bilinear value at continuous coordinates (gx, gy) with the first weights given.
inline float bilinearAt(ImageFloat const& img, float gx, float gy, float wx0, float wy0)
{
    int64_t const ix = tapOf(gx, img.width), iy = tapOf(gy, img.height);
    float const fx = gx - std::floor(gx), fy = gy - std::floor(gy);
    uint32_t const x0 = clampTap(ix, img.width), x1 = clampTap(ix + 1, img.width);
    uint32_t const y0 = clampTap(iy, img.height), y1 = clampTap(iy + 1, img.height);
    float const rowA = std::fma(fx, px(img, x1, y0), wx0 * px(img, x0, y0));
    float const rowB = std::fma(fx, px(img, x1, y1), wx0 * px(img, x0, y1));
    return std::fma(fy, rowB, wy0 * rowA);
}

inline uint32_t nearestTap(float g, uint32_t n)
{
    if (!(g > 0.0f)) return 0;
    if (g >= float(n)) return n - 1;
    return std::min(uint32_t(g), n - 1);
}

// 1 / (n - 1), or 0 for a side of 1 (every sample at the first position).
inline float stepOf(uint32_t n) { return n > 1 ? 1.0f / float(n - 1) : 0.0f; }

// Prepares the in-place result of a resampling: false leaves this image as it was, except for a
// target above the size limit, which empties it.
bool prepareTarget(ImageFloat& self, ImageFloat& out, uint2 size)
{
    if (self.isEmpty()) return false;
    if (uint64_t(size.x) * size.y > kMaxPixels) {
        self.release();
        return false;
    }
    return out.tryAllocate(size);
}

} // namespace

float cubicInterpolate(float p0, float p1, float p2, float p3, float t)
{
    return catmullRom(p0, p1, p2, p3, t);
}

float lerp(float a, float b, float t) { return std::fma(1.0f - t, a, t * b); }

float ImageFloat::sampleBilinear(float u, float v) const
{
    HV_DCHECK(!isEmpty());
    float const w = float(width), h = float(height);
    float const gx = std::fma(w, u, -0.5f), gy = std::fma(h, v, -0.5f);
    float const wx0 = std::floor(gx) + 1.5f - w * u;
    float const wy0 = std::floor(gy) + 1.5f - h * v;
    return bilinearAt(*this, gx, gy, wx0, wy0);
}

float ImageFloat::sampleBicubic(float u, float v) const
{
    HV_DCHECK(!isEmpty());
    float const gx = std::fma(float(width), u, -0.5f), gy = std::fma(float(height), v, -0.5f);
    int64_t const ix = tapOf(gx, width), iy = tapOf(gy, height);
    float const fx = gx - std::floor(gx), fy = gy - std::floor(gy);
    float rows[4];
    for (int r = 0; r < 4; ++r) {
        uint32_t const y = clampTap(iy - 1 + r, height);
        rows[r] = catmullRom(px(*this, clampTap(ix - 1, width), y), px(*this, clampTap(ix, width), y),
            px(*this, clampTap(ix + 1, width), y), px(*this, clampTap(ix + 2, width), y), fx);
    }
    return catmullRom(rows[0], rows[1], rows[2], rows[3], fy);
}

float ImageFloat::sampleNearest(float u, float v) const
{
    HV_DCHECK(!isEmpty());
    return px(*this, nearestTap(float(width) * u, width), nearestTap(float(height) * v, height));
}

void ImageFloat::resample(uint2 size)
{
    ImageFloat out;
    if (!prepareTarget(*this, out, size)) return;
    float const s = stepOf(size.x) * float(width), t = stepOf(size.y) * float(height);
    for (uint32_t i = 0; i < size.y; ++i) {
        float const gy = std::fma(float(i), t, -0.5f);
        float const wy0 = std::floor(gy) + 1.5f - float(i) * t;
        for (uint32_t j = 0; j < size.x; ++j) {
            float const gx = std::fma(float(j), s, -0.5f);
            float const wx0 = std::floor(gx) + 1.5f - float(j) * s;
            out.at(j, i) = bilinearAt(*this, gx, gy, wx0, wy0);
        }
    }
    swap(out);
}

void ImageFloat::resampleTo(ImageFloat& out) const
{
    if (isEmpty() || out.isEmpty()) return;
    float const sx = stepOf(out.width), sy = stepOf(out.height);
    for (uint32_t i = 0; i < out.height; ++i) {
        float const v = float(i) * sy;
        float const gy = std::fma(v, float(height), -0.5f);
        float const wy0 = std::floor(gy) + 1.5f - v * float(height);
        for (uint32_t j = 0; j < out.width; ++j) {
            float const u = float(j) * sx;
            float const gx = std::fma(u, float(width), -0.5f);
            float const wx0 = std::floor(gx) + 1.5f - u * float(width);
            out.at(j, i) = bilinearAt(*this, gx, gy, wx0, wy0);
        }
    }
}

void ImageFloat::resampleBicubic(uint2 size, bool clampNegative)
{
    ImageFloat out;
    if (!prepareTarget(*this, out, size)) return;
    float const su = stepOf(size.x), sv = stepOf(size.y);
    for (uint32_t i = 0; i < size.y; ++i)
        for (uint32_t j = 0; j < size.x; ++j) {
            float const value = sampleBicubic(float(j) * su, float(i) * sv);
            out.at(j, i) = clampNegative ? std::max(value, 0.0f) : value;
        }
    swap(out);
}

void ImageFloat::resampleBicubicTo(ImageFloat& out, bool clampNegative) const
{
    if (isEmpty() || out.isEmpty()) return;
    float const du = out.width > 1 ? float(out.width - 1) : 0.0f;
    float const dv = out.height > 1 ? float(out.height - 1) : 0.0f;
    for (uint32_t i = 0; i < out.height; ++i)
        for (uint32_t j = 0; j < out.width; ++j) {
            float const u = du > 0.0f ? float(j) / du : 0.0f, v = dv > 0.0f ? float(i) / dv : 0.0f;
            float const value = sampleBicubic(u, v);
            out.at(j, i) = clampNegative ? std::max(value, 0.0f) : value;
        }
}

void ImageFloat::resizeNearest(uint2 size)
{
    ImageFloat out;
    if (!prepareTarget(*this, out, size)) return;
    float const s = stepOf(size.x) * float(width), t = stepOf(size.y) * float(height);
    for (uint32_t i = 0; i < size.y; ++i)
        for (uint32_t j = 0; j < size.x; ++j)
            out.at(j, i) = px(*this, nearestTap(float(j) * s, width), nearestTap(float(i) * t, height));
    swap(out);
}

void ImageFloat::resampleNearestTo(ImageFloat& out) const
{
    if (isEmpty() || out.isEmpty()) return;
    float const sx = stepOf(out.width), sy = stepOf(out.height);
    for (uint32_t i = 0; i < out.height; ++i)
        for (uint32_t j = 0; j < out.width; ++j)
            out.at(j, i) = px(*this, nearestTap((float(j) * sx) * float(width), width),
                nearestTap((float(i) * sy) * float(height), height));
}

void ImageFloat::rotate(float angle)
{
    if (isEmpty()) return;
    ImageFloat src;
    if (!src.tryAllocate(size())) return;
    std::copy(data, data + pixelCount(), src.data);
    float const sn = std::sin(angle), cs = std::cos(angle);
    int64_t const cxi = width / 2, cyi = height / 2;
    float const cx = float(cxi), cy = float(cyi);
    for (uint32_t y = 0; y < height; ++y) {
        float const dy = float(int64_t(y) - cyi);
        for (uint32_t x = 0; x < width; ++x) {
            float const dx = float(int64_t(x) - cxi);
            float const sx = std::round(std::fma(cs, dx, std::fma(-dy, sn, cx)));
            float const sy = std::round(std::fma(dx, sn, std::fma(dy, cs, cy)));
            bool const inside = sx >= 0.0f && sy >= 0.0f && sx < float(width) && sy < float(height);
            at(x, y) = inside ? src.at(uint32_t(sx), uint32_t(sy)) : 0.0f;
        }
    }
}

void ImageFloat::flipVertical()
{
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t y = 0; y < height / 2; ++y) std::swap(at(x, y), at(x, height - 1 - y));
}

void ImageFloat::flipHorizontal()
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width / 2; ++x) std::swap(at(x, y), at(width - 1 - x, y));
}

} // namespace hv::didod
