// Guided line filter over 3 x 3 blocks.
#include "didod/core/qsi/LineFilter.h"

#include <cmath>

#include <immintrin.h>

#include "didod/core/pool/ThreadPool.h"
#include "didod/core/qsi/ThreadOld.h"
#include "didod/core/simd/Simd.h"

namespace hv::didod {

namespace {

constexpr float kTolerance = LineFilterConstants::kTolerance;
constexpr float kExpScale = LineFilterConstants::kExpScale;
constexpr float kRegulariser = LineFilterConstants::kRegulariser;
constexpr float kSpread = LineFilterConstants::kSpread;
constexpr float kFallbackAxis = LineFilterConstants::kFallbackAxis;

// The kernels are inlined into each caller. Every fused step is std::fma, which the AVX2 form of a
// row (LineFilterAvx2.cpp) fuses in the same places, so that both forms give the same bits.
#define HV_KERNEL inline __attribute__((always_inline))

HV_KERNEL float dotFma(float3 a, float3 b) { return std::fma(a.x, b.x, std::fma(a.y, b.y, a.z * b.z)); }
HV_KERNEL float3 scaled(float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// 1 / sqrt(n): the processor's estimate refined by one Newton step.
HV_KERNEL float reciprocalLength(float n)
{
    float const r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(n)));
    return r * (3.0f - n * r * r) * 0.5f;
}

HV_KERNEL void readBlock(Vector2d<float3, true> const& image, uint32_t x, uint32_t y, float3 (&block)[9])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) block[3 * r + c] = image(x - 1 + uint32_t(c), y - 1 + uint32_t(r));
}

HV_KERNEL void dominantDirectionKernel(float3& dir, float3 const (&centred)[9], int steps)
{
    for (int step = 0; step < steps; ++step) {
        float3 u {kRegulariser, kRegulariser, kRegulariser};
        float3 sum {0, 0, 0};
        for (float3 const& c : centred) {
            float const s = dotFma(dir, c);
            sum = {std::fma(s, c.x, sum.x), std::fma(s, c.y, sum.y), std::fma(s, c.z, sum.z)};
        }
        u = u + sum;
        dir = scaled(u, reciprocalLength(dotFma(u, u)));
    }
}

HV_KERNEL bool findAxisExtremaKernel(
    float3 const (&block)[9], float3 const& axis, float tolerance, float spread, int& lowest, int& highest)
{
    lowest = highest = 4;
    float low = 1.0f, high = -1.0f;
    float const limit = 3.0f * tolerance;
    for (int k = 0; k < 9; ++k) {
        if (k == 4) continue;
        float3 const d = block[k] - block[4];
        float const p = dotFma(axis, d);
        float3 const e = d - scaled(axis, p);
        if (!(dotFma(e, e) < limit)) continue;
        if (p < low) {
            low = p;
            lowest = k;
        }
        if (p > high) {
            high = p;
            highest = k;
        }
    }
    if (lowest == 4 || highest == 4) return false;
    return low <= 0.0f && high >= 0.0f && std::fabs(low - high) > spread;
}

HV_KERNEL float edgeEnergyKernel(float3 const (&a)[9])
{
    float energy = 0.0f;
    for (int ch = 0; ch < 3; ++ch) {
        auto v = [&](int k) { return (&a[k].x)[ch]; };
        float col[3], row[3];
        for (int j = 0; j < 3; ++j) {
            col[j] = v(j) + 2.0f * v(3 + j) + v(6 + j);
            row[j] = v(3 * j) + 2.0f * v(3 * j + 1) + v(3 * j + 2);
        }
        float const gx = (std::fabs(col[0] - col[1]) + std::fabs(col[1] - col[2])) * 0.25f;
        float const gy = (std::fabs(row[0] - row[1]) + std::fabs(row[1] - row[2])) * 0.25f;
        energy += gx * gx + gy * gy;
    }
    return energy;
}

