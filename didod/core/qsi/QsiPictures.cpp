// The render image's pictures: production and interactive generation, grain or noise, the
// display images and the reconstruction of pixels from cells.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "didod/core/base/Atomics.h"
#include "didod/core/color/ColorConversion.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/denoise/RenderImageDenoise.h"
#include "didod/core/qsi/CellKernel.h"
#include "didod/core/qsi/Dither.h"
#include "didod/core/qsi/LineFilter.h"
#include "didod/core/qsi/PixelRuns.h"
#include "didod/core/qsi/Qsi.h"
#include "didod/core/qsi/QuickRows.h"
#include "didod/core/gpu/QsiGpu.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod::qsi {

namespace {

inline float3 clampUnit3(float3 v) { return {clampUnit(v.x), clampUnit(v.y), clampUnit(v.z)}; }
inline float positive(float v) { return v > 0.0f ? v : 0.0f; }
inline float3 positive3(float3 v) { return {positive(v.x), positive(v.y), positive(v.z)}; }
inline float3 atMostOne(float3 v) { return {std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)}; }

// Pixels per claimed run of the quick picture: whole tone-mapping blocks, a few kilobytes.
constexpr uint32_t kQuickRun = 512;

// A denoiser that fails leaves the picture as it was tone-mapped.
constexpr char kNotDenoised[] = "Denoiser failed. The picture is made without denoising.";

template <class T>
bool covers(Vector2d<T, true> const& image, uint2 end)
{
    return image.data && image.width >= end.x && image.height >= end.y;
}

} // namespace

// ---- Display images --------------------------------------------------------------------------

void Qsi::ditherToRgba8(Vector2d<Rgba8, true>& target, float const* source, uint2 size, uint32_t channels)
{
    DitherSource const from {source, size.x, channels};
    DitherOptions const options {};
    Rgba8* const out = target.data;
    uint32_t const rowWidth = target.width;
    regionPool.run({0, 0}, size, true,
        [&](ThreadRegion& w) { ditherBand(out, rowWidth, from, size.x, w.y0, w.y1, options); });
}

namespace {

// The picture's rows in the display colour space for one band of the dithering, converted a block
// at a time as the band asks for them (the linear values where there is no conversion).
class DisplayRows {
public:
    static constexpr uint32_t kBlockRows = 16;

    DisplayRows(
        hv::didod_sdk::LinearToColorSpaceRows const& conversion, Vector2d<float3, true> const& picture)
        : m_conversion(conversion), m_picture(picture)
    { }
    bool allocate()
    {
        m_block.reset(new (std::nothrow) float3[size_t(kBlockRows) * m_picture.width]);
        return m_block != nullptr;
    }
    static float const* at(void* self, uint32_t y) { return static_cast<DisplayRows*>(self)->row(y); }

private:
    float const* row(uint32_t y)
    {
        if (y < m_first || y - m_first >= m_count) {
            uint32_t const w = m_picture.width;
            m_first = y;
            m_count = std::min(kBlockRows, m_picture.height - y);
            float const* const from = &m_picture.data[uint64_t(y) * w].x;
            float* const to = &m_block[0].x;
            if (!m_conversion.valid() || !m_conversion.convert(from, to, w, m_count))
                std::memcpy(to, from, size_t(m_count) * w * sizeof(float3));
        }
        return &m_block[size_t(y - m_first) * m_picture.width].x;
    }

    hv::didod_sdk::LinearToColorSpaceRows const& m_conversion;
    Vector2d<float3, true> const& m_picture;
    std::unique_ptr<float3[]> m_block;
    uint32_t m_first = 0, m_count = 0;
};

} // namespace

