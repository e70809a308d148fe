#pragma once
// Error-diffusion quantisation of float pictures to 8 bits (Jarvis, Judice and Ninke weights over
// 48), one band of rows at a time. Every band seeds its error window from the two source rows
// above it instead of the exact errors, so bands can run in parallel; for a fixed division of
// rows the result is fully determined.

#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod {

struct DitherOptions {
    // The render image: scaled value + carried error as one fused multiply-add, and the warm-up
    // error with the product by 0.003921569 in single precision. The legacy image: a plain product
    // and sum, and the warm-up in double precision.
    bool fusedStep = true;
    bool doubleWarmUp = false;
};

// A float image of 3 (RGB) or 4 (RGBA) floats per pixel, addressed with its own row width; or,
// with rowAt set, rows made as they are asked for (a band asks for its rows in increasing order and
// reads each before it asks for the next).
struct DitherSource {
    float const* data = nullptr;
    uint32_t rowWidth = 0; // pixels per row
    uint32_t channels = 3;
    float const* (*rowAt)(void* context, uint32_t y) = nullptr;
    void* context = nullptr;

    float const* row(uint32_t y) const
    {
        return rowAt ? rowAt(context, y) : data + uint64_t(y) * rowWidth * channels;
    }
};

// Writes rows [y0, y1) of target (columns [0, width), row width targetRowWidth) from source. With
// three channels alpha is 255. When the band's error window cannot be allocated, the band is
// quantised by truncation without diffusion (logged once per call); nothing outside its rows is
// written either way.
void ditherBand(Rgba8* target, uint32_t targetRowWidth, DitherSource const& source, uint32_t width,
    uint32_t y0, uint32_t y1, DitherOptions const& options);

// Test switch: every later window allocation fails while set.
void setDitherWindowFailureForTesting(bool fail);

} // namespace hv::didod
