#pragma once
// The 3-D texture point: where the 3-D procedural kinds (noise, Voronoi, flakes) evaluate their
// patterns. The shading point's object-space position is taken in the block's space (object,
// uniform or world), then carried by the block's `xform`: its scale divides the point, so larger
// scales give larger features, and its rotation and translation move it as the row-vector
// transform does. Each kind multiplies the result by its own frequency.
#include "didod_sdk/graph/TextureSlots.h"

namespace hv::didod_nodes {

// An axis of `xform` whose scale is below this in magnitude contributes 0 to the point: the
// pattern is constant along it instead of the point becoming infinite.
constexpr double kMinPointScale = 1e-12;

// An `xform` taken apart: rotation rows, translation and per-axis scales.
struct PointXform {
    double rotation[3][3];
    double translation[3];
    double scale[3];
    bool flat[3];  // the axis contributes 0
    bool identity; // the point passes unchanged (the same values as carrying it)

    void set(const hv::math::Mat4d& xform);
};

// The `xform` of a block taken apart at Prep when it is not connected (then the point does not
// evaluate it per call).
struct PointXformCache {
    PointXform xform;
    bool constant = false;

    // After the block's slots are cached.
    void prep(const hv::didod_sdk::Texture3dNodeInfo& info);
};

hv::math::Vec3d texture3dPoint(
    hv::didod_sdk::EvalCtx* ctx, const hv::didod_sdk::Texture3dNodeInfo& info, const PointXformCache& cache);

} // namespace hv::didod_nodes
