#pragma once
// The frame of node-kind data blocks: typed input slots, output slots, and the binding (Init),
// check (Prep) and release (Free) of a block. A block type lists its slots in order through
// `slots()`, a tuple of references; anything with `init(node)` and `prep()` may stand in it
// (the texture part of a texture kind's block does).
//
// A kind of the core node library builds on it this way:
//   struct CheckerNodeInfo {                       // the base kind's part first, then own slots
//       auto slots() { return std::tie(texture3d, color1, outColor); }
//       Texture3dNodeInfo texture3d;
//       NodeInputSlot<hv::math::Rgbad> color1 {"color1"};
//       ...
//   };
//   Init: initNodeInfo<CheckerNodeInfo>(node, data)   binds every slot in order
//   Prep: prepNodeInfo<CheckerNodeInfo>(node, data)   caches every input slot in order
//   Eval: evalNodeInfo<CheckerNodeInfo>(ctx), then slot.eval(ctx) and output.requested(*ctx)
//   Free: freeNodeInfo<CheckerNodeInfo>(data)
// Every failure logs the frame's one message set (see NodeSlots.cpp).
#include <tuple>

#include "didod_sdk/interfaces/AttrType.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/interfaces/IInput.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

// The attribute type a slot of value type T requires and its reader.
template <class T>
struct NodeSlotType;

#define HV_NODE_SLOT_TYPE(T, attr, reader)                                                                   \
    template <>                                                                                              \
    struct NodeSlotType<T> {                                                                                 \
        static constexpr AttrType type = AttrType::attr;                                                     \
        static bool read(const interfaces::IInput& in, T& out, bool evaluate, EvalCtx* ctx)                  \
        {                                                                                                    \
            return in.reader(out, evaluate, ctx);                                                            \
        }                                                                                                    \
    };
HV_NODE_SLOT_TYPE(bool, Bool, asBool)
HV_NODE_SLOT_TYPE(long, Int, asInt)
HV_NODE_SLOT_TYPE(unsigned long, UInt, asUInt)
HV_NODE_SLOT_TYPE(double, Real, asReal)
HV_NODE_SLOT_TYPE(hv::math::Vec2d, Vec2, asVec2)
HV_NODE_SLOT_TYPE(hv::math::Vec3d, Vec3, asVec3)
HV_NODE_SLOT_TYPE(hv::math::Vec4d, Vec4, asVec4)
HV_NODE_SLOT_TYPE(hv::math::Pos2d, Pos2, asPos2)
HV_NODE_SLOT_TYPE(hv::math::Pos3d, Pos3, asPos3)
HV_NODE_SLOT_TYPE(hv::math::Quatd, Quat, asQuat)
HV_NODE_SLOT_TYPE(hv::math::Rgbad, Rgba, asRgba)
HV_NODE_SLOT_TYPE(hv::math::Mat3d, Mat3, asMat3)
HV_NODE_SLOT_TYPE(hv::math::Mat4d, Mat4, asMat4)
HV_NODE_SLOT_TYPE(hv::String, String, asString)
HV_NODE_SLOT_TYPE(interfaces::INode*, Node, asNode)
HV_NODE_SLOT_TYPE(hv::BufRef, Buffer, asBuffer)
#undef HV_NODE_SLOT_TYPE

namespace slots {
// The node's input of that name when it has the type; else logs "Input '%s' not found on node
// '%s'." or "Wrong type for '%s': %s." (the input's path and type) and answers null.
interfaces::IInput* findTypedInput(interfaces::INode* node, const hv::String& name, AttrType type);
// The node's input of that name when it has the type; else logs the Init failure and answers null.
interfaces::IInput* resolveInput(interfaces::INode* node, const hv::String& name, AttrType type);
// Logs the Prep failure of a slot (with the null-input error first when asked) and answers false.
bool prepFailed(const hv::String& name, bool nullInput);
} // namespace slots

