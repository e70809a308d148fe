// Texture look-ups: pixel fetch by type, bilinear (wrap x, clamp y) and cubic B-spline (wrap both).
#include <cmath>

#include "didod/core/texture/TextureImage.h"

namespace hv::didod {

float4 TextureImage::pixel(uint32_t x, uint32_t y) const
{
    const uint64_t i = uint64_t(y) * width + x;
    const uint8_t* p = pixels.data;
    switch (type) {
    case Grey: {
        const float g = reinterpret_cast<const float*>(p)[i];
        return {g, g, g, 1.0f};
    }
    case Rgb8: {
        const uint8_t* b = p + 3 * i;
        return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, 1.0f};
    }
    case Rgba8: {
        const uint8_t* b = p + 4 * i;
        return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
    }
    case RgbF: {
        const float* f = reinterpret_cast<const float*>(p) + 3 * i;
        return {f[0], f[1], f[2], 1.0f};
    }
    default: {
        const float* f = reinterpret_cast<const float*>(p) + 4 * i;
        return {f[0], f[1], f[2], f[3]};
    }
    }
}

namespace {

// x wrapped into [0, n).
inline float wrapCoord(float x, uint32_t n)
{
    const float fn = float(n);
    float w = x - std::floor(x / fn) * fn;
    if (!(w < fn)) w = 0.0f;
    if (w < 0.0f) w = 0.0f;
    return w;
}

inline uint32_t wrapIndex(int64_t k, uint32_t n)
{
    const int64_t m = k % int64_t(n);
    return uint32_t(m < 0 ? m + n : m);
}

inline float4 madd(float4 acc, float4 v, float w)
{
    return {acc.x + v.x * w, acc.y + v.y * w, acc.z + v.z * w, acc.w + v.w * w};
}

inline void bsplineWeights(float t, float* w)
{
    const float u = 1.0f - t;
    w[0] = u * u * u / 6.0f;
    w[1] = t * t * t / 2.0f - t * t + 2.0f / 3.0f;
    w[2] = u * u * u / 2.0f - u * u + 2.0f / 3.0f;
    w[3] = t * t * t / 6.0f;
}

} // namespace

float4 TextureImage::sampleBilinear(float2 p) const
{
    if (!hasPixels() || width == 0 || height == 0) return {0, 0, 0, 0};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return pixel(0, 0);
    const float x = wrapCoord(p.x, width);
    float y = p.y < 0.0f ? 0.0f : p.y;
    uint32_t c = uint32_t(x);
    if (c >= width) c = width - 1;
    const float fx = x - float(c);
    uint32_t r = y >= float(height) ? height - 1 : uint32_t(y);
    if (r >= height) r = height - 1;
    float fy = y - float(r);
    if (fy > 1.0f) fy = 1.0f;

    uint32_t c2, r2;
    float wc, wc2, wr, wr2;
    if (fx < 0.5f) {
        c2 = c == 0 ? width - 1 : c - 1;
        wc = fx + 0.5f;
        wc2 = 0.5f - fx;
    } else {
        c2 = c + 1 == width ? 0 : c + 1;
        wc = 1.5f - fx;
        wc2 = fx - 0.5f;
    }
    if (fy < 0.5f) {
        r2 = r == 0 ? r : r - 1;
        wr = fy + 0.5f;
        wr2 = 0.5f - fy;
    } else {
        r2 = r + 1 == height ? r : r + 1;
        wr = 1.5f - fy;
        wr2 = fy - 0.5f;
    }
    float4 acc {0, 0, 0, 0};
    acc = madd(acc, pixel(c, r), wc * wr);
    acc = madd(acc, pixel(c2, r), wc2 * wr);
    acc = madd(acc, pixel(c, r2), wc * wr2);
    acc = madd(acc, pixel(c2, r2), wc2 * wr2);
    return acc;
}

float4 TextureImage::sampleBicubic(float2 p) const
{
    if (!hasPixels() || width == 0 || height == 0) return {0, 0, 0, 0};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return pixel(0, 0);
    const float x = wrapCoord(p.x, width) - 0.5f;
    const float y = wrapCoord(p.y, height) - 0.5f;
    // Floor, not truncation: below the first centre the spline takes the last column's weights,
    // so the wrap has no seam.
    const int64_t i0 = int64_t(std::floor(x));
    const int64_t j0 = int64_t(std::floor(y));
    float wx[4], wy[4];
    bsplineWeights(x - float(i0), wx);
    bsplineWeights(y - float(j0), wy);
    uint32_t cols[4];
    for (int k = 0; k < 4; ++k) cols[k] = wrapIndex(i0 - 1 + k, width);
    float4 acc {0, 0, 0, 0};
    for (int b = 0; b < 4; ++b) {
        const uint32_t row = wrapIndex(j0 - 1 + b, height);
        float4 line {0, 0, 0, 0};
        for (int a = 0; a < 4; ++a) line = madd(line, pixel(cols[a], row), wx[a]);
        acc = madd(acc, line, wy[b]);
    }
    return acc;
}

} // namespace hv::didod
