#include "didod_nodes/presets/SmartPreset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/api/InputLookup.h"
#include "hv_core/log/Log.h"

namespace hv::didod_nodes {

bool answerOutNode(const EvalCtx* ctx, void* result, const NodeValueOutputSlot<hv::String>* outNode)
{
    if (!ctx || !outNode || !outNode->requested(*ctx) || !result) return false;
    *static_cast<hv::String*>(result) = outNode->value;
    return true;
}

namespace {

template <class T>
void copyValue(Input& destination, const Input& source)
{
    assign(destination, presetwrite::Value<T>::evaluated(source));
}

bool isPlainValueType(AttrType t)
{
    return t != AttrType::Null && t != AttrType::Array && t != AttrType::Object;
}

} // namespace

namespace {

// The value step of copyNodeInput.
void copyValueOf(Input& destination, const Input& source)
{
    switch (source.type()) {
#define HV_COPY_CASE(Name, T)                                                                                \
    case AttrType::Name:                                                                                     \
        copyValue<T>(destination, source);                                                                   \
        break;
        HV_ATTR_PLAIN_TYPES(HV_COPY_CASE)
        HV_COPY_CASE(String, hv::String)
        HV_COPY_CASE(Node, Node)
        HV_COPY_CASE(Buffer, hv::BufRef)
#undef HV_COPY_CASE
    default:
        break;
    }
}

} // namespace

void copyNodeInputValue(Input destination, const Input& source)
{
    if (destination.isNullHandle() || source.isNullHandle() || destination.impl() == source.impl()) return;
    copyValueOf(destination, source);
}

void copyNodeInput(Input destination, const Input& source)
{
    if (destination.isNullHandle() || source.isNullHandle() || destination.impl() == source.impl()) return;
    copyValueOf(destination, source);
    connectTo(destination, source.output());
}

namespace {

// The inputs of a node by name, for many lookups in about the order the node holds them: each
// search starts after the last input found, so two nodes whose shared inputs come in one order
// are matched in one pass. Names are unique ignoring case, so the first match is the match.
class InputsByName {
public:
    explicit InputsByName(const Node& node) : m_node(node) { load(); }

    // The input of that name (ignoring case), null for none.
    Input find(const hv::String& name)
    {
        if (m_node.inputCount() != m_inputs.size()) load();
        const unsigned long n = m_inputs.size();
        for (unsigned long k = 0; k < n; ++k) {
            const unsigned long i = (m_next + k) % n;
            if (m_names[i].compareNoCase(name) == 0) {
                m_next = i + 1;
                return m_inputs[i];
            }
        }
        return Input();
    }

private:
    void load()
    {
        m_inputs.clear();
        m_names.clear();
        const unsigned long n = m_node.inputCount();
        m_inputs.reserve(n);
        m_names.reserve(n);
        for (unsigned long i = 0; i < n; ++i) {
            m_inputs.push_back(m_node.input(i));
            m_names.push_back(m_inputs.back().name());
        }
        m_next = 0;
    }

