#pragma once
// The frame of the smart preset kinds: each presents a compact set of inputs and, at Prep, writes a
// hidden graph of standard nodes into its scene, named after itself, and names the graph's root on
// `outNode`. Every write of a Prep goes through the helpers below, which leave an input alone when
// it already holds the value and the connection asked for, so a second Prep of an unchanged
// preset raises no scene event and records no undo step.
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <vector>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/HsvColour.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/util/XformParts.h"

namespace hv::didod_nodes {

using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::NodeInputSlot;
using hv::didod_sdk::NodeValueOutputSlot;
using hv::didod_sdk::Output;
using hv::didod_sdk::Scene;

// The hidden nodes a preset's builds found or made, by name prefix and suffix, kept in the
// preset's block between Preps. An entry holds while no node of the scene has lost its name since
// it was kept (the scene's unbinding stamp): a node created since cannot have taken the name.
class HiddenNodeCache {
public:
    // The node kept under prefix + suffix at this stamp; null when none is.
    hv::didod_sdk::interfaces::INode* find(unsigned long stamp, const hv::String& prefix, const char* suffix);
    // Keeps the node found under prefix + suffix at this stamp.
    void keep(unsigned long stamp, const hv::String& prefix, const char* suffix,
        hv::didod_sdk::interfaces::INode* node);

private:
    struct Entry {
        hv::String prefix;
        const char* suffix;
        hv::didod_sdk::interfaces::INode* node; // valid while the stamp holds
    };
    unsigned long m_stamp = 0;
    std::vector<Entry> m_entries;
};

// While it lives, hiddenNode on this thread finds and keeps its nodes in the cache (the build of
// one preset); a null cache turns keeping off, as for the Preps of the built nodes.
class HiddenNodeScope {
public:
    explicit HiddenNodeScope(HiddenNodeCache* cache);
    ~HiddenNodeScope();
    HiddenNodeScope(const HiddenNodeScope&) = delete;
    HiddenNodeScope& operator=(const HiddenNodeScope&) = delete;

private:
    HiddenNodeCache* m_previous;
};

// The block of the smart kinds that bind no input slot: the name of the generated root only.
struct SmartNodeInfo {
    auto slots() { return std::tie(outNode); }
    NodeValueOutputSlot<hv::String> outNode {"outNode"};
    HiddenNodeCache hidden;
};

// The preset Eval form: answers `outNode` with the stored name; false for a null context or block,
// another output or a null result.
bool answerOutNode(const EvalCtx* ctx, void* result, const NodeValueOutputSlot<hv::String>* outNode);

template <class Info>
bool presetEval(const EvalCtx* ctx, void* result)
{
    const Info* info = hv::didod_sdk::evalNodeInfo<Info>(ctx);
    return answerOutNode(ctx, result, info ? &info->outNode : nullptr);
}

// Copies the source's value (evaluated through its connection, with no context) onto the
// destination, then connects the destination to the source's output or disconnects it. Null,
// array and object sources copy no value. Nothing happens for one input onto itself.
void copyNodeInput(Input destination, const Input& source);
// copyNodeInput for every input of the source that the destination has under the same name and
// type, arrays and objects left out; nothing for a node onto itself.
// Inputs named in `except` are left to the caller, which writes their final state itself.
void copyNodeInputs(const Node& source, Node destination, std::initializer_list<const char*> except = {});
// The value step of copyNodeInput alone.
void copyNodeInputValue(Input destination, const Input& source);

// The member of that name of an object input (found through hiddenInput's index hint; nothing is
// created).
Input memberOf(const Input& object, const char* name);

// (hue in degrees, saturation, value) of a colour; the alpha is ignored.
inline hv::math::Vec3d rgbToHsvDegrees(const hv::math::Rgbad& c) { return rgbToHsvDegrees(c.r, c.g, c.b); }
using hv::didod_sdk::normalizeByLargestAxis;

// ---- The writes of a Prep --------------------------------------------------------------------

namespace presetwrite {

template <class T>
struct Value;

// The typed read and write of every value type, from the attribute-type table.
#define HV_PRESET_VALUE(Name, T)                                                                             \
    template <>                                                                                              \
    struct Value<T> {                                                                                        \
        static constexpr AttrType type = AttrType::Name;                                                     \
        static T stored(const Input& in) { return in.as##Name(false, nullptr); }                             \
        static T evaluated(const Input& in) { return in.as##Name(true, nullptr); }                           \
        static void write(Input& in, const T& v) { in.set##Name(v); }                                        \
    };
HV_ATTR_PLAIN_TYPES(HV_PRESET_VALUE)
HV_PRESET_VALUE(String, hv::String)
HV_PRESET_VALUE(Node, Node)
HV_PRESET_VALUE(Buffer, hv::BufRef)
#undef HV_PRESET_VALUE

template <class T>
bool sameValue(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, hv::String>)
        return a == b;
    else if constexpr (std::is_same_v<T, Node>)
        return a.impl() == b.impl();
    else if constexpr (std::is_same_v<T, hv::BufRef>)
        return a.ptr == b.ptr && a.type == b.type && a.count == b.count && a.stride == b.stride
            && a.offset == b.offset;
    else
        return std::memcmp(&a, &b, sizeof(T)) == 0; // plain doubles: NaN matches itself
}

} // namespace presetwrite

// Writes the value unless the input already holds it; a null input is left alone.
template <class T>
void assign(Input in, const T& value)
{
    using V = presetwrite::Value<T>;
    if (in.isNullHandle()) return;
    if (presetwrite::sameValue(V::stored(in), value)) return;
    V::write(in, value);
}
// The text form: compared with the stored text before any string is made.
inline void assign(Input in, const char* text)
{
    if (in.isNullHandle() || presetwrite::Value<hv::String>::stored(in) == text) return;
    presetwrite::Value<hv::String>::write(in, hv::String(text));
}

// Connects the input to the output, or disconnects it for a null output; nothing when it already is.
void connectTo(Input in, const Output& output);
// Sets the input to no node.
inline void clearNode(Input in) { assign(in, Node()); }

// The input of that name on a hidden node or array element; a node lacking it gets it created with
// the type, so what a Prep writes is never lost. Null for a null owner.
Input hiddenInput(const Node& owner, const char* name, AttrType type);
Input hiddenInput(const Input& owner, const char* name, AttrType type);

// The node's array input of that name, null when it has none (nothing is created).
Input arrayInput(const Node& node, const char* array);
// The element i of the node's array input (null when there is none).
Input arrayElement(const Node& node, const char* array, unsigned long i);

// The output of that name on a hidden node; null when the node lacks it (a node of another kind).
Output hiddenOutput(const Node& node, const char* name);

// assign through hiddenInput: the typed write of one named input of a hidden node or element.
template <class Owner, class T>
void put(const Owner& owner, const char* name, const T& value)
{
    if constexpr (std::is_same_v<T, const char*> || std::is_array_v<T>)
        assign(hiddenInput(owner, name, AttrType::String), static_cast<const char*>(value));
    else
        assign(hiddenInput(owner, name, presetwrite::Value<T>::type), value);
}

// The stored value of the source written onto the destination, then its connection mirrored; a
// connected source is not evaluated.
template <class T>
void mirrorStored(Input destination, const Input& source)
{
    assign(destination, presetwrite::Value<T>::stored(source));
    connectTo(destination, source.output());
}

// The value written, then the source's connection mirrored onto the input.
template <class T>
void assignConnected(Input in, const T& value, const Input& source)
{
    assign(in, value);
    connectTo(in, source.output());
}

// Appends elements to the array input until it holds `count`, at most the missing number. An array
// that does not grow (a node of another kind under a hidden name, a null node) logs "Cannot grow
// '%s' of node '%s'." once and answers false; the Prep goes on.
bool growArray(const Node& owner, const char* name, unsigned long count);
// The array input made to hold exactly `count` elements: extra ones removed from the end, missing
// ones appended (growArray).
void resizeArray(const Node& owner, const char* name, unsigned long count);

// Connects the input X of a material root to the source output (a null output disconnects). A
// blend root passes it on instead: its own X is disconnected and the X of the material of each
// of its `materials` elements is connected. Nodes lacking X are passed over.
void propagateToRoot(const Node& root, const char* name, const Output& source);

// The hidden node N + suffix: found by name whatever its kind, else created of the kind. Within a
// HiddenNodeScope the node is kept in its cache and found there again.
Node hiddenNode(Scene& scene, const hv::String& presetName, const char* suffix, const char* kind);

// The weighted base colour of the layered presets: the stored colour is taken as 8-bit values
// when a component exceeds 1 (its RGB divided by 255), then weighted; the alpha is 1.
hv::math::Rgbad weightedBaseColor(hv::math::Rgbad color, double weight);

// The nodes of a dependency list, in its order.
std::vector<Node> nodeList(const hv::didod_sdk::NodeVector& nodes);

} // namespace hv::didod_nodes

namespace hv::didod_nodes {

// What every preset Prep works on: the preset node, its scene and its name N.
struct PresetScope {
    Node node;
    Scene scene;
    hv::String name;
};

// What a preset's build made: the root that `outNode` names and the nodes to prepare, in order.
struct PresetBuild {
    Node root;
    std::vector<Node> prepOrder;
};

// A preset Prep: the block checked (and its input slots prepared when it has any), `outNode`
// emptied, the graph built, `outNode` set to the root's name, the built nodes prepared (their
// results ignored). False after a failed check, with the scene and `outNode` untouched.
template <class Info>
bool runPresetPrep(INode* node, void* data, PresetBuild (*build)(PresetScope&))
{
    Info* info = hv::didod_sdk::prepNodeInfo<Info>(node, data);
    if (!info) return false;
    info->outNode.value = hv::String();
    PresetScope scope {Node(node), Node(node).scene(true), Node(node).id()};
    HiddenNodeCache* cache = nullptr;
    if constexpr (requires { info->hidden; }) cache = &info->hidden;
    PresetBuild built;
    {
        HiddenNodeScope keeping(cache);
        built = build(scope);
    }
    info->outNode.value = built.root.id();
    HiddenNodeScope none(nullptr);
    for (Node& n : built.prepOrder) n.nodePrep();
    return true;
}

} // namespace hv::didod_nodes

// Init, Eval and Free of a preset kind whose block is Info (slots, then `outNode`).
#define DIDOD_PRESET_FORMS(kind, Info)                                                                       \
    DIDOD_NODE_INIT_FREE(kind, Info)                                                                         \
    DIDOD_NODE_EXPORT bool kind##Eval(hv::didod_nodes::EvalCtx* ctx, void* result)                           \
    {                                                                                                        \
        return hv::didod_nodes::presetEval<Info>(ctx, result);                                               \
    }
