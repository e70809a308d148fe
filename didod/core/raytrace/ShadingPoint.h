#pragma once
// The surface point of a hit as a surface's surfacePoint fills it.
#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod {

struct ShadingPoint {
    // What the side tests of light samples look at.
    enum Kind : int32_t {
        GeometricSide = 0, // a surface point; side tests use geometricNormal
        ShadingSide = 1,   // a surface point; side tests use shadingNormal
        Medium = 2,        // a point inside a medium: no surface, no side tests
    };

    float3 position {};
    float3 frontPoint {};      // pushed off the surface along the normal
    float3 backPoint {};       // pushed off against the normal
    float3 geometricNormal {}; // unit, facing the incoming ray
    float3 shadingNormal {};   // unit
    int32_t kind = GeometricSide;

    float3 sideNormal() const { return kind == ShadingSide ? shadingNormal : geometricNormal; }
};

static_assert(sizeof(ShadingPoint) == 64);

} // namespace hv::didod
