#pragma once
// What the bevelled box's shape operations need beyond its ray test: the element normals, the
// texture layout (every face owns the unit square; the bevels fill its borders), the element
// areas, area-uniform points and the re-projection of edge hits.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/surfaces/BevelBox.h"

namespace hv::didod {

constexpr uint32_t kBevelBoxElements = 26;

// Faces their outward axis, corners and edges the hit normal; a single-face box its face's axis.
float3 bevelBoxElementNormal(const BevelBox& box, uint32_t element, float3 ng);
// An element's (u, v) from the ray test in the box's texture layout.
float2 bevelBoxTextureUv(const BevelBox& box, uint32_t element, float2 uv);
// The 26 element areas (faces, corner octants, x, y, z edge quarters) under a mean scale s; false
// (all zero) when s is not positive.
bool bevelBoxElementAreas(const BevelBox& box, double s, double out[kBevelBoxElements]);
// A local point, outward normal and element, uniform by area: u0 picks the element, u places the
// point on it. False when the area is below 1e-24.
bool bevelBoxSampleLocal(
    const BevelBox& box, double3& point, float3& normal, uint32_t& element, float u0, float2 u);
// An edge hit (elements 14-25) re-projected onto its cylinder, in object space; false for the
// other elements (their point is origin + t direction).
bool bevelBoxEdgeHitPoint(const BevelBox& box, double3& local, const RayHit& hit);

} // namespace hv::didod
