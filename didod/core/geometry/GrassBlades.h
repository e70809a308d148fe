#pragma once
// Grass blades from the samples a mesh scatter made: one cubic curve of four control points (with
// radii) per kept sample. The three random streams restart at every call, and every sample draws
// once from each, so blade i depends only on sample i and the grass node's values there.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/raytrace/Frame.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

struct GrassBlades {
    Vector<uint32_t, true> curveStarts; // 4 j for blade j
    Vector<float4, true> controlPoints; // x, y, z, radius; four per blade
    Vector<float2, true> curveUvs;      // the root's UV channel 0 per blade; only with "mapping" "area"
    bool flat = true;                   // "type" is "flat" (any case)

    void release();
};

// Replaces out by the blades of the grass node over the samples (points, frames, 16 UV pairs per
// sample). False (no blades) when the counts do not belong together or an array cannot be had;
// true otherwise, also with no samples.
bool buildGrassBlades(GrassBlades& out, const hv::didod_sdk::Path& path, const hv::didod_sdk::Node& grass,
    const Vector<float3, true>& points, const Vector<Frame, true>& frames, const Vector<float2, true>& uvs);

} // namespace hv::didod
