#pragma once
// Hue, saturation and value with the hue in degrees, in double precision: the conversions that the
// colour variation, the presets and the colour kinds share.
#include "hv_core/math/Types.h"

namespace hv::didod_nodes {

// (h, s, v) with h in degrees, expected in [0, 360), to an opaque colour. The sector is chosen by
// comparing h with 60, 120, ... 300 in turn; the remainder of h / 60 keeps the dividend's sign, so
// hues outside [0, 360) land in the first (negative) or last (360 and above) sector.
hv::math::Rgbad hsvDegreesToRgba(double h, double s, double v);

// (r, g, b) to (hue in degrees in [0, 360), saturation, value); grey gives hue and saturation 0.
hv::math::Vec3d rgbToHsvDegrees(double r, double g, double b);

} // namespace hv::didod_nodes
