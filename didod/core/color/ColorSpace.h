#pragma once
// Colour-space conversions of single colours (D65 white throughout): CIE XYZ, linear and encoded
// sRGB, xyY, ACES2065-1 (AP0) and HSV, and the CIEDE2000 difference of two CIELAB colours.
// XYZ is relative: Y = 1 is the white's luminance. Stateless and reentrant.

#include "didod/core/base/Types.h"

namespace hv::didod {

float linearToSrgb(float v);
float srgbToLinear(float e);
float3 xyzToLinearSrgb(float3 const& xyz);
float3 xyzToSrgb(float3 const& xyz);
float3 linearSrgbToXyz(float3 const& rgb);
float3 srgbToXyz(float3 const& rgb);
float3 acesAp0ToXyz(float3 const& rgb);
float3 d65WhiteXyz(float luminance);
// No guard for black: X + Y + Z = 0 gives non-finite x and y.
float3 xyzToXyy(float3 const& xyz);
// (0, 0, 0) when y is zero or not a number.
float3 xyyToXyz(float3 const& xyy);
// H in degrees; S and V are not clamped.
float3 hsvToRgb(float3 const& hsv);
float deltaE2000(float3 const& lab1, float3 const& lab2);

} // namespace hv::didod
