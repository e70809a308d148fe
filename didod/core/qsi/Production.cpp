// Production pictures of the legacy render image: lens effects over the whole image, then tile by
// tile tone mapping at twice the resolution, clipped-highlight smoothing, denoising and reduction
// to the final picture, then the display picture.
#include "didod/core/qsi/Production.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/lens/DenoiserGlue.h"
#include "didod/core/lens/LensProgress.h"
#include "didod/core/pool/RunOnThreads.h"
#include "didod/core/qsi/LineFilter.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

constexpr char kTileNotDenoised[] = "Denoiser failed. A tile of the picture is made without denoising.";

uint32_t ceilDiv(uint32_t a, uint32_t b) { return uint32_t((uint64_t(a) + b - 1) / b); }

// Tiles along one axis: the inner range and the range with margins of tile i of n.
void tileAxis(uint32_t size, uint32_t n, uint32_t tile, uint32_t i, uint32_t& innerStart, uint32_t& innerEnd,
    uint32_t& start, uint32_t& end)
{
    innerStart = i * tile;
    innerEnd = i + 1 == n ? size : innerStart + tile;
    start = i == 0 ? 0 : innerStart - kProductionTileMargin;
    end = n == 1 ? tile : i + 1 == n ? size : innerStart + tile + kProductionTileMargin;
}

float3 clampedToOne(float3 v) { return {std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)}; }

float3 scaled(float3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// One batch of plain threads over rows [origin.y, origin.y + rows) of columns [origin.x,
// origin.x + cols): min(rows, processors) bands of whole rows, joined before return. False when
// the bands cannot be had (the picture then misses rows).
bool runBatch(uint2 origin, uint32_t cols, uint32_t rows, uint32_t processors,
    std::function<void(ThreadImageRegionOld&)> const& body)
{
    RegionWorkersOld pool;
    if (!pool.split(cols, rows, std::max(processors, 1u))) return false;
    for (ThreadImageRegionOld& b : pool.bands) {
        b.x0 += origin.x;
        b.x1 += origin.x;
        b.y0 += origin.y;
        b.y1 += origin.y;
        b.x = b.x0;
        b.y = b.y0;
    }
    runOnThreads(unsigned(pool.bands.size), [&](unsigned k) { body(pool.bands[k]); });
    return true;
}

// The lens images are there and of the size the camera's effects give them.
bool lensImagesFit(QsiOld const& q)
{
    const uint2 size
        = q.camera.diffractionEnabled() ? uint2 {2 * q.resolution.x, 2 * q.resolution.y} : q.resolution;
    for (ImageFloat const& img : q.lensImages)
        if (img.isEmpty() || img.size() != size) return false;
    return true;
}

template <class T>
bool holds(Vector2d<T, true> const& image, uint64_t w, uint64_t h)
{
    return image.data && image.width >= w && image.height >= h;
}

// Denoises the tile of the given origin and size (pixels) in the colour work image, guided by the
// cells' mean albedo and normal; a failure is warned of and leaves the tile as it is.
void denoiseTile(QsiOld& q, bool useGpu, uint2 origin, uint2 size, Vector2d<float3, true>& albedo,
    Vector2d<float3, true>& normal)
{
    albedo.allocate({kWorkImageWidth, kWorkImageHeight});
    normal.allocate({kWorkImageWidth, kWorkImageHeight});
    if (albedo.empty() || normal.empty()) {
        logWarning(kTileNotDenoised);
        albedo.release();
        normal.release();
        return;
    }
    for (uint32_t v = 0; v < 2 * size.y; ++v)
        for (uint32_t u = 0; u < 2 * size.x; ++u) {
            const uint32_t cx = 2 * origin.x + u, cy = 2 * origin.y + v;
            // A sample adds its guides to the one cell it falls in, and counts itself in the cell's
            // fourth normal channel: the cell's own count divides its sums.
            const float4 nn = q.normalSum(cx, cy).toFloat4();
            const float n = nn.w;
            if (!(n > 0.0f)) {
                // No samples: nothing to divide; a white, unoriented guide.
                albedo(u, v) = {1.0f, 1.0f, 1.0f};
                normal(u, v) = {0.0f, 0.0f, 0.0f};
                continue;
            }
            const float inverse = 1.0f / n;
            const float3 a = scaled(q.albedoSum(cx, cy).toFloat3(), inverse);
            albedo(u, v)
                = {std::clamp(a.x, 0.0f, 1.0f), std::clamp(a.y, 0.0f, 1.0f), std::clamp(a.z, 0.0f, 1.0f)};
            normal(u, v) = {nn.x * inverse, nn.y * inverse, nn.z * inverse};
        }
    if (!denoiseWithAux(useGpu, q.workImages[2], albedo, normal, {2 * size.x, 2 * size.y}, false))
        logWarning(kTileNotDenoised);
    albedo.release();
    normal.release();
}

} // namespace