void Qsi::generateImageRgba8(hv::String colourSpace, Vector2d<float3, true> const*, bool applyOutputTransform)
{
    if (picture.empty()) return;
    if (!(displayImage.dims() == picture.dims())) {
        hv::logError("Display image: the display image does not have the picture's size.");
        return;
    }
    if (applyOutputTransform && outputTransformFlag && *outputTransformFlag == 0) colourSpace = "linear";
    // No converted copy of the whole picture: each band converts the rows it dithers (and the two
    // above them) a block at a time.
    hv::didod_sdk::LinearToColorSpaceRows const conversion(colourSpace);
    DitherOptions const options {};
    Rgba8* const out = displayImage.data;
    uint32_t const rowWidth = displayImage.width, width = picture.width;
    std::atomic<bool> missed {false};
    regionPool.run({0, 0}, picture.dims(), true, [&](ThreadRegion& w) {
        DisplayRows rows(conversion, picture);
        if (!rows.allocate()) {
            missed.store(true);
            return;
        }
        DitherSource source {nullptr, width, 3, &DisplayRows::at, &rows};
        ditherBand(out, rowWidth, source, width, w.y0, w.y1, options);
    });
    // Only what is shown misses the update: the saved pictures are made from the picture itself.
    if (missed.load() && !displayShortWarned) {
        displayShortWarned = true;
        char left[96];
        hv::os::describeMemoryLeft(left, sizeof left);
        hv::logWarning("Display image: no memory to convert some of its rows (%s); they show their last "
                       "pixels until an update finds the memory (the saved pictures are not affected).",
            left);
    }
}

namespace {

// The two foreign conversions: over the source's size, nothing (one line) for another target size.
template <class Pixel>
bool sizesAgree(Vector2d<Rgba8, true> const& target, Vector2d<Pixel, true> const& source, char const* kind)
{
    if (source.empty()) return false;
    if (target.dims() == source.dims()) return true;
    hv::logError(
        "8-bit %s conversion: the target is %u x %u pixels, the source %u x %u; nothing is converted.", kind,
        target.width, target.height, source.width, source.height);
    return false;
}

} // namespace

void Qsi::fromImageRgbToRgba8(Vector2d<Rgba8, true>& target, Vector2d<float3, true> const& source)
{
    if (sizesAgree(target, source, "RGB")) ditherToRgba8(target, &source.data[0].x, source.dims(), 3);
}

void Qsi::fromImageRgbaToRgba8(Vector2d<Rgba8, true>& target, Vector2d<float4, true> const& source)
{
    if (sizesAgree(target, source, "RGBA")) ditherToRgba8(target, &source.data[0].x, source.dims(), 4);
}

// ---- Reconstruction --------------------------------------------------------------------------

