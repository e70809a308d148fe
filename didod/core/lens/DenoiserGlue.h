#pragma once
// The denoiser calls of the legacy render image and its production pictures: one device, filter
// and buffer set per call, every step followed by the denoiser's error check.
#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

// Denoises the first size.y rows and size.x pixels of colour in place with the "RT" filter, guided
// by albedo and normal when they hold pixels (each addressed with the colour's row length); hdr
// tells that colour holds values above 1. useGpu picks the default device, else the processor.
// True when every step succeeded; a failure before the filter runs leaves colour unchanged.
bool denoiseWithAux(bool useGpu, Vector2d<float3, true>& colour, Vector2d<float3, true> const& albedo,
    Vector2d<float3, true> const& normal, uint2 size, bool hdr);

// Denoises the whole of colour in place from the colour alone (balanced quality, not hdr).
bool denoiseColorOnly(bool useGpu, Vector2d<float3, true>& colour);

} // namespace hv::didod
