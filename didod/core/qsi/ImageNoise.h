#pragma once
// Picture noise: Gaussian noise of a fixed strength or signal-dependent (photon-like) noise whose
// deviation grows with the square root of the value, per channel, blended with its monochrome
// form (every channel moved by the same luminance change) by the chromaticity. Every pixel has its
// own generator, so the result depends on neither the worker count nor the division of the work.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/numerics/Gaussian2d.h"

namespace hv::didod {

struct ImageNoiseSettings {
    float gaussianStrength = 0.0f; // deviation of the Gaussian noise
    float poissonStrength = 0.0f;  // factor of the signal-dependent noise
    float chromaticity = 0.0f;     // 1 colour noise, 0 monochrome noise
    uint32_t mode = 0;             // 0 off, 1 gaussian, 2 poisson
};

class ImageNoise {
public:
    float gaussianStrength = 0.0f;
    float poissonStrength = 0.0f;
    float chromaticity = 0.0f;
    uint32_t mode = 0;
    // Workers of the pool each call builds; 0 is one per processor.
    uint32_t workerCount = 0;

    // Writes the noisy version of source into picture (same sizes; anything else does nothing).
    void apply(Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed,
        ImageNoiseSettings const& settings);
    // The two kinds; rng is not drawn from (every pixel has its own generator).
    void gaussian(
        Rng& rng, Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed);
    // A negative channel has deviation 0.
    void poisson(
        Rng& rng, Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed);

private:
    void run(
        Vector2d<float3, true>& picture, Vector2d<float3, true> const& source, unsigned seed, bool signal);
};

// Clamp to [0, 1], smaller-of-1 first, so that a value that is not a number becomes 0.
inline float clampUnit(float v)
{
    v = 1.0f < v ? 1.0f : v;
    return v > 0.0f ? v : 0.0f;
}

// c x noisy + (1 - c) x clamp(base + dY) per channel, dY the luminance change of noisy over base.
inline float3 blendChromaticity(float3 noisy, float3 base, float c)
{
    float const dy
        = 0.2126f * (noisy.x - base.x) + 0.7152f * (noisy.y - base.y) + 0.0722f * (noisy.z - base.z);
    float const k = 1.0f - c;
    return {c * noisy.x + k * clampUnit(base.x + dy), c * noisy.y + k * clampUnit(base.y + dy),
        c * noisy.z + k * clampUnit(base.z + dy)};
}

} // namespace hv::didod
