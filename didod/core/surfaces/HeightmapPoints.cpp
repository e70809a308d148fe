#include "didod/core/surfaces/HeightmapPoints.h"

#include <cmath>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/surfaces/Heightmap.h"

namespace hv::didod {

namespace {

template <class T>
bool create(Vector<T, true>& v, uint64_t n, char const* name)
{
    if (v.allocate(n)) return true;
    logErrorDev("%s.create(%llu) failed", name, (unsigned long long)n);
    return false;
}

} // namespace

void buildHeightmapPoints(Vector<float3, true>& points, Vector<float3, true>& normals,
    Vector<float4, true>& tangents, Vector<float2, true>& uvs, Vector<uint3, true>& triangles,
    Heightmap const& map, bool sampled)
{
    uint32_t const W = map.width(), H = map.height();
    auto emptyAll = [&] {
        points.release();
        normals.release();
        tangents.release();
        uvs.release();
        triangles.release();
    };
    if (W < 2 || H < 2 || !map.heights.data) {
        emptyAll();
        return;
    }
    uint64_t const n = uint64_t(W) * H;
    uint64_t const nt = 2 * uint64_t(W - 1) * (H - 1);
    if (!create(points, n, "points") || !create(uvs, n, "uvs") || !create(normals, n, "normals")
        || !create(tangents, n, "tangents") || !create(triangles, nt, "triangles")) {
        emptyAll();
        return;
    }
    float const w = 1.0f / float(W - 1);
    float const p = 1.0f / float(H - 1);
    auto height = [&](uint32_t c, uint32_t r) {
        return sampled ? map.sampleWrapped(float(c) / float(W), float(r) / float(H)) : map.at(c, r);
    };
    auto around = [&](int c, int r) { return sampled ? map.sampleClamped(c, r) : map.atClamped(c, r); };

    for (uint32_t r = 0; r < H; ++r)
        for (uint32_t c = 0; c < W; ++c) {
            uint64_t const i = c + uint64_t(r) * W;
            points[i] = {float(c) * w - 0.5f, 0.5f - float(r) * p, height(c, r)};
            uvs[i] = {float(c) * w, 1.0f - float(r) * p};
        }
    float const halfW = float(W - 1) / 2.0f, halfH = float(H - 1) / 2.0f;
    for (uint32_t r = 0; r < H; ++r)
        for (uint32_t c = 0; c < W; ++c) {
            int const ci = int(c), ri = int(r);
            float const a = (around(ci - 1, ri) - around(ci + 1, ri)) * halfW;
            float const b = (around(ci, ri - 1) - around(ci, ri + 1)) * halfH;
            float const len = std::sqrt(1.0f + a * a + b * b);
            normals[c + uint64_t(r) * W] = {a / len, -b / len, 1.0f / len};
        }
    // Forward difference along the row; the last column takes the backward one.
    float const scale = float(W - 1);
    for (uint32_t r = 0; r < H; ++r)
        for (uint32_t c = 0; c < W; ++c) {
            uint64_t const i = c + uint64_t(r) * W;
            uint64_t const a = c + 1 < W ? i : i - 1;
            float3 const d = (points[a + 1] - points[a]) * scale;
            tangents[i] = {d.x, d.y, d.z, 0.0f};
        }
    for (uint32_t r = 0; r + 1 < H; ++r)
        for (uint32_t c = 0; c + 1 < W; ++c) {
            uint64_t const q = c + uint64_t(r) * (W - 1);
            uint32_t const i = c + r * W, j = i + W;
            triangles[2 * q] = {i, i + 1, j};
            triangles[2 * q + 1] = {i + 1, j + 1, j};
        }
}

} // namespace hv::didod
