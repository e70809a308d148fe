#pragma once
// The surface part of a hit's evaluation context that both solvers share: the UV channels of a
// hit in the solvers' own record, and the turn a material's normal input (a bump or normal map)
// gives the shading frame. The context's own fields are filled by ShadingContext::setInstance.
#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Ray.h"

namespace hv::didod {

class Instance;
class Material;
class ShadingContext;

// The 16 UV channels of a hit (as the intersector's facing-normal query answers them); every
// channel 0 for an instance without an intersector.
void hitUvSet(UvSet& out, const Instance& instance, const Ray& ray, const RayHit& hit);

// The material's normal input (a world-space direction built on the hit's tangent frame) turns the
// shading frame: the tangent follows the new normal, and a normal that would face away from the
// geometric side (geometricNormal, facing the ray) is lifted just above it. The map's tangent frame
// is that of the UV channel its coordinates name, with row 0 the tangent that goes with u; a
// mirrored mapping hands it its tangent turned back. The context is left with the final frame.
// True when the normal changed (the frame's tangent may change either way).
bool applyNormalInput(ShadingContext& context, Frame& frame, const Instance& instance,
    const Material& material, const RayHit& hit, float3 geometricNormal);

} // namespace hv::didod