namespace {

// Pixels [first, end) of picture from the cells cellAt(column, row) gives (indices clamped into the
// lastColumn x lastRow cell image, relative to cellOrigin) with the 4 x 4 kernel k; cells outside the
// area (areaOrigin to areaEnd, pixels) are replaced by the nearest cell inside it. False, with the
// rows left as they were, when the row buffer cannot be had.
template <class CellAt>
bool reconstructFromCells(Vector2d<float3, true>& picture, float const* k, int64_t lastColumn,
    int64_t lastRow, uint2 cellOrigin, uint2 first, uint2 end, uint2 areaOrigin, uint2 areaEnd,
    CellAt&& cellAt)
{
    uint32_t const n = end.x - first.x;
    uint32_t const entries = 2 * n + 2;
    std::unique_ptr<float3[]> const buffer = allocateCellRows(entries);
    if (!buffer) return false;
    float3* rows[4]
        = {buffer.get(), buffer.get() + entries, buffer.get() + 2 * entries, buffer.get() + 3 * entries};
    // Cell column of entry e (entry 0 is the column left of the first pixel's cells).
    int64_t const leftColumn = first.x == areaOrigin.x ? 2 * int64_t(first.x) : 2 * int64_t(first.x) - 1;
    int64_t const rightColumn = end.x == areaEnd.x ? 2 * int64_t(end.x) - 1 : 2 * int64_t(end.x);
    auto fill = [&](float3* row, int64_t cellRow) {
        uint32_t const j = uint32_t(std::clamp<int64_t>(cellRow - 2 * int64_t(cellOrigin.y), 0, lastRow));
        auto at = [&](int64_t column) {
            return cellAt(
                uint32_t(std::clamp<int64_t>(column - 2 * int64_t(cellOrigin.x), 0, lastColumn)), j);
        };
        row[0] = at(leftColumn);
        for (uint32_t e = 1; e <= 2 * n; ++e) row[e] = at(2 * int64_t(first.x) + e - 1);
        row[entries - 1] = at(rightColumn);
    };
    for (uint32_t y = first.y; y < end.y; ++y) {
        int64_t const top = y == areaOrigin.y ? 2 * int64_t(y) : 2 * int64_t(y) - 1;
        int64_t const bottom = y + 1 == areaEnd.y ? 2 * int64_t(y) + 1 : 2 * int64_t(y) + 2;
        if (y == first.y) {
            fill(rows[0], top);
            fill(rows[1], 2 * int64_t(y));
            fill(rows[2], 2 * int64_t(y) + 1);
            fill(rows[3], bottom);
        } else {
            // Rows 2y - 1 and 2y were rows 2 and 3 of the previous output row.
            std::swap(rows[0], rows[2]);
            std::swap(rows[1], rows[3]);
            fill(rows[2], 2 * int64_t(y) + 1);
            fill(rows[3], bottom);
        }
        float3* out = &picture.data[uint64_t(y) * picture.width];
        for (uint32_t x = first.x; x < end.x; ++x) {
            uint32_t const j = 2 * (x - first.x);
            float3 sum {0, 0, 0};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    float3 const v = rows[r][j + uint32_t(c)];
                    float const w = k[4 * r + c];
                    sum = {std::fma(w, v.x, sum.x), std::fma(w, v.y, sum.y), std::fma(w, v.z, sum.z)};
                }
            out[x] = sum;
        }
    }
    return true;
}

// The tone-mapped linear sRGB of cell (qx, qy): the cell's luminance times scale in its pixel's
// chromaticity (black for a black pixel), not negative.
float3 cellColour(Tonemapping const& tonemapping, ImageFloat3 const& colour, ImageFloat const& luminance,
    uint32_t qx, uint32_t qy, float scale)
{
    float3 const c = colour(qx / 2, qy / 2);
    float3 chroma {0, 0, 0};
    if (c.y > 1e-24f) {
        float const k = 1.0f / c.y;
        chroma = {c.x * k, c.y * k, c.z * k};
    }
    float const l = luminance.at(qx, qy) * scale;
    return positive3(xyzToLinearSrgb(tonemapping.apply({l * chroma.x, l * chroma.y, l * chroma.z})));
}

} // namespace

bool Qsi::reconstructPicture(
    uint2 cellOrigin, uint2 first, uint2 end, uint2 areaOrigin, uint2 areaEnd, bool clampToOne)
{
    if (first.x >= end.x || first.y >= end.y || cellPicture.empty() || picture.empty()) return true;
    return reconstructFromCells(picture, reconstructionKernel, int64_t(cellPicture.width) - 1,
        int64_t(cellPicture.height) - 1, cellOrigin, first, end, areaOrigin, areaEnd,
        [&](uint32_t column, uint32_t row) {
            float3 const v = cellPicture.data[uint64_t(row) * cellPicture.width + column];
            return clampToOne ? atMostOne(v) : v;
        });
}

// ---- Production pictures ---------------------------------------------------------------------

bool Qsi::generateImageFromPRO_CPU(bool useGpu, Tonemapping const& tonemapping, ImageFloat3 const& colour,
    ImageFloat const& luminance, uint2 offset, uint2 size, float scale, EnumTonemappingMode mode, bool quick)
{
    if (gpu) return true;
    return generateProOnHost(useGpu, tonemapping, colour, luminance, offset, size, scale, mode, quick);
}

bool Qsi::gpuGenerates(Tonemapping const& tonemapping, EnumTonemappingMode mode) const
{
    return gpu && mode == EnumTonemappingMode::Clamped && gpuToneCurve(tonemapping);
}

