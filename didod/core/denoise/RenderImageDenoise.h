#pragma once
// Denoising of the render image's pictures: the auxiliary images made from the per-cell
// accumulators, and the two denoise operations (pixel and cell resolution) over the denoiser layer.

#include <cstdint>
#include <memory>

#include "didod/core/base/Half.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

namespace denoise {
class Buffer;
class Device;
} // namespace denoise

// A buffer over the image's pixels when the device works in system memory (shared set), else a
// device buffer holding a copy; null after an error, which the caller's check reports.
std::shared_ptr<denoise::Buffer> denoiseBufferFor(
    denoise::Device& device, Vector2d<float3, true>& image, bool& shared);

// Albedo (scaled by 4 / n, limited to [0, 1], not-a-number to 1) and normal (scaled, not limited) of
// every cell, n the sample count of the cell's pixel (each sample adds to one of the pixel's four
// cells, so a cell holds about n / 4; below 16 samples each cell takes its pixel's mean); images addressed with their own widths. A pixel
// without samples gets albedo 1 and normal (0, 0, 0). Does nothing unless albedoSum and normalSum
// are 2w x 2h (w x h: sampleCounts) and the denoiser images hold 2w x 2h elements.
void fillDenoiseAuxCells(Vector2d<float3, true>& denoiseAlbedo, Vector2d<float3, true>& denoiseNormal,
    Vector2d<half3, true> const& albedoSum, Vector2d<half3, true> const& normalSum,
    Vector2d<uint32_t, true> const& sampleCounts);

// The same per pixel from the sum of its four cells scaled by 1 / n, packed into the first w x h
// elements of the denoiser images (row length w).
void fillDenoiseAuxPixels(Vector2d<float3, true>& denoiseAlbedo, Vector2d<float3, true>& denoiseNormal,
    Vector2d<half3, true> const& albedoSum, Vector2d<half3, true> const& normalSum,
    Vector2d<uint32_t, true> const& sampleCounts);

// Denoises the size.x x size.y region of colour in place, guided by albedo and normal (each skipped
// without an array), which are prefiltered first. Every image is addressed with the colour's row
// stride. useGpu picks the default device, otherwise the processor one. True when the result is in
// colour; on failure (logged) colour is unchanged.
bool denoisePixels(bool useGpu, Vector2d<float3, true>& colour, Vector2d<float3, true>& albedo,
    Vector2d<float3, true>& normal, uint2 size, bool hdr);

// The same for the cell picture (the prefilters take the auxiliary images under their own names).
bool denoiseCells(bool useGpu, Vector2d<float3, true>& colour, Vector2d<float3, true>& albedo,
    Vector2d<float3, true>& normal, uint2 size, bool hdr);

} // namespace hv::didod
