#include "didod/core/surfaces/Heightmap.h"

#include <algorithm>
#include <cmath>

namespace hv::didod {

namespace {
float lerp(float a, float b, float t) { return a + (b - a) * t; }
} // namespace

float Heightmap::atClamped(int column, int row) const
{
    int const c = std::clamp(column, 0, int(std::max(heights.width, 1u)) - 1);
    int const r = std::clamp(row, 0, int(std::max(heights.height, 1u)) - 1);
    return at(uint32_t(c), uint32_t(r));
}

float Heightmap::sampleWrapped(float u, float v) const
{
    int64_t const w = heights.width;
    int64_t const h = heights.height;
    float const x = float(w) * u;
    float const y = float(h) * v;
    float const c0f = std::floor(x);
    float const r0f = std::floor(y);
    int64_t const c0 = int64_t(c0f);
    int64_t const r0 = int64_t(r0f);
    auto cw = [w](int64_t c) { return uint32_t((w + c % w) % w); };
    auto rw = [h](int64_t r) { return uint32_t((h + r % h) % h); };
    float const fx = x - c0f;
    float const fy = y - r0f;
    float const top = lerp(at(cw(c0), rw(r0)), at(cw(c0 + 1), rw(r0)), fx);
    float const bottom = lerp(at(cw(c0), rw(r0 + 1)), at(cw(c0 + 1), rw(r0 + 1)), fx);
    return lerp(top, bottom, fy);
}

float Heightmap::sampleClamped(int column, int row) const
{
    float const w = float(heights.width);
    float const h = float(heights.height);
    float const u = float(column) / w;
    float const v = float(row) / h;
    float const x = w * u;
    float const y = h * v;
    float const c0f = std::floor(x);
    float const r0f = std::floor(y);
    int const c0 = int(c0f);
    int const r0 = int(r0f);
    float const fx = x - c0f;
    float const fy = y - r0f;
    float const top = lerp(atClamped(c0, r0), atClamped(c0 + 1, r0), fx);
    float const bottom = lerp(atClamped(c0, r0 + 1), atClamped(c0 + 1, r0 + 1), fx);
    return lerp(top, bottom, fy);
}

} // namespace hv::didod
