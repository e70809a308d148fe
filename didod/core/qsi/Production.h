#pragma once
// The tiles of the production pictures of the legacy render image (QsiOld::generateProduction):
// inner areas of at most 960 x 540 pixels, extended by 32 pixels on every side that borders
// another tile, so that a tile with margins fits the 2048 x 1208 cells of the work images.
#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod {

constexpr uint32_t kProductionTileWidth = 960, kProductionTileHeight = 540, kProductionTileMargin = 32;
constexpr uint32_t kWorkImageWidth = 2048, kWorkImageHeight = 1208;

struct ProductionTiling {
    uint32_t tilesX = 0, tilesY = 0; // tile columns and rows
    uint32_t tileW = 0, tileH = 0;   // inner size of every tile but the last of a row or column
};

// Half-open pixel ranges of one tile: the inner area and the area with margins (its origin is the
// tile origin).
struct ProductionTile {
    uint2 innerStart, innerEnd;
    uint2 start, end;
};

ProductionTiling productionTiling(uint2 resolution);
ProductionTile productionTile(uint2 resolution, ProductionTiling const& tiling, uint32_t i, uint32_t j);

} // namespace hv::didod
