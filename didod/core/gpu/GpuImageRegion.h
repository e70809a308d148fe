#pragma once
// The render region the GPU image programs work on: begin and end (exclusive) in pixels of the
// image, and its size.
#include "didod/core/base/Types.h"

namespace hv::didod {

// setRegion sets it; set-up makes it the whole image.
struct GpuImageRegion {
    uint2 regionSize {0, 0};
    uint2 regionBegin {0, 0};
    uint2 regionEnd {0, 0};

    // begin <= end per axis (not checked).
    void setRegion(uint2 begin, uint2 end)
    {
        regionBegin = begin;
        regionEnd = end;
        regionSize = {end.x - begin.x, end.y - begin.y};
    }
};

} // namespace hv::didod
