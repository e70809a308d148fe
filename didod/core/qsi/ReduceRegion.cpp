// The reducing pass of the production pictures: four rows of cells of the colour work image, each
// cell clamped to at most 1, reduced to one row of the picture with firefly damping.
#include <algorithm>
#include <memory>

#include "didod/core/qsi/CellKernel.h"
#include "didod/core/qsi/QsiOld.h"

namespace hv::didod {

bool QsiOld::reduceRegion(float const (&filter)[16], uint2 origin, uint2 start, uint2 end)
{
    const uint32_t w = resolution.x, h = resolution.y;
    if (end.x <= start.x || end.y <= start.y || end.x > w || end.y > h || start.x < origin.x
        || start.y < origin.y || picture.width != w || picture.height != h)
        return true;
    const uint32_t n = end.x - start.x;
    const uint32_t entries = 2 * n + 2;
    std::unique_ptr<float3[]> const storage = allocateCellRows(entries);
    if (!storage) return false;
    float3* buffers[4];
    for (int r = 0; r < 4; ++r) buffers[r] = storage.get() + size_t(r) * entries;
    Vector2d<float3, true> const& tile = workImages[2];
    const auto clamp = [](float3 v) {
        return float3 {std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)};
    };
    // Cells are read inside the work image only: a region at the very edge of its tile (which the
    // tiling never gives away from the image's edges) repeats the tile's edge.
    const auto at = [&](int64_t u, int64_t v) {
        return clamp(tile(uint32_t(std::clamp<int64_t>(u, 0, int64_t(tile.width) - 1)),
            uint32_t(std::clamp<int64_t>(v, 0, int64_t(tile.height) - 1))));
    };
    // Entries 1 to 2n from cell columns 2 x0 to 2 x1 - 1 of the cell row; the two outer entries
    // from the neighbouring cells, repeated at the image's left and right edges.
    const auto fill = [&](float3* row, uint32_t cellRow) {
        const int64_t v = int64_t(cellRow) - 2 * int64_t(origin.y);
        const int64_t first = 2 * int64_t(start.x - origin.x);
        for (uint32_t k = 0; k < 2 * n; ++k) row[k + 1] = at(first + k, v);
        row[0] = start.x == origin.x ? row[1] : at(first - 1, v);
        row[2 * n + 1] = end.x == w ? row[2 * n] : at(first + 2 * n, v);
    };
    const auto below = [&](uint32_t y) { return y + 1 == h ? 2 * y + 1 : 2 * y + 2; };
    fill(buffers[0], start.y == 0 ? 0 : 2 * start.y - 1);
    fill(buffers[1], 2 * start.y);
    fill(buffers[2], 2 * start.y + 1);
    fill(buffers[3], below(start.y));
    for (uint32_t y = start.y;;) {
        float3 const* const rows[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
        reduceRow(&picture(start.x, y), rows, n, filter, true);
        if (++y >= end.y) break;
        std::swap(buffers[0], buffers[2]);
        std::swap(buffers[1], buffers[3]);
        fill(buffers[2], 2 * y + 1);
        fill(buffers[3], below(y));
    }
    return true;
}

} // namespace hv::didod
