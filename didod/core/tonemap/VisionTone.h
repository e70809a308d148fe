#pragma once
// A perception-based tone mapper: each cone response (L, M, S) of the colour is compressed with a
// contrast-controlled curve, the differences between the cones are scaled (vibrance), and colours
// pushed outside the sRGB cube are brought back to its boundary along the line towards grey.
#include <memory>

#include "didod/core/tonemap/Tonemapping.h"

namespace hv::didod {

// 3 x 3 matrices are row-major and applied to column vectors.
struct VisionToneState {
    float2 primaries[3];       // chromaticities of the output space's red, green and blue
    float2 white;              // chromaticity of the output space's white
    float xyzToRgb[9];         // CIE XYZ to the output space's linear RGB
    float rgbToXyz[9];         // the output space's linear RGB to CIE XYZ
    float exposure;            // linear exposure of the cone responses
    float contrast;            // twice the exponent of the compression curve
    float vibrance;            // gain of the differences between the cones; 1 is neutral
    float xyzToCone[9];        // CIE XYZ to cone responses, the white giving 1 in each
    float centering[9];        // removes the mean of three values
    float xyzToConeVibrant[9]; // xyzToCone with vibrance applied
    float coneToRgb[9];        // normalised cone responses to linear RGB
    float greyScale;           // 3 / the sum of the white's normalised cone responses
};

// The D65 white of sRGB.
inline constexpr float2 kSrgbWhite {0.3127f, 0.329f};

class VisionTone : public Tonemapping {
public:
    std::unique_ptr<VisionToneState> state; // null until the first set-up

    // Builds a new state for sRGB output whose cone normalisation uses the white chromaticity,
    // and installs it only when complete. On failure (a chromaticity with y = 0, a singular cone
    // matrix) it logs the reason, keeps the previous state and answers false.
    bool setup(float exposure, float contrast, float vibrance, float2 white = kSrgbWhite);
    // Requires a state.
    float3 apply(float3 xyz) const override;
};

// The cone response (L, M, S) of the colour of chromaticity (x, y) and luminance 1; false when
// y = 0.
bool coneResponse(float2 xy, float3& lms);
// v divided, cone by cone, by the cone response of the chromaticity; false when y = 0.
bool coneGains(float3 v, float2 xy, float3& gains);
// Where the segment from the grey point (clamped to the unit cube) towards the colour leaves the
// cube, or the colour itself when the segment stays inside.
float3 clipTowardsGrey(float3 grey, float3 colour);

} // namespace hv::didod