bool Qsi::generateImageFromPRO(bool useGpu, Tonemapping const& tonemapping, ImageFloat3 const& colour,
    ImageFloat const& luminance, uint2 offset, uint2 size, float scale, EnumTonemappingMode mode, bool quick)
{
    if (!gpuGenerates(tonemapping, mode))
        return generateProOnHost(useGpu, tonemapping, colour, luminance, offset, size, scale, mode, quick);
    generateImageFromPRO_GPU(useGpu, tonemapping, offset, size, scale, mode, quick);
    return pictureWhole.note(true);
}

// The quick production picture: row spans of luminance transfer, then (without denoising, in the same
// pass) tone mapping and the display step, while the span is in cache.
bool Qsi::generateQuickOnHost(bool useGpu, Tonemapping const& tonemapping, ImageFloat3 const& colour,
    ImageFloat const& luminance, uint2 offset, uint2 size, float scale, bool pixelLuminance)
{
    bool const denoise = prepareDenoiseAuxPixels();
    auto transfer = [&](uint32_t px, uint32_t py, uint32_t count, float3* out) {
        QuickLuminanceRow l;
        if (pixelLuminance) {
            l.top = &luminance.data[uint64_t(py) * luminance.width + px];
        } else {
            l.top = &luminance.data[uint64_t(2 * py) * luminance.width + 2 * px];
            l.cellBottom = l.top + luminance.width;
        }
        quickTransferRow(&colour(px, py), l, scale, out ? out : &picture(px, py), count);
    };
    auto finish = [&](uint32_t px, uint32_t py, uint32_t count) {
        float3* p = &picture(px, py);
        tonemapping.applyRow(p, p, count);
        quickDisplayRow(p, p, count);
    };
    regionPool.run(offset, size, false, [&](ThreadRegion& w) {
        if (denoise) {
            forEachSpanInRuns(w, kQuickRun,
                [&](uint32_t px, uint32_t py, uint32_t count) { transfer(px, py, count, nullptr); });
            return;
        }
        // The span goes through a buffer of the worker's in cache; the picture is written once.
        float3 span[kQuickRun];
        forEachSpanInRuns(w, kQuickRun, [&](uint32_t px, uint32_t py, uint32_t count) {
            transfer(px, py, count, span);
            tonemapping.applyRow(span, span, count);
            quickDisplayRow(span, &picture(px, py), count);
        });
    });
    if (!denoise) return pictureWhole.note(true);
    if (!denoisePixels(useGpu, picture, denoiseAlbedo, denoiseNormal, picture.dims(), true))
        hv::logWarning(kNotDenoised);
    regionPool.run(offset, size, false, [&](ThreadRegion& w) { forEachSpanInRuns(w, kQuickRun, finish); });
    return pictureWhole.note(true);
}

