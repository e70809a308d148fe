#pragma once
// Cumulative tables as pictures.
#include <cstdint>

#include "didod/core/base/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// Writes the per-cell weights of a cumulative table (entry j minus entry j - 1), scaled so the
// largest is 1, as a width x height picture in "sRGB"; cells beyond the table are black.
void writeCdfImage(Vector<float, true> const& table, hv::String path, uint32_t width, uint32_t height);

} // namespace hv::didod
