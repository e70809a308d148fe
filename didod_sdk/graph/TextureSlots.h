#pragma once
// Per-node data blocks shared by the texture node kinds: named input and output slots,
// the common texture block and its 3-D extension with projection and space codes.
#include <cstdint>

#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

// A named string input: the node's input (not counted) and a stored value.
struct NodeInputSlot {
    explicit NodeInputSlot(const char* slotName = "") : name(slotName) { }
    hv::String name;
    interfaces::IInput* input = nullptr;
    hv::String value;
    bool useValue = true; // prep uses value and does not read the input

    // The input's evaluated text when useValue is off and it reads, else the stored value.
    hv::String text() const;
};

struct NodeOutputSlot {
    hv::String name;
    interfaces::IOutput* output = nullptr;
};

struct TextureNodeInfo {
    TextureNodeInfo();

    struct UvSlot {
        hv::String name;
        interfaces::IInput* input = nullptr;
        void* extra0 = nullptr;
        void* extra1 = nullptr;
        bool first = true;
        bool second = false;
    } uvCoord;
    static constexpr int kOutputCount = 16;
    NodeOutputSlot outputs[kOutputCount];
};

struct Texture3dNodeInfo {
    Texture3dNodeInfo();

    // Space: "object" 0, "world" 2, anything else 1. Projection: "cubic" 1, "planar" 2,
    // "spherical" 3, "cylindrical" 4, "screen" 5, "screenFit" 6, anything else 0.
    void prep();

    TextureNodeInfo texture;
    NodeInputSlot projectionSlot {"projection"};
    NodeInputSlot spaceSlot {"space"};
    NodeInputSlot xformSlot {"xform"};
    int projection = 0;
    int space = 0;
};

// The namedUV node's data: its output slot and the UV channel it stands for under each
// transform node (keyed by the address of the node's implementation).
struct NamedUVNodeInfo {
    NamedUVNodeInfo() { uv.name = hv::String("uv"); }

    NodeOutputSlot uv;
    hv::ds::HashMap<uint64_t, uint64_t> channels;
};

} // namespace hv::didod_sdk
