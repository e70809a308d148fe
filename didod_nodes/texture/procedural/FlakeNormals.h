#pragma once
// The two tilt distributions of a flake's normal around (0, 0, 1), drawn from a cell's stream.
#include <cstdint>

#include "hv_core/math/Types.h"

namespace hv::didod_nodes::cells {

// A von Mises-Fisher draw whose concentration falls from about 500000 (deviation 0) to about 0.46
// (deviation 1); always finite, the cosine of the tilt held in [-1, 1].
hv::math::Vec3d vonMisesFisherNormal(uint32_t seed, double deviation);

// A random direction of the upper half-space blended with (0, 0, 1) by the deviation (not
// renormalised).
hv::math::Vec3d cellNoiseNormal(uint32_t seed, double deviation);

} // namespace hv::didod_nodes::cells
