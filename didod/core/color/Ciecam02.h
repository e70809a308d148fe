#pragma once
// Colour appearance model (CIECAM02 family, CAM16 form) for fixed default viewing conditions:
// D65 white, adapting luminance 50 cd/m^2, background 20, average surround. Output: CAM16-UCS
// (J', a', b'). The derived quantities of the conditions are stored; only Aw is computed.

#include "didod/core/base/Types.h"

namespace hv::didod {

struct Ciecam02 {
    float whitePoint[3];
    float backgroundY;
    float adaptingLuminance;
    float surroundF;
    float flRoot;
    float surroundC;
    float surroundNc;
    float adaptation[3];
    float fl;
    float n;
    float z;
    float nbb;
    float ncb;
    float aw;

    Ciecam02();

    struct Responses {
        float r, g, b;
    };
    // Compressed, adapted cone responses; a null model selects the shared default.
    static Responses postAdaptationResponse(Ciecam02 const* model, float r, float g, float b);
    // CAM16-UCS (J', a', b') of XYZ with the white at Y = 1; a null model selects the shared default.
    static float3 fromXyz(Ciecam02 const* model, float3 xyz);
};

// The shared default instance.
extern Ciecam02 const defaultCiecam02;

} // namespace hv::didod
