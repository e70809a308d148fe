#pragma once
// The regular triangle mesh of a height map over the unit square: one vertex per sample with
// position, upward normal, tangent along u and texture coordinates, two triangles per cell.
// x runs from -0.5 (column 0) to 0.5, y from 0.5 (row 0) to -0.5; z is the stored height.

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

class Heightmap;

// Resizes and fills the five outputs. A map narrower or shorter than 2 samples, or a failed
// allocation (logged), leaves all five empty. sampled reads the heights through the map's
// wrapped bilinear look-up and the normal differences through its clamped one.
void buildHeightmapPoints(Vector<float3, true>& points, Vector<float3, true>& normals,
    Vector<float4, true>& tangents, Vector<float2, true>& uvs, Vector<uint3, true>& triangles,
    Heightmap const& map, bool sampled);

} // namespace hv::didod