HV_KERNEL float3 pixelKernel(
    Vector2d<float3, true> const& guide, Vector2d<float3, true> const& source, uint32_t x, uint32_t y)
{
    uint32_t const w = guide.width, h = guide.height;
    if (x == 0 || y == 0 || x + 1 >= w || y + 1 >= h) return source(x, y);
    float3 a[9], b[9];
    readBlock(guide, x, y, a);
    readBlock(source, x, y, b);
    float3 m {0, 0, 0};
    for (float3 const& v : a) m = m + v;
    m = scaled(m, 0.11111111f);
    float3 centred[9];
    for (int k = 0; k < 9; ++k) centred[k] = a[k] - m;
    double const length = double(std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z));
    float3 dir {kFallbackAxis, kFallbackAxis, kFallbackAxis};
    if (length > 1e-16) {
        float const inverse = float(1.0 / length);
        dir = {m.x * inverse + kRegulariser, m.y * inverse + kRegulariser, m.z * inverse + kRegulariser};
    }
    dominantDirectionKernel(dir, centred, 3);
    int lo = 4, hi = 4;
    float t = 0.0f, w1 = 0.0f;
    if (findAxisExtremaKernel(a, dir, kTolerance, kSpread, lo, hi)) {
        float3 const d = a[hi] - a[lo];
        float3 const rel = a[4] - a[lo];
        t = dotFma(rel, d) / dotFma(d, d);
        float3 const r = rel - scaled(d, t);
        w1 = std::exp(dotFma(r, r) * kExpScale);
    }
    float const energy = edgeEnergyKernel(a) * edgeEnergyKernel(b);
    float const w2 = std::exp(energy * energy * kExpScale);
    float const alpha = w1 * (1.0f - w2);
    float3 const line {std::fma(t, b[hi].x - b[lo].x, b[lo].x), std::fma(t, b[hi].y - b[lo].y, b[lo].y),
        std::fma(t, b[hi].z - b[lo].z, b[lo].z)};
    float3 const out {std::fma(alpha, line.x - b[4].x, b[4].x), std::fma(alpha, line.y - b[4].y, b[4].y),
        std::fma(alpha, line.z - b[4].z, b[4].z)};
    // A guide of highlights far above white overflows the block's products: the pixel keeps its value.
    return std::isfinite(out.x + out.y + out.z) ? out : b[4];
}

#undef HV_KERNEL

} // namespace

void lineFilterRowScalar(Vector2d<float3, true>& output, Vector2d<float3, true> const& guide,
    Vector2d<float3, true> const& source, uint32_t y, uint32_t x0, uint32_t x1)
{
    for (uint32_t x = x0; x < x1; ++x) output(x, y) = pixelKernel(guide, source, x, y);
}

namespace {

using RowFilter = void (*)(Vector2d<float3, true>&, Vector2d<float3, true> const&,
    Vector2d<float3, true> const&, uint32_t, uint32_t, uint32_t);

RowFilter rowFilter()
{
    static RowFilter const chosen = simd::choose<RowFilter>(&lineFilterRowScalar, &lineFilterRowAvx2);
    return chosen;
}

} // namespace

void dominantDirection(float3& dir, float3 const (&centred)[9], int steps)
{
    dominantDirectionKernel(dir, centred, steps);
}

bool findAxisExtremaInBlock(
    float3 const (&block)[9], float3 const& axis, float tolerance, float spread, int& lowest, int& highest)
{
    return findAxisExtremaKernel(block, axis, tolerance, spread, lowest, highest);
}

float edgeEnergy3x3(float3 const (&block)[9]) { return edgeEnergyKernel(block); }

float3 lineFilterPixel(
    Vector2d<float3, true> const& guide, Vector2d<float3, true> const& source, uint32_t x, uint32_t y)
{
    return pixelKernel(guide, source, x, y);
}

void lineFilterRegion(ThreadRegion& worker, Vector2d<float3, true>& output,
    Vector2d<float3, true> const& guide, Vector2d<float3, true> const& source)
{
    do {
        output(worker.x, worker.y) = lineFilterPixel(guide, source, worker.x, worker.y);
    } while (worker.advance() || worker.stealWork());
}

void lineFilterRegionOld(ThreadImageRegionOld& region, Vector2d<float3, true>& output,
    Vector2d<float3, true> const& guide, Vector2d<float3, true> const& source)
{
    RowFilter const filter = rowFilter();
    while (region.y < region.y1) {
        region.splitRows();
        filter(output, guide, source, region.y, region.x, region.x1);
        region.x = 0;
        ++region.y;
    }
}

} // namespace hv::didod