bool Qsi::generateProOnHost(bool useGpu, Tonemapping const& tonemapping, ImageFloat3 const& colour,
    ImageFloat const& luminance, uint2 offset, uint2 size, float scale, EnumTonemappingMode mode, bool quick)
{
    if (size.x == 0 || size.y == 0) return true;
    uint2 const end {offset.x + size.x, offset.y + size.y};
    uint2 const cellEnd {2 * end.x, 2 * end.y};
    bool const pixelLuminance = luminance.size() == picture.dims();
    bool const cellLuminance = luminance.width == 2 * picture.width && luminance.height == 2 * picture.height;
    bool ok = covers(picture, end) && covers(colour, end) && !luminance.isEmpty()
        && (quick ? pixelLuminance || cellLuminance : cellLuminance);
    // Without the denoiser's images there is no cell picture: the reconstruction tone-maps the cells
    // it reads (the same values the cell picture would hold).
    bool const cells = covers(cellPicture, cellEnd);
    if (ok && !quick && mode == EnumTonemappingMode::Filtered)
        ok = covers(denoiseAlbedo, cellEnd) && covers(denoiseNormal, cellEnd) && cells;
    if (!ok) {
        hv::logError("Production picture: the images do not cover the region (%u, %u) + %u x %u, or the "
                     "luminance is neither pixel- nor cell-sized; nothing is made.",
            offset.x, offset.y, size.x, size.y);
        pictureWhole.missRows();
        return false;
    }

    if (quick)
        return generateQuickOnHost(
            useGpu, tonemapping, colour, luminance, offset, size, scale, pixelLuminance);

    bool const clampToOne = mode != EnumTonemappingMode::Unclamped;
    if (!cells)
        return reconstructProduction(tonemapping, colour, luminance, offset, size, scale, clampToOne, false);
    regionPool.run({0, 0}, size, false, [&](ThreadRegion& w) {
        forEachPixelInRuns(w, [&](uint32_t x, uint32_t y) {
            uint32_t const px = x + offset.x, py = y + offset.y;
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i) {
                    uint32_t const qx = 2 * px + i, qy = 2 * py + j;
                    float3 const rgb = cellColour(tonemapping, colour, luminance, qx, qy, scale);
                    switch (mode) {
                    case EnumTonemappingMode::Unclamped:
                        cellPicture(qx, qy) = rgb;
                        break;
                    case EnumTonemappingMode::Clamped:
                        cellPicture(qx, qy) = atMostOne(rgb);
                        break;
                    default:
                        denoiseAlbedo(qx, qy) = rgb;
                        denoiseNormal(qx, qy) = atMostOne(rgb);
                        break;
                    }
                }
        });
    });
    if (mode != EnumTonemappingMode::Unclamped && mode != EnumTonemappingMode::Clamped) {
        regionPool.run({2 * offset.x, 2 * offset.y}, {2 * size.x, 2 * size.y}, false,
            [&](ThreadRegion& w) { lineFilterRegion(w, cellPicture, denoiseAlbedo, denoiseNormal); });
    }
    if (prepareDenoiseAuxCells()
        && !denoiseCells(useGpu, cellPicture, denoiseAlbedo, denoiseNormal, cellPicture.dims(), true))
        hv::logWarning(kNotDenoised);
    return reconstructProduction(tonemapping, colour, luminance, offset, size, scale, clampToOne, true);
}

// The picture's pixels over the region from the cell picture (cells), else from the cells' tone-mapped
// colours read as they are reconstructed; false when some band's rows could not be made.
bool Qsi::reconstructProduction(Tonemapping const& tonemapping, ImageFloat3 const& colour,
    ImageFloat const& luminance, uint2 offset, uint2 size, float scale, bool clampToOne, bool cells)
{
    uint2 const end {offset.x + size.x, offset.y + size.y};
    std::atomic<bool> missed {false};
    regionPool.run(offset, size, true, [&](ThreadRegion& w) {
        if (w.y0 >= w.y1) return;
        bool const made = cells
            ? reconstructPicture({0, 0}, {offset.x, w.y0}, {end.x, w.y1}, offset, end, clampToOne)
            : reconstructFromCells(picture, reconstructionKernel, 2 * int64_t(picture.width) - 1,
                2 * int64_t(picture.height) - 1, {0, 0}, {offset.x, w.y0}, {end.x, w.y1}, offset, end,
                [&](uint32_t qx, uint32_t qy) {
                    float3 const rgb = cellColour(tonemapping, colour, luminance, qx, qy, scale);
                    return clampToOne ? atMostOne(rgb) : rgb;
                });
        if (!made) missed.store(true);
    });
    return pictureWhole.note(!missed.load());
}

