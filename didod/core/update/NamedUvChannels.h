#pragma once
// Named UV channels: transforms that name, per texture, the UV channel their child meshes use,
// turned into "namedUV" context nodes with one channel per transform.
#include <cstddef>
#include <cstdint>

#include "didod_sdk/api/Handles.h"
#include "hv_core/ds/Vector.h"

namespace hv::didod_sdk {

// Where a texture takes its UV channel: 0 to 15 a "defaultUVs" output, -1 unconnected (channel 0
// by default), -2 a "namedUV" node.
constexpr int64_t kUvUnconnected = -1;
constexpr int64_t kUvNamed = -2;

struct ChannelAssignment {
    hv::String name;
    Node texture;
    Node user; // the node whose "uvCoord" carries the choice
    int64_t channel = kUvUnconnected;
    bool operator==(const ChannelAssignment&) const = default;
};

struct NamedUvAssignment {
    Node transform;
    Node texture;
    Node user;
    uint64_t position = 0;
    bool operator==(const NamedUvAssignment&) const = default;
};

// The texture's UV user (through the wrappers' "map", "xAxis", "yAxis", "zAxis", "vec2", "vec3",
// "vec4" inputs, then up the "uvCoord" chain) and its channel index; null when there is none.
Node findUVChannel(Node texture, int64_t& channel);
// Fills the list from the transform's "channels" (cleared first); the number of records.
size_t collectChannelAssignments(const Node& transform, hv::ds::Vector<ChannelAssignment>& out);

} // namespace hv::didod_sdk