ProductionTiling productionTiling(uint2 resolution)
{
    ProductionTiling t;
    t.tilesX = resolution.x <= kProductionTileWidth ? 1 : ceilDiv(resolution.x, kProductionTileWidth);
    t.tilesY = resolution.y <= kProductionTileHeight ? 1 : ceilDiv(resolution.y, kProductionTileHeight);
    t.tileW = ceilDiv(resolution.x, t.tilesX);
    t.tileH = ceilDiv(resolution.y, t.tilesY);
    return t;
}

ProductionTile productionTile(uint2 resolution, ProductionTiling const& tiling, uint32_t i, uint32_t j)
{
    ProductionTile t;
    tileAxis(resolution.x, tiling.tilesX, tiling.tileW, i, t.innerStart.x, t.innerEnd.x, t.start.x, t.end.x);
    tileAxis(resolution.y, tiling.tilesY, tiling.tileH, j, t.innerStart.y, t.innerEnd.y, t.start.y, t.end.y);
    return t;
}

void QsiOld::fillLensImagesRegion(ThreadImageRegionOld const& region, float e)
{
    const uint32_t w = resolution.x;
    const bool diffraction = camera.diffractionEnabled();
    ImageFloat* const lens = lensImages;
    for (uint32_t y = region.y0; y < region.y1; ++y) {
        if (stopGivesUpPicture()) return;
        for (uint32_t x = region.x0; x < region.x1; ++x) {
            const float3 c = colourSum(x, y);
            const float s = c.x + c.y + c.z;
            const uint32_t n = sampleCounts.data[uint64_t(y) * w + x];
            const float cell[4] = {cellSum(2 * x, 2 * y), cellSum(2 * x + 1, 2 * y),
                cellSum(2 * x, 2 * y + 1), cellSum(2 * x + 1, 2 * y + 1)};
            // A pixel without samples has no light (and no sample count to divide by).
            const bool dark = !(s >= 1e-16f) || n == 0;
            const float k = dark ? 0.0f : 4.0f * e / (float(n) * s);
            if (diffraction) {
                for (uint32_t d = 0; d < 4; ++d) {
                    const uint32_t cx = 2 * x + (d & 1), cy = 2 * y + (d >> 1);
                    const float3 v = dark ? float3 {0, 0, 0} : scaled(c, k * cell[d]);
                    lens[0].at(cx, cy) = v.x;
                    lens[1].at(cx, cy) = v.y;
                    lens[2].at(cx, cy) = v.z;
                }
            } else {
                const float u = k * (cell[0] + cell[1] + cell[2] + cell[3]) / 4.0f;
                const float3 v = dark ? float3 {0, 0, 0} : scaled(c, u);
                lens[0].at(x, y) = v.x;
                lens[1].at(x, y) = v.y;
                lens[2].at(x, y) = v.z;
            }
        }
    }
}

