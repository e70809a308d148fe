#pragma once
// The row kernels of the quick production picture: the luminance transfer (the pixel's colour
// scaled to the luminance of the pixel or the mean of its four cells) and the final step from
// tone-mapped XYZ to linear sRGB limited to [0, 1]. Each has a scalar form and an AVX2 twin with the
// same operations in the same order, so both give the same bits.
#include <cstddef>

#include "didod/core/base/Types.h"

namespace hv::didod::qsi {

// The luminance of a row of n pixels: pixel-sized (cellBottom null: top[i]) or cell-sized (the
// mean ((bottom[2i] + bottom[2i + 1]) + (top[2i] + top[2i + 1])) / 4 of rows 2y and 2y + 1).
struct QuickLuminanceRow {
    float const* top = nullptr;
    float const* cellBottom = nullptr;
};

// out[i] = colour[i] scaled by scale l / Y where Y > 1e-24, else colour[i]. out may be colour.
void quickTransferRow(float3 const* colour, QuickLuminanceRow luminance, float scale, float3* out, size_t n);
// out[i] = clampUnit of each channel of xyzToLinearSrgb(in[i]) (NaN becomes 0); out may be in. The
// AVX2 form writes past the cache (streaming stores, fenced before it returns): out is not read soon.
void quickDisplayRow(float3 const* in, float3* out, size_t n);

namespace detail {
void quickTransferRowScalar(
    float3 const* colour, QuickLuminanceRow luminance, float scale, float3* out, size_t n);
void quickDisplayRowScalar(float3 const* in, float3* out, size_t n);
// The AVX2 transfer maps the largest multiple of eight pixels and answers how many it mapped; the
// display form maps whole blocks of eight from the first pixel whose output is 32-byte aligned and
// answers that pixel and the end of its blocks.
size_t quickTransferRowAvx2(
    float3 const* colour, QuickLuminanceRow luminance, float scale, float3* out, size_t n);
void quickDisplayRowAvx2(float3 const* in, float3* out, size_t n, size_t& first, size_t& end);
} // namespace detail

} // namespace hv::didod::qsi
