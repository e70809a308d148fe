#pragma once
// Conversions of the renderer's linear float pixel arrays into a named colour space, in place or
// into a second array, through the shared colour configuration. An empty colour-space name means
// "sRGB". The caller's memory is converted where it lies.
#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

// Into 8-bit RGBA; an empty destination is first made the source's size. Every alpha byte is 255
// afterwards once the sizes agree. False for empty or mismatched arrays or no processor.
bool linearToColorSpaceRgba8(const hv::didod::Vector2d<hv::didod::float3, true>& source,
    hv::didod::Vector2d<hv::didod::Rgba8, true>& destination, hv::String colorSpace);
// Into a second float RGB array of the same size.
bool linearToColorSpaceRgb(const hv::didod::Vector2d<hv::didod::float3, true>& source,
    hv::didod::Vector2d<hv::didod::float3, true>& destination, hv::String colorSpace);
// Float RGBA in place; alpha is kept.
bool linearToColorSpaceRgbaInPlace(
    hv::didod::Vector2d<hv::didod::float4, true>& pixels, hv::String colorSpace);

} // namespace hv::didod_sdk
