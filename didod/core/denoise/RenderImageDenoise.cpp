#include "didod/core/denoise/RenderImageDenoise.h"

#include <cmath>
#include <memory>

#include "didod/core/base/Atomics.h"
#include "didod/core/denoise/DenoiseCheck.h"
#include "didod/core/denoise/Denoiser.h"

namespace hv::didod {

namespace {

using denoise::Buffer;
using denoise::Device;
using denoise::Filter;
using denoise::Format;

bool auxShapesFit(Vector2d<float3, true> const& denoiseAlbedo, Vector2d<float3, true> const& denoiseNormal,
    Vector2d<half3, true> const& albedoSum, Vector2d<half3, true> const& normalSum, uint2 cells)
{
    uint64_t const n = uint64_t(cells.x) * cells.y;
    return albedoSum.data && normalSum.data && denoiseAlbedo.data && denoiseNormal.data
        && albedoSum.dims() == cells && normalSum.dims() == cells
        && uint64_t(denoiseAlbedo.width) * denoiseAlbedo.height >= n
        && uint64_t(denoiseNormal.width) * denoiseNormal.height >= n;
}

// The sums and counts are read while render threads add to them (one relaxed load per element).
float3 relaxedSum(half3 const& h)
{
    return {halfBitsToFloat(relaxedLoad(h.x.bits)), halfBitsToFloat(relaxedLoad(h.y.bits)),
        halfBitsToFloat(relaxedLoad(h.z.bits))};
}

uint32_t relaxedCount(Vector2d<uint32_t, true> const& counts, size_t i)
{
    return relaxedLoad(counts.data[i]);
}

float limitAlbedo(float v) { return std::max(std::isnan(v) ? 1.0f : std::min(v, 1.0f), 0.0f); }

float3 limitAlbedo(float3 v) { return {limitAlbedo(v.x), limitAlbedo(v.y), limitAlbedo(v.z)}; }

// A pixel without samples carries no normal.
float3 scaleNormal(float3 sum, float c, uint32_t count) { return count ? sum * c : float3 {0, 0, 0}; }

// Samples a pixel needs before each of its cells is scaled from its own sums.
constexpr uint32_t kOwnCellSamples = 16;

// The four cells of a pixel summed, from its top-left cell: (bottom right + bottom left) + (top right
// + top left).
float3 cellSum4(Vector2d<half3, true> const& a, size_t first, uint32_t rowCells)
{
    auto at = [&](size_t k) { return relaxedSum(a.data[k]); };
    return (at(first + rowCells + 1) + at(first + rowCells)) + (at(first + 1) + at(first));
}

} // namespace

void fillDenoiseAuxCells(Vector2d<float3, true>& denoiseAlbedo, Vector2d<float3, true>& denoiseNormal,
    Vector2d<half3, true> const& albedoSum, Vector2d<half3, true> const& normalSum,
    Vector2d<uint32_t, true> const& sampleCounts)
{
    uint2 const cells {2 * sampleCounts.width, 2 * sampleCounts.height};
    if (cells.x == 0 || cells.y == 0 || !sampleCounts.data) return;
    if (!auxShapesFit(denoiseAlbedo, denoiseNormal, albedoSum, normalSum, cells)) return;
    for (uint32_t i = 0; i < cells.y; ++i) {
        for (uint32_t j = 0; j < cells.x; ++j) {
            // A sample adds its guides to the one cell it falls in: a cell holds about a quarter of
            // its pixel's samples. Below kOwnCellSamples a pixel's cells differ too much in what they
            // hold, and each takes its pixel's mean (the four cells' sums over n).
            uint32_t const n = relaxedCount(sampleCounts, size_t(i / 2) * sampleCounts.width + j / 2);
            size_t const cell = size_t(i) * cells.x + j;
            float3 albedo, normal;
            float c;
            if (n >= kOwnCellSamples) {
                albedo = relaxedSum(albedoSum.data[cell]);
                normal = relaxedSum(normalSum.data[cell]);
                c = 4.0f / float(n);
            } else {
                size_t const first = size_t(i & ~1u) * cells.x + (j & ~1u);
                albedo = cellSum4(albedoSum, first, cells.x);
                normal = cellSum4(normalSum, first, cells.x);
                c = 1.0f / float(n);
            }
            denoiseAlbedo.data[size_t(i) * denoiseAlbedo.width + j] = limitAlbedo(albedo * c);
            denoiseNormal.data[size_t(i) * denoiseNormal.width + j] = scaleNormal(normal, c, n);
        }
    }
}

void fillDenoiseAuxPixels(Vector2d<float3, true>& denoiseAlbedo, Vector2d<float3, true>& denoiseNormal,
    Vector2d<half3, true> const& albedoSum, Vector2d<half3, true> const& normalSum,
    Vector2d<uint32_t, true> const& sampleCounts)
{
    uint32_t const w = sampleCounts.width, h = sampleCounts.height;
    if (w == 0 || h == 0 || !sampleCounts.data) return;
    uint2 const cells {2 * w, 2 * h};
    if (!auxShapesFit(denoiseAlbedo, denoiseNormal, albedoSum, normalSum, cells)) return;
    auto sum4 = [&](Vector2d<half3, true> const& a, uint32_t x, uint32_t y) {
        return cellSum4(a, size_t(2 * y) * cells.x + 2 * x, cells.x);
    };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The four cells together hold the pixel's samples.
            uint32_t const n = relaxedCount(sampleCounts, size_t(y) * w + x);
            float const c = 1.0f / float(n);
            size_t const p = size_t(y) * w + x;
            denoiseAlbedo.data[p] = limitAlbedo(sum4(albedoSum, x, y) * c);
            denoiseNormal.data[p] = scaleNormal(sum4(normalSum, x, y), c, n);
        }
    }
}

