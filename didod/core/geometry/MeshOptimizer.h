#pragma once
// The mesh optimiser: rewrites one mesh node in place so that the renderer gets a compact vertex
// list. A triangle list becomes the polygon list, points beyond the highest polygon index are
// dropped, and coincident points with identical attributes are welded, the polygons renumbered.
// A mesh is taken once: afterwards its "optimized" input is true.
//
// impl::optimizeMeshes runs it over a node vector on a short-lived worker pool.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

// Optimises one node; sets result to false when it is a mesh that fails validation, never to true.
// Other nodes are left alone.
void optimizeMeshNode(hv::didod_sdk::Node node, bool& result);

// True when points a and b may share one vertex: equal normals, and with ch > 0 equal uvs and
// tangents in every channel (exact comparison, so NaN is never equal). An entry outside an array
// makes the points different.
bool meshVerticesEqual(uint32_t a, uint32_t b, Vector<float3, true> const& normals,
    Vector<float2, true> const& uvs, Vector<float4, true> const& tangents, uint32_t ch);

} // namespace hv::didod

namespace hv::didod_sdk::impl {

// Optimises every mesh node of the vector on worker threads; false when a mesh failed validation.
bool optimizeMeshes(NodeVector nodes);

} // namespace hv::didod_sdk::impl
