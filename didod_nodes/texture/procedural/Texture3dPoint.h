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

hv::math::Vec3d texture3dPoint(hv::didod_sdk::EvalCtx* ctx, const hv::didod_sdk::Texture3dNodeInfo& info);

} // namespace hv::didod_nodes
