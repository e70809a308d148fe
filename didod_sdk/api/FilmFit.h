#pragma once
// How a camera's film relates to its sensor and the rendered resolution, and which pixels a
// render region covers.
#include <cstdint>

#include "didod_sdk/api/Sdk.h"
#include "hv_core/math/Types.h"

namespace hv::didod_sdk {

// The part of the sensor that a picture of the resolution covers, in the sensor's unit. The
// picture aspect and the pixel aspect are each kept within 0.001 to 1000.
hv::math::Vec2d fitFilmToResolution(
    FilmFit fit, hv::math::Vec2d sensor, hv::math::Vec2d resolution, double pixelAspect);
// Whether that film spans the sensor's full width.
bool isFilmFitHorizontal(FilmFit fit, hv::math::Vec2d sensor, hv::math::Vec2d resolution, double pixelAspect);

// A region of the size at the offset clipped to a picture of the resolution, every value
// taken as a signed 32-bit number; an empty region keeps its origin within the picture.
Region constrainRegion(hv::math::Vec2u size, hv::math::Vec2i offset, hv::math::Vec2u resolution);

// A real rounded to the nearest integer, halves away from zero, within the 32-bit range;
// not a number gives 0.
int32_t roundToInt32(double value);

} // namespace hv::didod_sdk
