#pragma once
// The double-precision ray and hit record of the ray queries.
#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod {

struct Ray {
    double3 origin {};
    double3 direction {}; // need not be unit length
};

// Filled only when a hit is found. On entry t is the far limit of the query; a query caller
// presets element to -1, and element != -1 afterwards means a hit.
struct RayHit {
    double t = 0.0;
    float3 Ng {}; // geometric normal in the space of the hit geometry, not normalised
    float u = 0.0f;
    float v = 0.0f;
    uint32_t element = UINT32_MAX;
    uint32_t instance = UINT32_MAX; // position of the hit instance in the render scene
};

// The texture coordinates of a point in all 16 UV channels, channel 0 first.
struct UvSet {
    float2 uv[16];
};

static_assert(sizeof(UvSet) == 128);

} // namespace hv::didod