void QsiOld::tonemapRegion(ThreadImageRegionOld const& region, Tonemapping const& tonemapper, float e,
    uint2 origin, EnumTonemappingMode mode)
{
    const uint32_t w = resolution.x;
    const bool split = mode == TonemapSplit;
    const bool lensOn = split && lensImagesFit(*this);
    const bool lensDiffraction = lensOn && camera.diffractionEnabled();
    const bool lensBloom = lensOn && !camera.diffractionEnabled();
    Vector2d<float3, true>& highlight = workImages[0];
    Vector2d<float3, true>& clamped = workImages[1];
    Vector2d<float3, true>& colour = workImages[2];
    for (uint32_t y = region.y0; y < region.y1; ++y) {
        if (stopGivesUpPicture()) return;
        for (uint32_t x = region.x0; x < region.x1; ++x) {
            const uint32_t n = sampleCounts.data[uint64_t(y) * w + x];
            const float3 c = colourSum(x, y);
            const float s = c.x + c.y + c.z;
            const uint32_t tx = 2 * (x - origin.x), ty = 2 * (y - origin.y);
            if (n == 0 || s < 1e-16f) {
                for (uint32_t d = 0; d < 4; ++d) {
                    const uint32_t u = tx + (d & 1), v = ty + (d >> 1);
                    if (split) {
                        highlight(u, v) = {0, 0, 0};
                        clamped(u, v) = {0, 0, 0};
                    } else {
                        colour(u, v) = {0, 0, 0};
                    }
                }
                continue;
            }
            const float k = 4.0f * e / (float(n) * s);
            const float cell[4] = {cellSum(2 * x, 2 * y), cellSum(2 * x + 1, 2 * y),
                cellSum(2 * x, 2 * y + 1), cellSum(2 * x + 1, 2 * y + 1)};
            float3 offset {0, 0, 0};
            if (lensBloom) {
                const float base = k * (cell[0] + cell[1] + cell[2] + cell[3]) / 4.0f;
                offset = {lensImages[0].at(x, y) - base * c.x, lensImages[1].at(x, y) - base * c.y,
                    lensImages[2].at(x, y) - base * c.z};
            }
            for (uint32_t d = 0; d < 4; ++d) {
                const uint32_t dx = d & 1, dy = d >> 1;
                float3 xyz = scaled(c, k * cell[d]);
                if (lensBloom) {
                    xyz = xyz + offset;
                } else if (lensDiffraction) {
                    const uint32_t cx = 2 * x + dx, cy = 2 * y + dy;
                    xyz = {lensImages[0].at(cx, cy), lensImages[1].at(cx, cy), lensImages[2].at(cx, cy)};
                }
                float3 rgb = xyzToLinearSrgb(tonemapper.apply(xyz));
                rgb = {rgb.x < 0.0f ? 0.0f : rgb.x, rgb.y < 0.0f ? 0.0f : rgb.y, rgb.z < 0.0f ? 0.0f : rgb.z};
                const uint32_t u = tx + dx, v = ty + dy;
                switch (mode) {
                case TonemapDirect:
                    colour(u, v) = rgb;
                    break;
                case TonemapClamped:
                    colour(u, v) = clampedToOne(rgb);
                    break;
                case TonemapSplit:
                    highlight(u, v) = rgb;
                    clamped(u, v) = clampedToOne(rgb);
                    break;
                }
            }
        }
    }
}

void QsiOld::applyLensEffects(ImageFloat& x, ImageFloat& y, ImageFloat& z, Tonemapping const& tonemapper,
    unsigned threads, unsigned steps)
{
    if (sampleCounts.empty()) return;
    const bool bloom = camera.bloomEnabled();
    const auto stepBefore = [&](unsigned back) { return steps > back ? steps - back : 0u; };
    if (camera.diffractionEnabled())
        camera.computeDiffraction(x, y, z, solver, threads, stepBefore(bloom ? 2 : 1), steps);
    if (bloom) camera.computeBloom(x, y, z, solver, tonemapper, threads, stepBefore(1), steps);
    if (camera.sensorDirtEnabled()) camera.computeSensorDirt(x, y, z);
}

