#pragma once
// False-colour pictures of the adaptive sampler: per-pixel sample counts scaled by their maximum, and
// the gradient lookup the level, sample and value pictures share. A null or empty gradient stands for
// the grey ramp.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/solvers/ziziro/SensorNoise.h"

namespace hv::didod {
struct ColorGradient;
}

namespace hv::didod::ziziro::cpu::guiding {

// The colour at v of a gradient whose n colours sit evenly over [0, 1]: v <= 0 (or not a number) the
// first, v >= 1 the last, linear between neighbours.
float3 gradientColor(ColorGradient const* gradient, float v);

struct Viewport {
    // The largest count of the image; 0 for an empty image or one of zeros.
    static uint32_t ComputeMaxTotalSamples(RegionPool& pool, Vector2d<uint32_t, true> const& counts);
    // Each pixel of the counts' region: the gradient colour of (count / maximum)^(1/2.2); maximum 0
    // takes the image's own (all first colour when that is 0 too). Pixels outside the picture are
    // not written.
    static void GenerateTotalSamplesImage(RegionPool& pool, Vector2d<float3, true>& picture,
        Vector2d<uint32_t, true> const& counts, ColorGradient const* gradient, uint32_t maximum);
};

} // namespace hv::didod::ziziro::cpu::guiding
