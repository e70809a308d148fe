#pragma once
// Per-node data blocks shared by the texture node kinds: the common texture block and its 3-D
// extension with projection and space codes, and the namedUV block. Every texture kind's block
// begins with one of them (see NodeSlots.h for the frame they belong to).
#include <cstdint>

#include "didod_sdk/graph/NodeSlots.h"
#include "hv_core/ds/HashMap.h"

namespace hv::didod_sdk {

// The leading part of every texture kind's block: "uvCoord" and the sixteen standard outputs.
struct TextureNodeInfo {
    TextureNodeInfo();

    // Binds "uvCoord" then the outputs in order (the frame's messages); false at the first failure.
    bool init(interfaces::INode* node);
    // Caches "uvCoord".
    bool prep() { return uvCoord.prep(); }

    NodeInputSlot<hv::math::Vec2d> uvCoord {"uvCoord"};
    static constexpr int kOutputCount = 16;
    NodeOutputSlot outputs[kOutputCount];
};

// The block of the 3-D texture kinds: the texture part, then the projection inputs and the
// numbers Prep derives from them. The node keeps one of its own for the projection it applies.
struct Texture3dNodeInfo {
    Texture3dNodeInfo();

    // The texture part, then "projection", "space" and "xform"; false at the first failure.
    bool init(interfaces::INode* node);
    // The texture part, then prepProjection.
    bool prep() { return texture.prep() && prepProjection(); }
    // Caches the three projection slots and sets both numbers; false when a slot fails.
    bool prepProjection();
    // Space: "object" 0, "world" 2, anything else 1. Projection: "cubic" 1, "planar" 2,
    // "spherical" 3, "cylindrical" 4, "screen" 5, "screenFit" 6, anything else 0. The texts are
    // the inputs evaluated without a context when connected, else the cached values.
    void setNumbers();

    TextureNodeInfo texture;
    NodeInputSlot<hv::String> projectionSlot {"projection"};
    NodeInputSlot<hv::String> spaceSlot {"space"};
    NodeInputSlot<hv::math::Mat4d> xformSlot {"xform"};
    int32_t projection = 0;
    int32_t space = 0;
    double aspect = 1; // divisor of the image aspect in the screen projections
};

// The namedUV node's data: its output slot and the UV channel it stands for under each
// transform node (keyed by the address of the node's implementation).
struct NamedUVNodeInfo {
    auto slots() { return std::tie(uv); }

    NodeOutputSlot uv {"uv"};
    hv::ds::HashMap<uint64_t, uint64_t> channels;
};

} // namespace hv::didod_sdk
