#pragma once
// Film grain: every colour channel is a layer of disc grains with log-normal radii; a pixel of value
// v receives a Poisson number of grains whose expected coverage is v, and its new value is the
// covered fraction of its area. Small grains use a coverage table by grain count (table mode);
// larger ones are drawn into a fine grid of cells averaged back to pixels (grain mode). The channels
// are blended with a monochrome form by the chromaticity, and the mean luminance is brought back to
// the source's. For given source, seed, thread count and settings the result is fully determined.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/numerics/Gaussian2d.h"

namespace hv::didod {

class GrainFilter {
public:
    // A tile's byte grid: 0 free, 1 covered.
    using Grid = Vector2d<uint8_t, true>;

    float chromaticity = 0.0f;
    uint32_t memoryBudget = 1024; // MiB for one tile's grid
    uint32_t cellsPerPixel = 32;
    float radiusMean = 0.025f;
    float radiusDeviation = 0.0f;
    float minRadius = 0.03f;
    Vector<float> coverageTable;
    float maxRadius = 0.0f;
    float logMean = 0.0f;
    float logDeviation = 0.0f;
    uint32_t maxGrainCount = 0;
    bool useTable = true;

    // settings: mean radius in pixels, relative deviation, chromaticity. A thread count of 0 is 1.
    // Source and picture have the same size (anything else does nothing).
    void apply(Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed,
        unsigned threadCount, float3 const& settings);

    void filterTiles(ImageFloat& out, Rng& tileRng, ImageFloat const& in, Vector<uint2> const& columns,
        Vector<uint2> const& rows, unsigned threadCount);
    void filter(
        ImageFloat& out, ImageFloat const& in, uint2 first, uint2 last, unsigned seed, unsigned threadCount);
    void filterWithTable(
        ImageFloat& out, ImageFloat const& in, uint2 first, uint2 last, unsigned seed, unsigned threadCount);
    void filterWithGrains(
        ImageFloat& out, ImageFloat const& in, uint2 first, uint2 last, unsigned seed, unsigned threadCount);
    void tableRows(ImageFloat& out, ImageFloat const& in, uint2 first, unsigned width, unsigned firstRow,
        unsigned lastRow, unsigned seed) const;
    void grainRows(Grid& grid, ImageFloat const& in, uint2 first, unsigned width, unsigned firstRow,
        unsigned lastRow, unsigned seed) const;
    void downsampleRows(Grid const& grid, ImageFloat& out, uint2 first, unsigned width, unsigned firstRow,
        unsigned lastRow) const;
    // Entry i: the covered fraction of a 256 x 256 grid after i + 1 random discs of the radius
    // (cells counted as they are set, divided by 257^2); zeros without memory for the grid.
    void buildTable(Rng& rng, float radius);
    void matchLuminance(Vector2d<float3, true>& picture, Vector2d<float3, true> const& source) const;
    float largestRadius(Rng& rng, unsigned count) const;

    // The grain count for rate lambda (Knuth below 60, a truncated normal above).
    static uint32_t drawCount(Rng& rng, float lambda);
    // The rate that gives a pixel of value v the expected coverage v.
    float pixelRate(float v) const;

private:
    float drawRadius(Rng& rng) const;
};

} // namespace hv::didod
