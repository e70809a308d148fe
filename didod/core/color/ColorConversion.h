#pragma once
// Conversions of the renderer's linear float pixel arrays into a named colour space, in place or
// into a second array, through the shared colour configuration. An empty colour-space name means
// "sRGB". The caller's memory is converted where it lies.
#include <memory>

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

// One conversion from linear float RGB into a colour space, applied to blocks of rows: the
// processor is found once (an error is logged once when there is none), and each block is
// converted on the calling thread exactly as the whole-array conversion converts its rows.
class LinearToColorSpaceRows {
public:
    explicit LinearToColorSpaceRows(hv::String colorSpace);
    ~LinearToColorSpaceRows();
    LinearToColorSpaceRows(const LinearToColorSpaceRows&) = delete;
    LinearToColorSpaceRows& operator=(const LinearToColorSpaceRows&) = delete;

    bool valid() const { return m_processor != nullptr; }
    // `rows` rows of `width` RGB pixels, packed, from source into destination (which may be the
    // same memory). False when there is no processor or the conversion fails.
    bool convert(const float* source, float* destination, uint32_t width, uint32_t rows) const;

private:
    struct Processor;
    std::unique_ptr<Processor> m_processor;
    hv::String m_colorSpace;
};

} // namespace hv::didod_sdk