// One input of a node: resolved at Init, its value cached at Prep, read per evaluation.
template <class T>
struct NodeInputSlot {
    explicit NodeInputSlot(const char* slotName = "") : name(slotName) { }

    hv::String name;
    interfaces::IInput* input = nullptr; // the node's input, not owned
    T value {};                          // the value read at Prep
    bool isConstant = true;              // value stands for every evaluation of the render
    bool isUvCoord = false;              // the input is "uvCoord": never constant

    bool init(interfaces::INode* node)
    {
        input = nullptr;
        value = T {};
        isConstant = false;
        isUvCoord = false;
        interfaces::IInput* in = slots::resolveInput(node, name, NodeSlotType<T>::type);
        if (!in) return false;
        isUvCoord = in->name() == "uvCoord";
        input = in;
        return true;
    }

    bool prep()
    {
        if (!input) return slots::prepFailed(name, true);
        isConstant = !isUvCoord && !input->connected();
        if (!NodeSlotType<T>::read(*input, value, false, nullptr)) return slots::prepFailed(name, false);
        return true;
    }

    // The input evaluated with the context when the slot is not constant and that succeeds, else
    // the cached value. With a null context the input is evaluated without one.
    T eval(EvalCtx* ctx) const
    {
        if (!isConstant && input) {
            T v {};
            if (NodeSlotType<T>::read(*input, v, true, ctx)) return v;
        }
        return value;
    }
};

// One output of a node: resolved at Init; Eval recognises the requested output by its pointer.
struct NodeOutputSlot {
    explicit NodeOutputSlot(const char* slotName = "") : name(slotName) { }

    hv::String name;
    interfaces::IOutput* output = nullptr; // the node's output, not owned

    bool init(interfaces::INode* node);
    bool prep() { return true; }
    bool requested(const EvalCtx& ctx) const { return output && ctx.output == output; }
};

// An output whose value the kind keeps between Prep and Eval (the name a smart node stands for):
// Init rebinds the output and keeps the value; only the kind's Prep writes it.
template <class T>
struct NodeValueOutputSlot : NodeOutputSlot {
    explicit NodeValueOutputSlot(const char* slotName = "") : NodeOutputSlot(slotName) { }

    T value {};
};

// Logs "Null node passed to <where>." and answers false.
bool nullNodeInfoArgument(const char* what, const char* where);

// Init of a kind: creates the block in *data when there is none, then resolves every slot in
// order; the first failure ends it (the block stays for Free).
template <class Info>
bool initNodeInfo(interfaces::INode* node, void** data)
{
    if (!node) return nullNodeInfoArgument("node", "initNodeInfo");
    if (!*data) *data = new Info();
    return std::apply(
        [node](auto&... slot) { return (slot.init(node) && ...); }, static_cast<Info*>(*data)->slots());
}

// The check at the start of every Prep: the block, or null (logged) for a null node or data.
template <class Info>
Info* getNodeInfo(interfaces::INode* node, void* data)
{
    if (!node) return nullNodeInfoArgument("node", "getNodeInfo"), nullptr;
    if (!data) return nullNodeInfoArgument("data", "getNodeInfo"), nullptr;
    return static_cast<Info*>(data);
}

// getNodeInfo, then every input slot prepared in order: the block, or null after the first failure.
template <class Info>
Info* prepNodeInfo(interfaces::INode* node, void* data)
{
    Info* info = getNodeInfo<Info>(node, data);
    if (!info) return nullptr;
    const bool ok = std::apply([](auto&... slot) { return (slot.prep() && ...); }, info->slots());
    return ok ? info : nullptr;
}

// Free of a kind: the block's members are released in reverse order.
template <class Info>
bool freeNodeInfo(void** data)
{
    delete static_cast<Info*>(*data);
    *data = nullptr;
    return true;
}

// The block of the context's node for an Eval: null for a null context or block.
template <class Info>
const Info* evalNodeInfo(const EvalCtx* ctx)
{
    return ctx ? static_cast<const Info*>(ctx->nodeData) : nullptr;
}

} // namespace hv::didod_sdk