bool QsiOld::generateProduction(
    bool useGpu, hv::String colorSpace, Tonemapping const& tonemapper, bool lensEffects, bool denoise)
{
    const uint32_t w = resolution.x, h = resolution.y;
    const uint64_t cw = 2 * uint64_t(w), ch = 2 * uint64_t(h);
    bool ready = w > 0 && h > 0 && holds(sampleCounts, w, h) && holds(colourSum, w + 1, h + 1)
        && holds(cellSum, cw + 1, ch + 1) && picture.width == w && picture.height == h && picture.data;
    for (Vector2d<float3, true> const& work : workImages)
        ready = ready && holds(work, kWorkImageWidth, kWorkImageHeight);
    if (!ready) {
        logError("The render image has no buffers for a production picture.");
        pictureWhole.missRows();
        return false;
    }
    if (denoise && !(holds(albedoSum, cw, ch) && holds(normalSum, cw, ch))) {
        logWarning("The render image has no albedo and normal sums to denoise with; the picture is made "
                   "without denoising.");
        denoise = false;
    }

    const uint32_t processors = legacyProcessorCount();
    const uint32_t steps = generationMode(denoise);
    const float e = exposure;
    const bool progress = lensEffects && solver;
    const ProductionTiling tiling = productionTiling(resolution);

    // Lens stage: lens images at the resolution, or doubled with diffraction.
    const bool lensFit = lensImagesFit(*this);
    if (!lensImages[0].isEmpty() && !lensFit)
        logWarning("The lens images do not fit the render image; the lens effects are left out.");
    if (lensEffects && lensFit) {
        for (uint32_t j = 0; j < tiling.tilesY; ++j)
            for (uint32_t i = 0; i < tiling.tilesX; ++i) {
                const ProductionTile t = productionTile(resolution, tiling, i, j);
                if (!runBatch(t.start, t.end.x - t.start.x, t.end.y - t.start.y, processors,
                        [&](ThreadImageRegionOld& r) { fillLensImagesRegion(r, e); }))
                    return pictureWhole.note(false);
                if (stopGivesUpPicture()) return false;
            }
        applyLensEffects(lensImages[0], lensImages[1], lensImages[2], tonemapper, processors, steps);
    }

    const EnumTonemappingMode mode = lensEffects ? TonemapSplit : TonemapClamped;

    Vector2d<float3, true> albedo, normal; // per tile
    for (uint32_t j = 0; j < tiling.tilesY; ++j) {
        for (uint32_t i = 0; i < tiling.tilesX; ++i) {
            const ProductionTile t = productionTile(resolution, tiling, i, j);
            const uint32_t cols = t.end.x - t.start.x, rows = t.end.y - t.start.y;
            if (progress)
                postLensProgress(
                    solver, float(j * tiling.tilesX + i) / float(tiling.tilesX * tiling.tilesY), 0, steps);
            bool ok = runBatch(t.start, cols, rows, processors,
                [&](ThreadImageRegionOld& r) { tonemapRegion(r, tonemapper, e, t.start, mode); });
            if (!ok) return pictureWhole.note(false);
            if (stopGivesUpPicture()) return false;
            if (lensEffects) {
                ok = runBatch({0, 0}, 2 * cols, 2 * rows, processors, [&](ThreadImageRegionOld& r) {
                    lineFilterRegionOld(r, workImages[2], workImages[0], workImages[1]);
                });
                if (!ok) return pictureWhole.note(false);
                // The tile's last column and row have no neighbours inside it: they keep the
                // clamped values, as its first ones do.
                for (uint32_t v = 0; v < 2 * rows; ++v)
                    workImages[2](2 * cols - 1, v) = workImages[1](2 * cols - 1, v);
                for (uint32_t u = 0; u < 2 * cols; ++u)
                    workImages[2](u, 2 * rows - 1) = workImages[1](u, 2 * rows - 1);
            }
            if (denoise) denoiseTile(*this, useGpu, t.start, {cols, rows}, albedo, normal);
            std::atomic<bool> reduced {true};
            ok = runBatch(t.innerStart, t.innerEnd.x - t.innerStart.x, t.innerEnd.y - t.innerStart.y,
                processors, [&](ThreadImageRegionOld& r) {
                    float filter[16];
                    std::memcpy(filter, sharpnessFilter, sizeof filter);
                    if (!reduceRegion(filter, t.start, {r.x0, r.y0}, {r.x1, r.y1})) reduced.store(false);
                });
            if (!ok || !reduced.load()) return pictureWhole.note(false);
        }
    }
    toDisplay(colorSpace, nullptr, true);
    if (progress) hv::didod::showSolverProgress(solver);
    return pictureWhole.note(true);
}

} // namespace hv::didod
