#pragma once
// An analysis view that replaces each pixel by a colour encoding its luminance: black rising to
// blue below 0.1, blue through cyan and green to yellow up to 1, yellow to red up to 2, red above.
#include "didod/core/tonemap/Tonemapping.h"

namespace hv::didod {

class FalseColor : public Tonemapping {
public:
    float exposure = 1.0f; // linear scale of the luminance
    float gamma = 1.0f;    // exponent of the scaled luminance

    void setup(float exposureScale, float gammaExponent);
    float3 apply(float3 xyz) const override;
    void applyRow(float3 const* in, float3* out, size_t count) const override;
};

} // namespace hv::didod
