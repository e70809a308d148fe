#pragma once
// The instance matrices of one scatter node: candidate points of each surface mesh on each path,
// thinned by the density multiplier, turned and scaled at random within the node's ranges, and
// placed in world space.
#include <cstdint>

#include "didod/core/scene/NodeMap.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/math/Types.h"

namespace hv::didod {

class Mesh;

// Appends one matrix (groups: images of local x, y, z with 0, then the translation and 1) per
// surviving candidate to out; answers how many surfaces had paths and a mesh (processed, with or
// without instances). Reads only the node, the tables and the meshes: calls for different
// nodes may run at once, each with path objects of its own (a path refreshes its cached
// transform steps while its nodes are dirty).
int32_t buildScatterInstances(const hv::didod_sdk::Node& scatter, const hv::didod_sdk::NodeVector& surfaces,
    const NodeMap<hv::didod_sdk::PathVector>& paths, const NodeMap<Mesh*>& meshes,
    hv::ds::Vector<hv::math::Mat4f>& out);

// The three random streams of every path: for each candidate in turn one draw of each, in [0, 1).
struct ScatterStreams {
    uint64_t state[3] = {0xa1a78eff64b63899ull, 0xf9f9832cb14bb7c8ull, 0x3769e1c24c9fbe5aull};
    static constexpr uint64_t kIncrement[3] = {0x10a5b9d5ull, 0x10a5b9d7ull, 0x10a5b9d1ull};
    // Fills 3 n values: V[3i], V[3i + 1], V[3i + 2].
    void draw(float* values, uint64_t n);
};

// The rotation part of D made unit per axis and inverted (identity when an axis is too short),
// as a column matrix: what keeps local z on the world z axis once D is applied.
void verticalWorldFrame(const float d[16], float out[3][3]);

} // namespace hv::didod