    Node m_node;
    std::vector<Input> m_inputs;
    std::vector<hv::String> m_names;
    unsigned long m_next = 0;
};

} // namespace

void copyNodeInputs(const Node& source, Node destination, std::initializer_list<const char*> except)
{
    if (source.isNullHandle() || destination.isNullHandle() || source.impl() == destination.impl()) return;
    InputsByName targets(destination);
    const unsigned long count = source.inputCount();
    for (unsigned long i = 0; i < count; ++i) {
        const Input from = source.input(i);
        const AttrType type = from.type();
        if (!isPlainValueType(type)) continue;
        const hv::String name = from.name();
        Input to = targets.find(name);
        if (to.isNullHandle() || to.type() != type) continue;
        bool left = false;
        for (const char* e : except) left = left || name == e;
        if (!left && to.impl() != from.impl()) copyNodeInput(to, from);
    }
}

void connectTo(Input in, const Output& output)
{
    if (in.isNullHandle()) return;
    if (output.isNullHandle()) {
        if (in.connected()) in.disconnect();
        return;
    }
    if (in.output().impl() == output.impl()) return;
    in.connect(output);
}

namespace {

template <class Owner>
Input inputOrCreated(Owner owner, const char* name, AttrType type)
{
    if (owner.isNullHandle()) return Input();
    const hv::String key(name);
    if (owner.hasInput(key, AttrType::Null)) return owner.input(key);
    return owner.createInput(key, type);
}

// Where an input name was last found, by the name's text (the presets pass literals) and the
// owner's input count: nodes of one kind (and elements of one array) keep their inputs in
// definition order, so the hint finds the input of the next owner of that shape with one
// comparison. Owners of different kinds may share a count, so each (name, count) keeps up to
// four places, tried in turn. A miss takes the full lookup and records where it found the input.
struct InputHint {
    const char* name = nullptr;
    unsigned long count = 0, index = 0;
};
constexpr unsigned long kHintWays = 4;
struct HintBucket {
    InputHint way[kHintWays];
    unsigned next = 0; // the way a new place replaces
};
constexpr unsigned long kHintBuckets = 512;
// Nodes and object or array inputs keep apart: a preset's objects often share names and counts
// with the hidden nodes it writes them onto.
thread_local HintBucket t_nodeHints[kHintBuckets], t_inputHints[kHintBuckets];

template <class Owner>
HintBucket& hintsFor(const char* name, unsigned long count)
{
    const uint64_t key
        = (uint64_t(reinterpret_cast<uintptr_t>(name)) ^ (uint64_t(count) << 40)) * 0x9E3779B97F4A7C15ull;
    HintBucket* table = std::is_same_v<Owner, Node> ? t_nodeHints : t_inputHints;
    return table[(key >> 32) % kHintBuckets];
}

// The input a hint names, when it is the owner's input of that name; null otherwise.
template <class Owner>
Input hintedHit(const Owner& owner, const char* name)
{
    const unsigned long count = owner.inputCount();
    const HintBucket& bucket = hintsFor<Owner>(name, count);
    for (const InputHint& hint : bucket.way)
        if (hint.name == name && hint.count == count && hint.index < count) {
            Input in = owner.input(hint.index);
            if (in.name() == name) return in;
        }
    return Input();
}

// Records where the owner holds the input found under that name.
template <class Owner>
void recordHint(const Owner& owner, const char* name, const Input& in)
{
    if (in.isNullHandle()) return;
    const unsigned long now = owner.inputCount();
    for (unsigned long i = now; i-- > 0;)
        if (owner.input(i).impl() == in.impl()) {
            HintBucket& bucket = hintsFor<Owner>(name, now);
            bucket.way[bucket.next] = {name, now, i};
            bucket.next = (bucket.next + 1) % kHintWays;
            break;
        }
}

template <class Owner>
Input hintedInput(const Owner& owner, const char* name, AttrType type)
{
    if (owner.isNullHandle()) return Input();
    if (Input in = hintedHit(owner, name); !in.isNullHandle()) return in;
    Input in = inputOrCreated(owner, name, type);
    recordHint(owner, name, in);
    return in;
}

} // namespace

Input memberOf(const Input& object, const char* name)
{
    if (object.isNullHandle()) return object[hv::String(name)];
    if (Input in = hintedHit(object, name); !in.isNullHandle()) return in;
    Input in = object[hv::String(name)];
    recordHint(object, name, in);
    return in;
}

Input hiddenInput(const Node& owner, const char* name, AttrType type)
{
    return hintedInput(owner, name, type);
}
Input hiddenInput(const Input& owner, const char* name, AttrType type)
{
    return hintedInput(owner, name, type);
}

bool growArray(const Node& owner, const char* name, unsigned long count)
{
    Input array = owner.hasInput(hv::String(name), AttrType::Null) ? owner.input(hv::String(name)) : Input();
    unsigned long have = array.inputCount();
    while (have < count) {
        array.appendElement();
        const unsigned long now = array.inputCount();
        if (now <= have) {
            hv::logWarning("Cannot grow '%s' of node '%s'.", name, owner.id().buf());
            return false;
        }
        have = now;
    }
    return true;
}

void resizeArray(const Node& owner, const char* name, unsigned long count)
{
    Input array = arrayInput(owner, name);
    for (unsigned long n = array.inputCount(); n > count; --n)
        if (!array.removeLastInput()) break;
    growArray(owner, name, count);
}

void propagateToRoot(const Node& root, const char* name, const Output& source)
{
    const hv::String key(name);
    if (!root.isTypeOf("blendMaterial")) {
        if (root.hasInput(key, AttrType::Null)) connectTo(root[key], source);
        return;
    }
    if (root.hasInput(key, AttrType::Null)) connectTo(root[key], Output());
    const Input materials = arrayInput(root, "materials");
    for (unsigned long i = 0; i < materials.inputCount(); ++i) {
        const Input element = materials.input(i);
        if (!element.hasInput(hv::String("material"), AttrType::Null)) continue;
        const Node member = hv::didod_sdk::acceptedNode(element, "material");
        if (member.hasInput(key, AttrType::Null)) connectTo(member[key], source);
    }
}

Input arrayInput(const Node& node, const char* array) { return hv::didod_sdk::inputIfPresent(node, array); }

Input arrayElement(const Node& node, const char* array, unsigned long i)
{
    const Input a = arrayInput(node, array);
    return i < a.inputCount() ? a.input(i) : Input();
}

Output hiddenOutput(const Node& node, const char* name)
{
    const hv::String key(name);
    return node.hasOutput(key, AttrType::Null) ? node.output(key) : Output();
}

namespace {
thread_local HiddenNodeCache* t_hiddenNodes = nullptr;
} // namespace

hv::didod_sdk::interfaces::INode* HiddenNodeCache::find(
    unsigned long stamp, const hv::String& prefix, const char* suffix)
{
    if (stamp != m_stamp) {
        m_entries.clear();
        m_stamp = stamp;
        return nullptr;
    }
    for (const Entry& e : m_entries)
        if (std::strcmp(e.suffix, suffix) == 0 && e.prefix == prefix) return e.node;
    return nullptr;
}

void HiddenNodeCache::keep(
    unsigned long stamp, const hv::String& prefix, const char* suffix, hv::didod_sdk::interfaces::INode* node)
{
    if (stamp != m_stamp) {
        m_entries.clear();
        m_stamp = stamp;
    }
    m_entries.push_back({prefix, suffix, node});
}

HiddenNodeScope::HiddenNodeScope(HiddenNodeCache* cache) : m_previous(t_hiddenNodes)
{
    t_hiddenNodes = cache;
}
HiddenNodeScope::~HiddenNodeScope() { t_hiddenNodes = m_previous; }

Node hiddenNode(Scene& scene, const hv::String& presetName, const char* suffix, const char* kind)
{
    HiddenNodeCache* cache = t_hiddenNodes;
    const unsigned long stamp = cache ? scene.nodeNamesStamp(true) : 0;
    if (stamp != 0)
        if (auto* kept = cache->find(stamp, presetName, suffix)) return Node(kept);
    const hv::String name = presetName + suffix;
    Node node = hv::didod_sdk::findOrCreateNode(scene, name, hv::String(kind));
    // Kept only under the very name asked for, and only while no name was taken meanwhile.
    if (stamp != 0 && !node.isNullHandle() && node.id() == name && scene.nodeNamesStamp(true) == stamp)
        cache->keep(stamp, presetName, suffix, node.impl());
    return node;
}

hv::math::Rgbad weightedBaseColor(hv::math::Rgbad c, double w)
{
    if (c.r > 1.0 || c.g > 1.0 || c.b > 1.0) {
        const double k = 1.0 / 255.0;
        c.r *= k;
        c.g *= k;
        c.b *= k;
    }
    return {w * c.r, w * c.g, w * c.b, 1.0};
}

std::vector<Node> nodeList(const hv::didod_sdk::NodeVector& nodes)
{
    std::vector<Node> out;
    for (const Node& n : nodes) out.push_back(n);
    return out;
}

} // namespace hv::didod_nodes
