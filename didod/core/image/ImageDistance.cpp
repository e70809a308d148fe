// Signed distance field of a mask image by vector propagation (dead reckoning).
#include <cmath>

#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

namespace {

constexpr float kFar = 3.4028235e38f;
constexpr float kDiag = 1.4142135f;

inline void relax(ImageFloat& dist, Vector2d<float2, true>& nearest, uint32_t x, uint32_t y, uint32_t mx,
    uint32_t my, float step)
{
    if (dist.at(x, y) > dist.at(mx, my) + step) {
        float2 const n = nearest(mx, my);
        nearest(x, y) = n;
        float const dx = float(x) - n.x, dy = float(y) - n.y;
        dist.at(x, y) = std::sqrt(dx * dx + dy * dy);
    }
}

} // namespace

void ImageFloat::distanceSweep(ImageFloat& dist, Vector2d<float2, true>& nearest) const
{
    if (width < 3 || height < 3) return;
    for (uint32_t y = 1; y + 1 < height; ++y)
        for (uint32_t x = 1; x + 1 < width; ++x) {
            relax(dist, nearest, x, y, x - 1, y - 1, kDiag);
            relax(dist, nearest, x, y, x, y - 1, 1.0f);
            relax(dist, nearest, x, y, x + 1, y - 1, kDiag);
            relax(dist, nearest, x, y, x - 1, y, 1.0f);
        }
    for (uint32_t y = 1; y + 1 < height; ++y)
        for (uint32_t x = 1; x + 1 < width; ++x) {
            relax(dist, nearest, x, y, x + 1, y, 1.0f);
            relax(dist, nearest, x, y, x - 1, y + 1, kDiag);
            relax(dist, nearest, x, y, x, y + 1, 1.0f);
            relax(dist, nearest, x, y, x + 1, y + 1, kDiag);
        }
}

void ImageFloat::signedDistance(ImageFloat& dist, Vector2d<float2, true>& nearest, unsigned passes) const
{
    dist.fill(kFar);
    nearest.fill({-1.0f, -1.0f});
    float const tol = 1e-4f;
    for (uint32_t y = 1; y + 1 < height; ++y)
        for (uint32_t x = 1; x + 1 < width; ++x) {
            float const v = at(x, y);
            if (!(v > tol)) continue;
            if (std::fabs(at(x - 1, y) - v) > tol || std::fabs(at(x + 1, y) - v) > tol
                || std::fabs(at(x, y - 1) - v) > tol || std::fabs(at(x, y + 1) - v) > tol) {
                dist.at(x, y) = 0.0f;
                nearest(x, y) = {float(x), float(y)};
            }
        }
    for (unsigned p = 0; p < passes; ++p) distanceSweep(dist, nearest);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (at(x, y) != 0.0f) dist.at(x, y) = -dist.at(x, y);
}

} // namespace hv::didod
