#pragma once
// Tangent frames of mesh nodes: what the generator reads of one step and channel, and the test
// seam that stands in for the generator.
#include <cstdint>

#include "didod/core/tangentspace/TangentSpace.h"
#include "hv_core/ds/BufRef.h"

namespace hv::didod_sdk {

// The user data of one generator run: typed views of the step (polygons Vec4u, points Pos3f,
// normals Vec3f or none, UVs Vec2f, tangents Vec4f), the channel count and the channel.
struct MeshTangentContext {
    hv::BufRef polygons, points, normals, uvs, tangents;
    uint64_t channels = 0;
    uint64_t channel = 0;
};

// The callbacks over a MeshTangentContext (the full setter is null).
const hv::didod::tangentspace::Interface& meshTangentInterface();

// One generator run for a channel; 0 is a failure.
using TangentChannelRunner = int (*)(const hv::didod::tangentspace::Context* context, uint64_t channel);
// Replaces the runner (null restores the generator); answers the previous one.
TangentChannelRunner setTangentChannelRunner(TangentChannelRunner runner);

} // namespace hv::didod_sdk