namespace {

size_t imageBytes(Vector2d<float3, true> const& a) { return size_t(a.width) * a.height * sizeof(float3); }

} // namespace

std::shared_ptr<Buffer> denoiseBufferFor(Device& dev, Vector2d<float3, true>& image, bool& shared)
{
    shared = dev.getBool("systemMemorySupported");
    if (shared) return dev.newSharedBuffer(image.data, imageBytes(image));
    std::shared_ptr<Buffer> b = dev.newBuffer(imageBytes(image));
    if (b) b->write(0, imageBytes(image), image.data);
    return b;
}

namespace {

bool denoiseImage(bool useGpu, Vector2d<float3, true>& colour, Vector2d<float3, true>& albedo,
    Vector2d<float3, true>& normal, uint2 size, bool hdr, bool auxAsColour)
{
    std::shared_ptr<Device> dev
        = Device::create(int(useGpu ? denoise::DeviceType::Default : denoise::DeviceType::Processor));
    if (!checkOidnError(dev.get())) return false;
    dev->commit();
    if (!checkOidnError(dev.get())) return false;
    std::shared_ptr<Filter> filter = dev->newFilter("RT");
    if (!checkOidnError(dev.get())) return false;
    size_t const rowStride = size_t(colour.width) * sizeof(float3);
    auto bind = [&](Filter& f, char const* name, std::shared_ptr<Buffer> const& b) {
        f.setImage(name, b, Format::Float3, size.x, size.y, 0, sizeof(float3), rowStride);
        return checkOidnError(dev.get());
    };
    // Each step is followed by the check; the first failure ends the operation.
    auto step = [&](auto&& call) {
        call();
        return checkOidnError(dev.get());
    };

    // Auxiliary images: prefiltered in place, then guides of the main filter.
    struct Aux {
        Vector2d<float3, true>* image;
        char const* name;
    } const auxes[] = {{&albedo, "albedo"}, {&normal, "normal"}};
    for (Aux const& aux : auxes) {
        if (!aux.image->data) continue;
        bool shared = false;
        std::shared_ptr<Buffer> buffer = denoiseBufferFor(*dev, *aux.image, shared);
        if (!checkOidnError(dev.get())) return false;
        std::shared_ptr<Filter> pre = dev->newFilter("RT");
        if (!checkOidnError(dev.get())) return false;
        if (!bind(*pre, auxAsColour ? "color" : aux.name, buffer) || !bind(*pre, "output", buffer))
            return false;
        if (!step([&] { pre->setInt("tileAlignment", 1); }) || !step([&] { pre->setInt("quality", 6); })
            || !step([&] { pre->commit(); }) || !step([&] { pre->execute(); }))
            return false;
        pre.reset();
        if (!bind(*filter, aux.name, buffer)) return false;
    }

    bool shared = false;
    std::shared_ptr<Buffer> buffer = denoiseBufferFor(*dev, colour, shared);
    if (!checkOidnError(dev.get())) return false;
    if (!bind(*filter, "color", buffer) || !bind(*filter, "output", buffer)) return false;
    if (!step([&] { filter->setBool("hdr", hdr); }) || !step([&] { filter->setInt("tileAlignment", 1); })
        || !step([&] { filter->setInt("quality", 6); }) || !step([&] { filter->setBool("cleanAux", true); })
        || !step([&] { filter->commit(); }) || !step([&] { filter->execute(); }))
        return false;
    if (!shared) {
        buffer->read(0, imageBytes(colour), colour.data);
        if (!checkOidnError(dev.get())) return false;
    }
    return true;
}

} // namespace

bool denoisePixels(bool useGpu, Vector2d<float3, true>& colour, Vector2d<float3, true>& albedo,
    Vector2d<float3, true>& normal, uint2 size, bool hdr)
{
    return denoiseImage(useGpu, colour, albedo, normal, size, hdr, true);
}

bool denoiseCells(bool useGpu, Vector2d<float3, true>& colour, Vector2d<float3, true>& albedo,
    Vector2d<float3, true>& normal, uint2 size, bool hdr)
{
    return denoiseImage(useGpu, colour, albedo, normal, size, hdr, false);
}

} // namespace hv::didod
