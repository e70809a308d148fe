// Box blur, finite-difference gradients and anisotropic diffusion of float images.
#include <algorithm>
#include <cmath>

#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

void ImageFloat::boxBlur(int radius)
{
    if (isEmpty() || radius <= 0) return;
    int64_t const r = radius;
    Vector<float, true> line(std::max(width, height));
    if (!line.data) return;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) line[x] = at(x, y);
        for (int64_t x = 0; x < int64_t(width); ++x) {
            int64_t const lo = std::max<int64_t>(x - r, 0), hi = std::min<int64_t>(x + r, int64_t(width) - 1);
            float s = 0.0f;
            for (int64_t i = lo; i <= hi; ++i) s = s + line[uint64_t(i)];
            at(uint32_t(x), y) = s / float(hi - lo + 1);
        }
    }
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t y = 0; y < height; ++y) line[y] = at(x, y);
        for (int64_t y = 0; y < int64_t(height); ++y) {
            int64_t const lo = std::max<int64_t>(y - r, 0),
                          hi = std::min<int64_t>(y + r, int64_t(height) - 1);
            float s = 0.0f;
            for (int64_t i = lo; i <= hi; ++i) s = s + line[uint64_t(i)];
            at(x, uint32_t(y)) = s / float(hi - lo + 1);
        }
    }
}

void ImageFloat::gradientX(ImageFloat& dst) const
{
    if (width < 2 || height == 0) return;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 1; x + 1 < width; ++x) dst.at(x, y) = 0.5f * (at(x + 1, y) - at(x - 1, y));
        dst.at(0, y) = at(1, y) - at(0, y);
        dst.at(width - 1, y) = at(width - 1, y) - at(width - 2, y);
    }
}

void ImageFloat::gradientY(ImageFloat& dst) const
{
    if (height < 2 || width == 0) return;
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t y = 1; y + 1 < height; ++y) dst.at(x, y) = 0.5f * (at(x, y + 1) - at(x, y - 1));
        dst.at(x, 0) = at(x, 1) - at(x, 0);
        dst.at(x, height - 1) = at(x, height - 1) - at(x, height - 2);
    }
}

void ImageFloat::gradientMagnitudeSquared(ImageFloat& dst) const
{
    if (width < 2 || height < 2) return;
    ImageFloat gx, gy;
    if (!gx.tryAllocate(size()) || !gy.tryAllocate(size())) return; // dst stays as it was
    gradientX(gx);
    gradientY(gy);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 1; x + 1 < width; ++x) {
            float const a = gx.at(x, y), b = gy.at(x, y);
            dst.at(x, y) = std::fma(a, a, b * b);
        }
}

void ImageFloat::anisotropicDiffusion(ImageFloat& dst, int iterations, float lambda, float edgeScale) const
{
    if (iterations <= 0 || isEmpty()) return;
    float const k = 1.0f / (edgeScale * edgeScale);
    ImageFloat t;
    if (!t.tryAllocate(size())) return; // dst stays as it was
    t.copyPixels(*this);
    for (int it = 0; it < iterations; ++it) {
        for (uint32_t y = 0; y < height; ++y) {
            uint32_t const ym = y > 0 ? y - 1 : 0, yp = std::min(y + 1, height - 1);
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t const xm = x > 0 ? x - 1 : 0, xp = std::min(x + 1, width - 1);
                float const c = t.at(x, y);
                auto f = [&](uint32_t a, uint32_t b) {
                    float const v = t.at(a, b);
                    return (v - c) * std::exp(k * (v - c) * (c - v));
                };
                float const axial = (f(xm, y) + f(xp, y)) + (f(x, ym) + f(x, yp));
                float const diagonal = (f(xm, yp) + f(xm, ym)) + (f(xp, ym) + f(xp, yp));
                float const s = float(std::fma(0.5, double(diagonal), double(axial)));
                dst.at(x, y) = std::fma(lambda, s, c);
            }
        }
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) t.at(x, y) = dst.at(x, y);
    }
}

} // namespace hv::didod
