#pragma once
// The fixed PCG32 streams of the procedural geometry. Each generator restarts from its state at
// every call, so a scene always yields the same strands, scatter samples and grass blades.
#include "didod/core/numerics/Gaussian2d.h"

namespace hv::didod {

// Strands and scatter samples: the default stream of the reference PCG32 seeding.
inline Rng defaultGeometryStream() { return Rng {0xea1b84321029ee21ull, 0xb47c73972972b7b7ull}; }
// Grass blades: the bend direction, the length factor and the keep-or-drop test.
inline Rng grassRotationStream() { return Rng {0x405fbe4a32603be3ull, 0x10a5b9d3ull}; }
inline Rng grassLengthStream() { return Rng {0x524b7759fde136f5ull, 0x10a5b9d7ull}; }
inline Rng grassDensityStream() { return Rng {0x49559ad21820b96cull, 0x10a5b9d5ull}; }

} // namespace hv::didod
