#pragma once
// Grid of heights behind grid surfaces and meshes built from grid-surface nodes.
//
// Heights are stored row after row: the height of column c of row r is at index c + r x width.
// Filling the map (from an image, by synthesis) and the height-map tools live with the image code;
// this file holds the record and its look-ups.

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

class Heightmap {
public:
    Heightmap() = default;

    uint32_t width() const { return heights.width; }
    uint32_t height() const { return heights.height; }

    // Height at (column, row); no bounds check.
    float at(uint32_t column, uint32_t row) const
    {
        return heights.data[uint64_t(row) * heights.width + column];
    }
    // Height with the column clamped to 0 ... width - 1 and the row to 0 ... height - 1.
    float atClamped(int column, int row) const;
    // Bilinear sample at (u, v), the map spanning [0, 1) in each direction, indices wrapped.
    float sampleWrapped(float u, float v) const;
    // Bilinear sample at (column, row), indices clamped to the grid.
    float sampleClamped(int column, int row) const;

    Vector2d<float, true> heights;
    // A second grid; empty after construction.
    Vector2d<float, true> extra;
    // Extent of the map.
    float2 size {100.0f, 100.0f};
    // True when the heights were synthesised rather than read.
    bool generated = false;
};

} // namespace hv::didod
