// Film grain in table and grain mode, tiles run on threads of their own.
#include "didod/core/qsi/GrainFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/pool/RunOnThreads.h"
#include "didod/core/qsi/ImageNoise.h"

namespace hv::didod {

namespace {

// Row share of thread i of count over rows [first, last] (inclusive); false when it has none.
bool threadRows(unsigned first, unsigned last, unsigned count, unsigned i, unsigned& a, unsigned& b)
{
    unsigned const rows = last - first + 1;
    unsigned const share = rows / count;
    a = first + i * share;
    b = i + 1 == count ? last : first + (i + 1) * share - 1;
    if (i + 1 != count && share == 0) return false;
    return true;
}

// Thread i's seed: the (i + 1)-th output of the generator of sequence seed.
std::vector<unsigned> threadSeeds(unsigned seed, unsigned count)
{
    Rng rng = Rng::seeded(seed, 1);
    std::vector<unsigned> seeds(count);
    for (unsigned& s : seeds) s = rng.next();
    return seeds;
}

inline int clampIndex(float v, int hi)
{
    float const f = std::floor(v);
    if (!(f > 0.0f)) return 0;
    if (f >= float(hi)) return hi;
    return int(f);
}

// Sets the cells of the disc (centre row yc, column xc, radius r, all in cells) in a w x h byte grid;
// answers the number of cells that were free before.
template <bool Atomic>
uint32_t drawDisc(uint8_t* grid, uint32_t w, uint32_t h, float yc, float xc, float r)
{
    int const r0 = clampIndex(yc - r, int(h) - 1), r1 = clampIndex(yc + r, int(h) - 1);
    int const c0 = clampIndex(xc - r, int(w) - 1), c1 = clampIndex(xc + r, int(w) - 1);
    float const r2 = r * r;
    uint32_t set = 0;
    for (int row = r0; row <= r1; ++row) {
        float const dy = float(row) + 0.5f - yc;
        for (int col = c0; col <= c1; ++col) {
            float const dx = float(col) + 0.5f - xc;
            if (!(r2 > dx * dx + dy * dy)) continue;
            uint8_t* cell = grid + uint64_t(row) * w + uint32_t(col);
            if constexpr (Atomic) {
                __atomic_store_n(cell, uint8_t(1), __ATOMIC_RELAXED);
            } else {
                set += *cell == 0;
                *cell = 1;
            }
        }
    }
    return set;
}

} // namespace

uint32_t GrainFilter::drawCount(Rng& rng, float lambda)
{
    if (lambda >= 60.0f) {
        float const g = rng.gaussian(lambda, std::sqrt(lambda));
        return g > 0.0f ? uint32_t(g) : 0u;
    }
    // Knuth's method; a rate at or below 0 (or not a number) ends after one draw with 0.
    double const limit = std::exp(-double(lambda));
    double p = 1.0;
    uint32_t count = 0;
    for (;;) {
        p *= double(rng.uniform());
        if (!(p > limit)) return count;
        ++count;
    }
}

float GrainFilter::pixelRate(float v) const
{
    float const k = 0.31830987f / (radiusMean * radiusMean + radiusDeviation * radiusDeviation);
    return -(k * std::log(1.0f - std::min(v, 0.9999f)));
}

float GrainFilter::drawRadius(Rng& rng) const
{
    return std::min(std::exp(logMean + logDeviation * rng.gaussian(0.0f, 1.0f)), maxRadius);
}

float GrainFilter::largestRadius(Rng& rng, unsigned count) const
{
    float largest = 0.0f;
    for (unsigned i = 0; i < count; ++i) largest = std::max(largest, drawRadius(rng));
    return largest;
}

void GrainFilter::buildTable(Rng& rng, float radius)
{
    std::unique_ptr<uint8_t[]> grid(new (std::nothrow) uint8_t[256 * 256]());
    float const r = 256.0f * radius;
    uint32_t covered = 0;
    for (uint64_t i = 0; i < coverageTable.size; ++i) {
        float const u1 = rng.uniform();
        float const u2 = rng.uniform();
        if (!grid) {
            coverageTable[i] = 0.0f;
            continue;
        }
        covered += drawDisc<false>(grid.get(), 256, 256, 256.0f * u1, 256.0f * u2, r);
        coverageTable[i] = float(covered) * 1.5140275e-5f;
    }
}

void GrainFilter::apply(Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed,
    unsigned threadCount, float3 const& settings)
{
    if (source.empty() || picture.empty() || !(picture.dims() == source.dims())) return;
    if (threadCount == 0) threadCount = 1;
    radiusMean = settings.x;
    radiusDeviation = settings.x * settings.y;
    chromaticity = settings.z;
    uint64_t const pixels = source.elementCount();
    if (!(settings.x >= 0.005f)) {
        if (picture.data != source.data) std::memcpy(picture.data, source.data, pixels * sizeof(float3));
        return;
    }
    float const mu = radiusMean, sigma = radiusDeviation;
    float const ratio = sigma / mu;
    logDeviation = std::sqrt(std::log(1.0f + ratio * ratio));
    logMean = std::log(mu * mu / std::sqrt(mu * mu + sigma * sigma));
    maxRadius = std::exp(logMean + 3.090232f * logDeviation);
    Rng radiusRng = Rng::seeded(uint32_t(19u * seed + 3u), 1);
    useTable = largestRadius(radiusRng, 5000) < minRadius;

    Rng tileRng = Rng::seeded(seed, 1);
    if (useTable) {
        Rng tableRng = tileRng;
        float const lambdaMax = 2.9316895f / (mu * mu);
        maxGrainCount = 0;
        for (int i = 0; i < 5000; ++i)
            maxGrainCount = std::max(maxGrainCount, drawCount(tableRng, lambdaMax));
        if (!coverageTable.allocate(std::max<uint32_t>(maxGrainCount, 1))) return;
        buildTable(tableRng, mu);
    }

    uint32_t const w = source.width, h = source.height;
    uint32_t const edge = uint32_t(
        std::floor(std::sqrt(double(memoryBudget * (1u << 20) / (cellsPerPixel * cellsPerPixel)))));
    auto ranges = [edge](uint32_t n, Vector<uint2>& out) {
        uint32_t const count = std::max(1u, n / std::max(edge, 1u));
        float const step = float(n / count);
        out.allocate(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t const a = uint32_t(float(i) * step);
            uint32_t const b = i + 1 == count ? n - 1 : uint32_t(float(i + 1) * step) - 1;
            out[i] = {a, b};
        }
    };
    Vector<uint2> columns, rows;
    ranges(w, columns);
    ranges(h, rows);

    ImageFloat in, out;
    in.allocate(source.dims());
    out.allocate(source.dims());
    if (in.isEmpty() || out.isEmpty() || columns.empty() || rows.empty()) return;
    float const* src = &source.data[0].x;
    float* dst = &picture.data[0].x;
    for (int c = 0; c < 3; ++c) {
        for (uint64_t i = 0; i < pixels; ++i) in.data[i] = src[3 * i + c];
        filterTiles(out, tileRng, in, columns, rows, threadCount);
        for (uint64_t i = 0; i < pixels; ++i) dst[3 * i + c] = out.data[i];
    }
    for (uint64_t i = 0; i < pixels; ++i) picture[i] = blendChromaticity(picture[i], source[i], chromaticity);
    matchLuminance(picture, source);
}

void GrainFilter::filterTiles(ImageFloat& out, Rng& tileRng, ImageFloat const& in,
    Vector<uint2> const& columns, Vector<uint2> const& rows, unsigned threadCount)
{
    for (uint2 const& r : rows)
        for (uint2 const& c : columns) {
            unsigned const seed = tileRng.next();
            filter(out, in, {c.x, r.x}, {c.y, r.y}, seed, threadCount);
        }
}

void GrainFilter::filter(
    ImageFloat& out, ImageFloat const& in, uint2 first, uint2 last, unsigned seed, unsigned threadCount)
{
    if (useTable)
        filterWithTable(out, in, first, last, seed, threadCount);
    else
        filterWithGrains(out, in, first, last, seed, threadCount);
}

void GrainFilter::filterWithTable(
    ImageFloat& out, ImageFloat const& in, uint2 first, uint2 last, unsigned seed, unsigned threadCount)
{
    if (threadCount == 0) threadCount = 1;
    std::vector<unsigned> const seeds = threadSeeds(seed, threadCount);
    unsigned const width = last.x - first.x + 1;
    runOnThreads(threadCount, [&](unsigned i) {
        unsigned a, b;
        if (threadRows(first.y, last.y, threadCount, i, a, b))
            tableRows(out, in, first, width, a, b, seeds[i]);
    });
}

void GrainFilter::filterWithGrains(
    ImageFloat& out, ImageFloat const& in, uint2 first, uint2 last, unsigned seed, unsigned threadCount)
{
    if (threadCount == 0) threadCount = 1;
    std::vector<unsigned> const seeds = threadSeeds(seed, threadCount);
    unsigned const width = last.x - first.x + 1;
    unsigned const height = last.y - first.y + 1;
    // A grid of more than 2^32 - 1 cells, or one without memory, stays empty: the tile is left.
    Grid grid;
    grid.allocate({cellsPerPixel * width, cellsPerPixel * height});
    if (grid.empty()) return;
    grid.fill(0);
    runOnThreads(threadCount, [&](unsigned i) {
        unsigned a, b;
        if (threadRows(first.y, last.y, threadCount, i, a, b))
            grainRows(grid, in, first, width, a, b, seeds[i]);
    });
    runOnThreads(threadCount, [&](unsigned i) {
        unsigned a, b;
        if (threadRows(first.y, last.y, threadCount, i, a, b)) downsampleRows(grid, out, first, width, a, b);
    });
}

void GrainFilter::tableRows(ImageFloat& out, ImageFloat const& in, uint2 first, unsigned width,
    unsigned firstRow, unsigned lastRow, unsigned seed) const
{
    uint32_t const size = uint32_t(coverageTable.size);
    if (size == 0) return;
    float const denominator = float(std::max(maxGrainCount, 1u));
    for (unsigned y = firstRow; y <= lastRow; ++y)
        for (unsigned x = first.x; x < first.x + width; ++x) {
            uint64_t const index = uint64_t(y) * in.width + x;
            Rng rng = Rng::seeded(index + (uint64_t(seed) << 26), 0);
            uint32_t const count = drawCount(rng, pixelRate(in.data[index]));
            uint32_t const entry = std::min(uint32_t((float(count) / denominator) * float(size)), size - 1);
            out.data[index] = std::min(coverageTable[entry], 1.0f);
        }
}

void GrainFilter::grainRows(Grid& grid, ImageFloat const& in, uint2 first, unsigned width, unsigned firstRow,
    unsigned lastRow, unsigned seed) const
{
    float const n = float(cellsPerPixel);
    for (unsigned y = firstRow; y <= lastRow; ++y)
        for (unsigned x = first.x; x < first.x + width; ++x) {
            uint64_t const index = uint64_t(y) * in.width + x;
            Rng rng = Rng::seeded(index + (uint64_t(seed) << 26), 0);
            uint32_t const count = drawCount(rng, pixelRate(in.data[index]));
            for (uint32_t g = 0; g < count; ++g) {
                float const u1 = rng.uniform();
                float const u2 = rng.uniform();
                float const r = std::max(drawRadius(rng), minRadius);
                drawDisc<true>(grid.data, grid.width, grid.height, n * (float(y - first.y) + u1),
                    n * (float(x - first.x) + u2), n * r);
            }
        }
}

void GrainFilter::downsampleRows(
    Grid const& grid, ImageFloat& out, uint2 first, unsigned width, unsigned firstRow, unsigned lastRow) const
{
    uint32_t const n = cellsPerPixel;
    float const scale = 1.0f / float((n + 1) * (n + 1));
    for (unsigned y = firstRow; y <= lastRow; ++y)
        for (unsigned x = first.x; x < first.x + width; ++x) {
            uint32_t sum = 0;
            for (uint32_t j = 0; j < n; ++j) {
                uint8_t const* row
                    = grid.data + uint64_t((y - first.y) * n + j) * grid.width + (x - first.x) * n;
                for (uint32_t i = 0; i < n; ++i) sum += row[i];
            }
            out.data[uint64_t(y) * out.width + x] = float(sum) * scale;
        }
}

void GrainFilter::matchLuminance(Vector2d<float3, true>& picture, Vector2d<float3, true> const& source) const
{
    if (picture.empty() || source.empty()) return;
    float sourceSum = 0.0f, pictureSum = 0.0f;
    for (uint64_t i = 0; i < source.elementCount(); ++i) sourceSum += xyzToXyy(linearSrgbToXyz(source[i])).z;
    for (uint64_t i = 0; i < picture.elementCount(); ++i)
        pictureSum += xyzToXyy(linearSrgbToXyz(picture[i])).z;
    float const mean = pictureSum / float(picture.elementCount());
    if (!(mean > 0.0f)) return;
    float const ratio = sourceSum / (mean * float(source.elementCount()));
    for (uint64_t i = 0; i < picture.elementCount(); ++i) {
        float3 xyy = xyzToXyy(linearSrgbToXyz(picture[i]));
        xyy.z *= ratio;
        picture[i] = xyzToLinearSrgb(xyyToXyz(xyy));
    }
}

} // namespace hv::didod
