// Illuminance merging (subpixel luminance and, with live lights, colour normalised by the pixel's
// sample count) and the navigation phase's live-light recombination. The render threads' buffers are
// read with relaxed loads: a merge served while a cycle runs mixes values taken moments apart.

#include "didod/core/base/Atomics.h"
#include "didod/core/qsi/PixelRuns.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/ziziro/Solver.h"

namespace hv::didod::ziziro::cpu {

namespace {

float3 relaxedColour(float3 const& c) { return {relaxedLoad(c.x), relaxedLoad(c.y), relaxedLoad(c.z)}; }

// 4 / n for a pixel of n samples; 0 for a pixel without samples.
float subpixelScale(uint32_t samples) { return samples == 0 ? 0.0f : 4.0f / float(samples); }

} // namespace

void Solver::mergeIlluminances(RegionPool& pool, bool snapshotColour)
{
    if (gpuAccumulation && liveLightImages.empty()) {
        mergeGpu();
        return;
    }
    uint2 const cells = cellIlluminance.size();
    uint32_t const W = cells.x / 2;
    Vector2d<uint32_t, true> const& counts = renderImage.sampleCounts;
    if (cellIlluminance.isEmpty() || mergedIlluminance.size() != cells || counts.dims().x != W
        || counts.dims().y != cells.y / 2)
        return;
    uint32_t const* const n = counts.data;
    float* const out = mergedIlluminance.data;

    if (!liveLightImages.empty()) {
        hv::didod_sdk::InputVector const entries
            = scene ? readLiveLights(scene->lights) : hv::didod_sdk::InputVector();
        for (uint32_t i = 0; i < liveLightImages.size; ++i)
            liveLightImages[i].multiplier = liveLightMultiplier(entries, i);
        if (mergedColor.dims().x != W || mergedColor.dims().y != cells.y / 2) return;
        for (LiveLightImages const& light : liveLightImages)
            if (light.luminance.size() != cells || !(light.color.dims() == mergedColor.dims())) return;
        float3* const colour = mergedColor.data;
        pool.run({0, 0}, cells, false, [&](ThreadRegion& w) {
            forEachSpanInRuns(w, kPixelRun, [&](uint32_t x0, uint32_t y, uint32_t count) {
                for (uint32_t x = x0; x < x0 + count; ++x) {
                    uint64_t const pixel = uint64_t(y >> 1) * W + (x >> 1);
                    float const c = subpixelScale(relaxedLoad(n[pixel]));
                    uint64_t const cell = uint64_t(y) * cells.x + x;
                    float sum = 0.0f;
                    float3 rgb {0.0f, 0.0f, 0.0f};
                    bool const storesColour = ((x | y) & 1) == 0;
                    for (LiveLightImages const& light : liveLightImages) {
                        float const k = c * light.multiplier;
                        sum += k * relaxedLoad(light.luminance.data[cell]);
                        if (storesColour) rgb += relaxedColour(light.color.data[pixel]) * k;
                    }
                    out[cell] = sum;
                    if (storesColour) colour[pixel] = rgb;
                }
            });
        });
        return;
    }

    bool const copyColour
        = snapshotColour && mergedColor.dims() == accumulation.dims() && !mergedColor.empty();
    pool.run({0, 0}, cells, false, [&](ThreadRegion& w) {
        forEachSpanInRuns(w, kPixelRun, [&](uint32_t x0, uint32_t y, uint32_t count) {
            for (uint32_t x = x0; x < x0 + count; ++x) {
                uint64_t const pixel = uint64_t(y >> 1) * W + (x >> 1);
                uint64_t const cell = uint64_t(y) * cells.x + x;
                out[cell] = relaxedLoad(cellIlluminance.data[cell]) * subpixelScale(relaxedLoad(n[pixel]));
                if (copyColour && ((x | y) & 1) == 0)
                    mergedColor.data[pixel] = relaxedColour(accumulation.data[pixel]);
            }
        });
    });
}

void Solver::recombineLiveLights(RegionPool& pool)
{
    if (liveLightImages.empty()) return;
    uint2 const size {cellIlluminance.width / 2, cellIlluminance.height / 2};
    if (size.x == 0 || size.y == 0 || !(accumulation.dims() == size)) return;
    for (LiveLightImages const& light : liveLightImages)
        if (!(light.color.dims() == size)) return;
    uint32_t const level = phaseTracker.phaseIterations;
    if (level >= kPreviewLevels) return;
    PreviewOrder const& order = phaseTracker.previewOrders[level];
    if (order.empty()) return;
    float3* const acc = accumulation.data;
    uint64_t const pixels = accumulation.elementCount();
    pool.run({0, 0}, size, false, [&](ThreadRegion& w) {
        forEachPixelInRuns(w, [&](uint32_t x, uint32_t y) {
            uint64_t const p = uint64_t(y) * size.x + x;
            if (p >= order.pixelCount || order.entries.data[p].first < 0) return;
            float3 rgb {0.0f, 0.0f, 0.0f};
            for (LiveLightImages const& light : liveLightImages)
                rgb += light.color.data[p] * light.multiplier;
            acc[p] = rgb;
            order.forEachLinked(uint32_t(p), [&](int32_t target) {
                if (target >= 0 && uint64_t(target) < pixels) acc[target] = rgb;
            });
        });
    });
}

} // namespace hv::didod::ziziro::cpu
