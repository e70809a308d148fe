// Pictures of the legacy render image: the direct path on the worker pool and the display picture.
#include <algorithm>

#include "didod/core/color/ColorConversion.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/qsi/Dither.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/tonemap/Tonemapping.h"

namespace hv::didod {

void QsiOld::ThreadPoolGenerateImage1x1::process(ThreadImageOld& worker)
{
    QsiOld& q = *owner;
    Vector2d<float3, true> const& sums = q.tristimulusSum;
    // Addressed without a border offset: the sums must reach the picture's size.
    bool const present = !sums.empty() && sums.width >= q.picture.width && sums.height >= q.picture.height;
    forEachSpan(worker, [&](uint32_t y, uint32_t x0, uint32_t x1) {
        x1 = std::min(x1, q.picture.width);
        if (!present || y >= q.picture.height || x0 >= x1) return;
        float3 const* const in = &sums.data[uint64_t(y) * sums.width + x0];
        float3* const out = &q.picture(x0, y);
        uint32_t const n = x1 - x0;
        // Scaled into the picture's row, tone mapped there in one call, then converted.
        for (uint32_t i = 0; i < n; ++i) out[i] = {scale * in[i].x, scale * in[i].y, scale * in[i].z};
        tonemapper->applyRow(out, out, n);
        for (uint32_t i = 0; i < n; ++i) {
            float3 c = xyzToLinearSrgb(out[i]);
            float const m = std::min(c.x, std::min(c.y, c.z));
            if (m < 0.0f) c = {c.x - m, c.y - m, c.z - m};
            out[i] = {std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)};
        }
    });
}

bool QsiOld::generateImage(
    bool denoiseDevice, hv::String colorSpace, Tonemapping const& tonemapper, bool progress, bool denoise)
{
    releaseSpare();
    if (!sampleCounts.empty())
        return generateProduction(denoiseDevice, colorSpace, tonemapper, progress, denoise);
    bool const reporting = progress && solver;
    uint32_t const stages = generationMode(denoise);
    if (reporting) reportProgress(0.0f, 1, stages);
    uint32_t const rows = picture.height;
    uint32_t const n = std::max(1u, std::min(display.height, legacyProcessorCount()));
    pool.create(n);
    pool.owner = this;
    pool.tonemapper = &tonemapper;
    // No iterations yet: a black picture rather than a division by zero.
    auto const iterations = uint32_t(header.iterations);
    pool.scale = iterations == 0 ? 0.0f : exposure / float(iterations);
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t first = 0, end = 0;
        rowBand(k, n, rows, first, end);
        pool.workers[k].setRegion(picture.width, first, end);
    }
    pool.launch();
    pool.dispatch();
    pool.waitIdle();
    pool.waitParked();
    if (pool.anyFailed()) return false;
    if (reporting) showSolverProgress();
    if (denoise) denoisePicture(denoiseDevice);
    if (isAbortRequested()) return false;
    toDisplay(colorSpace, nullptr, true);
    return true;
}

void QsiOld::toDisplay(hv::String colorSpace, Vector2d<float3, true> const* source, bool forceLinear)
{
    if (forceLinear && !keepColorSpace) colorSpace = "linear";
    Vector2d<float3, true> const& src = source ? *source : picture;
    if (src.empty()) return;
    // Linear to linear is the identity: dither the source itself instead of a converted copy.
    bool const identity = hv::String::compare(colorSpace.buf(), "linear") == 0;
    if (!identity) converted.allocate(src.dims());
    if (!(display.dims() == src.dims())) display.allocate(src.dims());
    if ((!identity && converted.empty()) || display.empty()) {
        converted.release();
        return;
    }
    if (!identity && !didod_sdk::linearToColorSpaceRgb(src, converted, colorSpace)) converted = src;
    uint32_t const w = src.width;
    DitherSource const from {identity ? &src.data[0].x : &converted.data[0].x, w, 3};
    DitherOptions const legacy {false, true};
    RegionWorkers bands;
    bands.run(w, src.height,
        [&](ThreadImageRegionOld& band) { ditherBand(display.data, w, from, w, band.y0, band.y1, legacy); });
    converted.release();
}

} // namespace hv::didod