void Qsi::generateImageFromPRO_GPU(
    bool useGpu, Tonemapping const& tonemapping, uint2, uint2, float scale, EnumTonemappingMode, bool quick)
{
    if (!gpu) return;
    gpu->setRegion({0, 0}, gpu->resolution);
    if (quick) {
        if (prepareDenoiseAuxPixels()) {
            gpu->toneMapForDenoise(tonemapping, true, scale);
            Vector2d<float3, true> view;
            if (picture.width && picture.height)
                view.setView(gpu->denoiseInput.hostData<float3>(), picture.dims());
            if (!denoisePixels(useGpu, view, denoiseAlbedo, denoiseNormal, picture.dims(), true))
                hv::logWarning(kNotDenoised);
            gpu->finishDenoised(picture, reconstructionKernel, true);
        } else {
            gpu->toneMapRegionAverage(picture, tonemapping, true, scale);
        }
        return;
    }
    if (prepareDenoiseAuxCells()) {
        gpu->toneMapSubpixelsForDenoise(tonemapping, true, scale);
        if (!denoiseCells(useGpu, cellPicture, denoiseAlbedo, denoiseNormal,
                {2 * picture.width, 2 * picture.height}, true))
            hv::logWarning(kNotDenoised);
        gpu->finishDenoisedSubpixels(picture, reconstructionKernel, true);
    } else {
        gpu->toneMapRegionWeighted(picture, reconstructionKernel, tonemapping, true, scale);
    }
}

void Qsi::applyFilmGrainOrNoise()
{
    bool const grain = grainParams.x > 0.0f;
    if ((!grain && noiseSettings.mode == 0) || picture.empty()) return;
    Vector2d<float3, true> copy;
    copy.allocate(picture.dims());
    if (copy.empty()) {
        hv::logWarning("Film grain and noise: no copy of the %u x %u picture could be made; it is left "
                       "without them.",
            picture.width, picture.height);
        return;
    }
    std::memcpy(copy.data, picture.data, picture.elementCount() * sizeof(float3));
    if (grain)
        grainFilter.apply(picture, copy, 0, regionPool.threadCount, grainParams);
    else
        imageNoise.apply(picture, copy, 0, noiseSettings);
}

void Qsi::generateDisplayImage(didod_sdk::Node const& pass, hv::String colourSpace,
    Vector2d<float3, true> const* source, bool applyOutputTransform)
{
    generateImageRgba8(colourSpace, source, applyOutputTransform);
    if (pass.isTypeOf("beautyPass")) writeEmbeddedAlpha();
}

void Qsi::writeEmbeddedAlpha()
{
    if (!alphaSum.data || alphaMode.compareNoCase(hv::String("embedded")) != 0) return;
    // sampleCounts may still have the previous resolution right after create.
    if (!(displayImage.dims() == alphaSum.dims()) || !(sampleCounts.dims() == displayImage.dims())) return;
    for (uint32_t y = 0; y < displayImage.height; ++y)
        for (uint32_t x = 0; x < displayImage.width; ++x) {
            // Relaxed: the render threads may still be adding to both while a picture is served.
            uint32_t const n = relaxedLoad(sampleCounts(x, y));
            uint8_t alpha = 255;
            if (n != 0) alpha = uint8_t(clampUnit(1.0f - relaxedLoad(alphaSum(x, y)) / float(n)) * 255.0f);
            displayImage(x, y).a = alpha;
        }
}

// ---- Interactive pictures --------------------------------------------------------------------

void Qsi::generateImageFromIPR_CPU(bool, hv::String colourSpace, Tonemapping const& tonemapping, uint32_t,
    ImageFloat3 const& colour, uint2 offset, uint2 size, float scale)
{
    uint2 const end {offset.x + size.x, offset.y + size.y};
    if (!covers(picture, end) || !covers(colour, end)) {
        hv::logError("Interactive picture: the images do not cover the region (%u, %u) + %u x %u; nothing "
                     "is made.",
            offset.x, offset.y, size.x, size.y);
        return;
    }
    regionPool.run(offset, size, false, [&](ThreadRegion& w) {
        forEachPixelInRuns(w, [&](uint32_t x, uint32_t y) {
            float3 const c = colour(x, y);
            picture(x, y)
                = clampUnit3(xyzToLinearSrgb(tonemapping.apply({scale * c.x, scale * c.y, scale * c.z})));
        });
    });
    generateImageRgba8(colourSpace, nullptr, true);
}

} // namespace hv::didod::qsi
