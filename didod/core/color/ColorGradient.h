#pragma once
// Colour ramps of the developer heat-map images: a gradient owns its linear RGB colours, and four
// built-in gradients hold the published maps "magma", "inferno", "turbo" and "viridis".

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

struct ColorGradient {
    Vector<float3, true> colors;

    ColorGradient() = default;
    // Copies n RGB triples; decodeSrgb applies the sRGB decoding to every channel.
    ColorGradient(float const* rgb, uint64_t n, bool decodeSrgb);
    ~ColorGradient() = default;
};

// The built-in gradients (256 entries each, decoded from their stored sRGB tables; entries 1 to 9
// equal entry 10). Built on first use; empty when the tables are not embedded.
ColorGradient const& gradientMagma();
ColorGradient const& gradientInferno();
ColorGradient const& gradientTurbo();
ColorGradient const& gradientViridis();
// The black-to-white ramp of 256 linear greys (entry i is i / 255): what a heat map shows when its
// setting names no built-in gradient.
ColorGradient const& gradientGrey();
// The built-in gradient of a heat-map setting: "magma", "inferno", "turbo" or "viridis"; null otherwise.
ColorGradient const* builtinGradient(char const* name);

// Copies entry 10 into entries 1 to 9 of a gradient of at least 11 entries; true.
bool adjustBuiltinGradient(ColorGradient& gradient);
// The same for the four built-in gradients (already done when they are built); true.
bool adjustBuiltinGradients();

} // namespace hv::didod
