#pragma once
// Colour-space conversions of single colours (D65 white throughout): CIE XYZ, linear and encoded
// sRGB, xyY, ACES2065-1 (AP0) and HSV, and the CIEDE2000 difference of two CIELAB colours.
// XYZ is relative: Y = 1 is the white's luminance. Stateless and reentrant.

#include "didod/core/base/Types.h"

namespace hv::didod {

// Row-major 3 x 3 matrices of the XYZ / linear sRGB conversions; each output is
// (m[0] a + m[1] b) + m[2] c, the order every vector kernel keeps.
inline constexpr float kXyzToLinearSrgb[9] = {3.2404542f, -1.5371385f, -0.4985314f, -0.969266f, 1.8760108f,
    0.041556f, 0.0556434f, -0.2040259f, 1.0572252f};
inline constexpr float kLinearSrgbToXyz[9] = {
    0.4124564f, 0.3575761f, 0.1804375f, 0.2126729f, 0.7151522f, 0.072175f, 0.0193339f, 0.119192f, 0.9503041f};

// m c in the order above.
constexpr float3 transform3(float const (&m)[9], float3 const& c)
{
    return {m[0] * c.x + m[1] * c.y + m[2] * c.z, m[3] * c.x + m[4] * c.y + m[5] * c.z,
        m[6] * c.x + m[7] * c.y + m[8] * c.z};
}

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
