// Node construction and destruction, identity, input and output tables, lookups, hash, icon.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <exception>
#include <new>
#include <functional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "hv_core/log/Log.h"
#include "hv_core/os/System.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/interfaces/IScene.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/NodeHash.h"
#include "didod_sdk/node/Layout.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeObserver.h"

namespace {
std::atomic<int> g_nodeCount {0};

// A question mark in grey on a 288 by 288 view box.
const char* const kDefaultIcon
    = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"288\" height=\"288\" viewBox=\"0 0 288.00 288.00\">"
      "<path fill=\"#B6B6B6\" d=\"M144 36c-44 0-76 29-76 70h40c0-19 15-34 36-34s36 13 36 31c0 15-8 23-26 34"
      "c-22 14-32 30-32 56v9h40v-7c0-17 6-25 24-36c23-14 38-33 38-60c0-38-33-63-80-63z"
      "M122 228h44v40h-44z\"/></svg>";
} // namespace

extern "C" long impl_nodeInstanceCount() { return g_nodeCount.load(); }

extern "C" hv::didod_sdk::interfaces::INode* impl_createNode()
{
    return hv::newCounted<hv::didod_sdk::impl::Node>();
}

namespace hv::didod_sdk::impl {

NodeKind::NodeKind() = default;
NodeKind::NodeKind(const NodeKind& other) = default;
NodeKind::NodeKind(hv::String type, hv::StringVector bases) : type(std::move(type)), bases(std::move(bases))
{ }
NodeKind::~NodeKind() = default;

Node::Node() : m_kind(hv::Ref<NodeKind>::adopt(hv::newCounted<NodeKind>())) { g_nodeCount.fetch_add(1); }

Node::Node(NodeScene* scene, hv::String type, hv::String name)
    : m_scene(scene),
      m_kind(hv::Ref<NodeKind>::adopt(hv::newCounted<NodeKind>(type, hv::StringVector()))),
      m_name(name)
{
    g_nodeCount.fetch_add(1);
}

Node::Node(NodeScene* scene, const hv::String& type, const hv::String& name, const hv::StringVector& bases)
    : m_scene(scene), m_kind(hv::Ref<NodeKind>::adopt(hv::newCounted<NodeKind>(type, bases))), m_name(name)
{
    g_nodeCount.fetch_add(1);
}

Node::Node(NodeScene* scene, hv::Ref<NodeKind> kind, const hv::String& name)
    : m_scene(scene), m_kind(std::move(kind)), m_name(name)
{
    g_nodeCount.fetch_add(1);
}

void* Node::operator new(std::size_t size) { return operator new (size, SlotRoom {0}); }

void* Node::operator new(std::size_t size, SlotRoom room)
{
    if (void* p = std::malloc(size + room.count * sizeof(Input*))) return p;
    throw std::bad_alloc();
}

void Node::operator delete(void* p) { std::free(p); }

void Node::operator delete(void* p, SlotRoom) { std::free(p); }

NodeKind& Node::ownKind()
{
    if (m_kind->refCount() > 1) m_kind = hv::Ref<NodeKind>::adopt(hv::newCounted<NodeKind>(*m_kind));
    return *m_kind;
}

Node::~Node()
{
    m_eventsMuted = true;
    unsubscribeAll();
    if (m_kind->freeProc) m_kind->freeProc(this, &m_data);
    if (m_data) hv::logError("MEMORY LEAK: user data not freed for node '%s'.", m_name.buf());
    // Shared slots hold no reference of their own: the shared set does. Read slots give their
    // use of the value back.
    for (Input* slot : m_inputs)
        if (isReadSlot(slot)) readOf(slot)->release();
    m_inputs.erase(
        std::remove_if(m_inputs.begin(), m_inputs.end(), [](const Input* slot) { return !isOwnSlot(slot); }),
        m_inputs.end());
    // Inputs held elsewhere outlive the node: none of them keeps a pointer to it, each keeps its path.
    for (Input* in : m_inputs) in->keepSharedPaths();
    for (Input* in : m_inputs) {
        in->setOwner(nullptr, nullptr);
        in->setTreeNode(nullptr);
    }
    // Outputs not made yet are not made now.
    if (OutputList* outputs = m_outputs.load(std::memory_order_acquire))
        for (Output* out : *outputs) out->setOwner(nullptr);
    m_sharedOutputs.reset();
    for (Input* in : m_inputs) in->disconnect();
    InputSlots inputs;
    inputs.takeFrom(m_inputs);
    forgetMetaInput();
    for (Input* in : inputs) in->decRef();
    m_sharedInputs.reset();
    if (OutputList* outputs = m_outputs.exchange(nullptr)) {
        for (Output* out : *outputs) out->decRef();
        delete outputs;
    }
    clearPointCloud();
    m_scene = nullptr;
    delete m_extras.exchange(nullptr);
    g_nodeCount.fetch_sub(1);
}

void Node::setKind(hv::StringVector bases, bool isAbstract, bool isInternal)
{
    NodeKind& kind = ownKind();
    kind.bases = bases;
    kind.isAbstract = isAbstract;
    kind.isInternal = isInternal;
}

interfaces::IScene* Node::scene(bool outer) const { return sceneImpl(outer); }

hv::String Node::typeDesc() const
{
    if (m_kind->bases.empty()) return m_kind->type;
    return m_kind->type + " [" + m_kind->bases.join(hv::String(", ")) + "]";
}

bool Node::isTypeOf(hv::String kind) const
{
    return m_kind->type == kind || m_kind->bases.contains(kind, true);
}

bool Node::isTypeOf(hv::StringVector kinds) const
{
    for (unsigned long i = 0; i < kinds.size(); ++i)
        if (isTypeOf(kinds[i])) return true;
    return false;
}

interfaces::ILayout* Node::layout() const { return m_kind->layout.get(); }

void Node::setLayout(interfaces::ILayout* layout)
{
    ownKind().layout = hv::Ref<Layout>::retain(static_cast<Layout*>(layout));
}

interfaces::ILibInfo* Node::libInfo() const { return m_kind->libInfo.get(); }

hv::String Node::libPath() const { return m_kind->libInfo ? m_kind->libInfo->libPath() : hv::String(); }

hv::String Node::libID() const { return m_kind->libInfo ? m_kind->libInfo->id() : hv::String(); }

bool Node::setDisplayName(hv::String text)
{
    Input* in = inputNamed(hv::String("name"));
    return in && in->setString(text);
}

// ---- Inputs --------------------------------------------------------------------------------

bool Node::checkChildName(const hv::String& name, const char* kind) const
{
    if (name.isSimpleCID()) return true;
    hv::logError("Cannot create illegally-named %s '%s' on node %s.", kind, name.buf(), m_name.buf());
    return false;
}

const Input* Node::peekInput(unsigned long index) const
{
    Input* slot = slotAt(index);
    return isSharedSlot(slot) ? sharedOf(slot) : isReadSlot(slot) ? inputAt(index) : slot;
}

Input* Node::inputAt(unsigned long index) const
{
    std::atomic_ref<Input*> kept(const_cast<Input*&>(m_inputs[index]));
    Input* slot = kept.load(std::memory_order_acquire);
    while (!isOwnSlot(slot)) {
        Input* made = isSharedSlot(slot) ? sharedOf(slot)->cloneFrom(const_cast<Node*>(this), nullptr)
                                         : Input::madeFrom(const_cast<Node*>(this), *readOf(slot));
        if (kept.compare_exchange_strong(slot, made, std::memory_order_acq_rel)) {
            // The made input holds a use of the read value; the slot's goes. The node's own input
            // keeps the value alive for threads that read the slot before it changed.
            if (isReadSlot(slot)) readOf(slot)->release();
            return made;
        }
        made->decRef(); // the slot changed meanwhile: another thread made it first
    }
    return slot;
}

void Node::ownAllInputs() const
{
    for (unsigned long i = 0; i < m_inputs.size(); ++i) inputAt(i);
}

void Node::ownReadValues() const
{
    for (unsigned long i = 0; i < m_inputs.size(); ++i)
        if (isReadSlot(slotAt(i))) inputAt(i);
}

bool Node::storeReadValue(unsigned long index, AttrValue& value)
{
    if (index >= m_inputs.size()) return false;
    Input* slot = slotAt(index);
    if (!isSharedSlot(slot) || sharedOf(slot)->type() != value.type() || !ReadValue::holds(value.type()))
        return false;
    ReadValue* read = ReadValue::make(sharedOf(slot), value);
    if (!read) return false;
    std::atomic_ref<Input*> kept(m_inputs[index]);
    if (kept.compare_exchange_strong(slot, readSlot(read), std::memory_order_acq_rel)) return true;
    read->giveBack(value); // made the node's own meanwhile
    read->release();
    return false;
}

namespace {

// Equal texts of n bytes, ignoring the case of ASCII letters (as hv::String::compare does).
bool sameTextNoCase(const char* a, const char* b, unsigned long n)
{
    for (unsigned long i = 0; i < n; ++i)
        if (a[i] != b[i] && hv::String::toLower(a[i]) != hv::String::toLower(b[i])) return false;
    return true;
}

} // namespace

long Node::indexOfInputNamed(const char* name, unsigned long length) const
{
    // No text but the empty one stands behind a null name.
    if (length && !name) return -1;
    for (unsigned long i = 0; i < m_inputs.size(); ++i) {
        const hv::String& own = shapeOf(slotAt(i))->nameText();
        if (own.len() == length && sameTextNoCase(own.buf(), name, length)) return static_cast<long>(i);
    }
    return -1;
}

long Node::indexOfInputNoCase(const char* name) const
{
    return indexOfInputNamed(name, name ? std::strlen(name) : 0);
}

bool Node::hasInput(hv::String name, AttrType type) const
{
    const long i = indexOfInputNamed(name.buf(), name.len());
    return i >= 0
        && (type == AttrType::Null || shapeOf(slotAt(static_cast<unsigned long>(i)))->type() == type);
}

bool Node::hasInput(unsigned long index, AttrType type) const
{
    if (index >= m_inputs.size()) return false;
    return type == AttrType::Null || shapeOf(slotAt(index))->type() == type;
}

Input* Node::input(unsigned long index) const
{
    if (index >= m_inputs.size()) {
        hv::logError("Input index %llu out of range (%llu) for '%s' node '%s'.",
            static_cast<unsigned long long>(index), static_cast<unsigned long long>(m_inputs.size()),
            m_kind->type.buf(), m_name.buf());
        return nullptr;
    }
    return inputAt(index);
}

Input* Node::inputNamed(const hv::String& name) const
{
    const long i = indexOfInputNamed(name.buf(), name.len());
    if (i >= 0) return inputAt(static_cast<unsigned long>(i));
    hv::logError("Input '%s' not found in '%s' node '%s'.", name.buf(), m_kind->type.buf(), m_name.buf());
    return nullptr;
}

Input* Node::inputNamedNoCase(const char* name) const
{
    const long i = indexOfInputNoCase(name);
    return i >= 0 ? inputAt(static_cast<unsigned long>(i)) : nullptr;
}

Input* Node::input(hv::String name)
{
    const long i = indexOfInputNamed(name.buf(), name.len());
    if (i >= 0) return inputAt(static_cast<unsigned long>(i));
    hv::logError("Input '%s' not found in '%s' node '%s'.", name.buf(), m_kind->type.buf(), m_name.buf());
    return createInput(name, AttrType::Null);
}

Input* Node::findExistingInput(
    const hv::String& name, AttrType type, AttrType elementType, hv::DataType bufferType) const
{
    const long at = indexOfInputNamed(name.buf(), name.len());
    if (at < 0) return nullptr;
    Input* in = inputAt(static_cast<unsigned long>(at));
    // An input of that name but another type is never doubled: the request is refused.
    if (type == AttrType::Array) {
        if (in->isArray(elementType)) return in;
        hv::logError("Cannot re-create %s input %s as %s[].", in->typeString().buf(), in->path().buf(),
            attrTypeName(elementType));
        return nullptr;
    }
    if (type == AttrType::Buffer) {
        if (in->isBuffer(bufferType)) return in;
        hv::logError("Cannot re-create %s input %s as %s[].", in->typeString().buf(), in->path().buf(),
            hv::typeName(bufferType));
        return nullptr;
    }
    if (in->type() == type) return in;
    if (type == AttrType::Null) {
        hv::logWarning("Cannot re-create %s input %s as %s.", in->typeString().buf(), in->path().buf(),
            attrTypeName(type));
        return in;
    }
    hv::logError(
        "Cannot re-create %s input %s as %s.", in->typeString().buf(), in->path().buf(), attrTypeName(type));
    return nullptr;
}

Input* Node::createInput(hv::String name, AttrType type)
{
    if (!checkChildName(name, "Input")) return nullptr;
    if (indexOfInputNamed(name.buf(), name.len()) >= 0)
        return findExistingInput(name, type, AttrType::Null, hv::DataType::Null);
    Input* in = hv::newCounted<Input>(this, nullptr, name, type, AttrType::Null);
    m_dirty = true;
    m_inputs.push_back(in);
    forgetMetaInput();
    notifyInputAdded(in);
    return in;
}

Input* Node::createArray(hv::String name, AttrType elementType)
{
    if (!checkChildName(name, "Input")) return nullptr;
    if (indexOfInputNamed(name.buf(), name.len()) >= 0)
        return findExistingInput(name, AttrType::Array, elementType, hv::DataType::Null);
    Input* in = hv::newCounted<Input>(this, nullptr, name, AttrType::Array, elementType);
    m_dirty = true;
    m_inputs.push_back(in);
    forgetMetaInput();
    notifyInputAdded(in);
    return in;
}

Input* Node::createInputWithValue(hv::String name, AttrValue&& value)
{
    if (!checkChildName(name, "Input")) return nullptr;
    if (indexOfInputNamed(name.buf(), name.len()) >= 0)
        return findExistingInput(name, value.type(), value.elementType(),
            value.type() == AttrType::Buffer ? static_cast<hv::DataType>(value.p.block.elemType)
                                             : hv::DataType::Null);
    Input* in = hv::newCounted<Input>(this, nullptr, name, std::move(value));
    m_dirty = true;
    m_inputs.push_back(in);
    forgetMetaInput();
    notifyInputAdded(in);
    return in;
}

long Node::indexOfInput(const Input* input) const
{
    // Slots are read as other readers may make shared inputs their own meanwhile.
    for (unsigned long i = 0; input && i < m_inputs.size(); ++i)
        if (slotAt(i) == input) return static_cast<long>(i);
    return -1;
}

long Node::indexOfOutput(const Output* output) const
{
    const OutputList& outputs = outputList();
    auto it = std::find(outputs.begin(), outputs.end(), output);
    return output && it != outputs.end() ? static_cast<long>(it - outputs.begin()) : -1;
}

namespace {
hv::String prefixed(const hv::String& name, const hv::String& path)
{
    hv::String head = name + ".";
    return path.startsWith(head, true) ? path : head + path;
}

Input* findInTree(Input* in, const hv::String& path)
{
    if (in->path().compareNoCase(path) == 0) return in;
    if (in->type() == AttrType::Array || in->type() == AttrType::Object)
        for (unsigned long i = 0; i < in->inputCount(); ++i)
            if (Input* found = findInTree(in->child(i), path)) return found;
    return nullptr;
}

// Whether path starts with "<node>.<name>" (ignoring case) and has length more bytes after it.
bool startsWithTopLevelPath(
    const hv::String& path, const hv::String& node, const hv::String& name, unsigned long more)
{
    const unsigned long nn = node.len();
    if (path.len() != nn + 1 + name.len() + more || path.buf()[nn] != '.') return false;
    return sameTextNoCase(path.buf(), node.buf(), nn)
        && sameTextNoCase(path.buf() + nn + 1, name.buf(), name.len());
}

// Whether path is "<node>.<name>" (ignoring case).
bool isTopLevelPath(const hv::String& path, const hv::String& node, const hv::String& name)
{
    return startsWithTopLevelPath(path, node, name, 0);
}

// Whether path names an input below "<node>.<name>" (ignoring case): the next part follows it.
bool isBelowTopLevelPath(const hv::String& path, const hv::String& node, const hv::String& name)
{
    const unsigned long top = node.len() + 1 + name.len();
    if (path.len() <= top || (path.buf()[top] != '.' && path.buf()[top] != '[')) return false;
    return startsWithTopLevelPath(path, node, name, path.len() - top);
}
} // namespace

Input* Node::findInput(hv::String path) const
{
    hv::String full = prefixed(m_name, path);
    for (unsigned long i = 0; i < m_inputs.size(); ++i) {
        Input* slot = slotAt(i);
        if (!isOwnSlot(slot)) {
            const hv::String& name = shapeOf(slot)->nameText();
            if (isTopLevelPath(full, m_name, name)) return inputAt(i);
            // An array or object still shared holds the inputs below it once it is the node's own.
            if (isBelowTopLevelPath(full, m_name, name)) {
                if (Input* found = findInTree(inputAt(i), full)) return found;
            }
        } else if (Input* found = findInTree(slot, full))
            return found;
    }
    return nullptr;
}

// ---- Outputs -------------------------------------------------------------------------------

Node::OutputList& Node::outputList() const
{
    if (OutputList* own = m_outputs.load(std::memory_order_acquire)) return *own;
    auto* made = new OutputList;
    if (const SharedOutputs* shared = m_sharedOutputs.get()) {
        made->reserve(shared->items.size());
        for (const hv::Ref<Output>& o : shared->items) made->push_back(o->cloneFor(const_cast<Node*>(this)));
    }
    OutputList* kept = nullptr;
    if (m_outputs.compare_exchange_strong(kept, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return *made;
    for (Output* o : *made) {
        o->setOwner(nullptr);
        o->decRef();
    }
    delete made;
    return *kept;
}

const hv::Ref<Node::SharedOutputs>& Node::sharedOutputsForCopies() const
{
    const OutputList* own = m_outputs.load(std::memory_order_acquire);
    if (!own || m_sharedOutputs) return m_sharedOutputs;
    auto fresh = hv::Ref<SharedOutputs>::adopt(hv::newCounted<SharedOutputs>());
    fresh->items.reserve(own->size());
    for (Output* o : *own) fresh->items.push_back(hv::Ref<Output>::retain(o));
    m_sharedOutputs = std::move(fresh);
    return m_sharedOutputs;
}

unsigned long Node::outputCount() const
{
    if (const OutputList* own = m_outputs.load(std::memory_order_acquire)) return own->size();
    return m_sharedOutputs ? m_sharedOutputs->items.size() : 0;
}

bool Node::hasOutput(hv::String name, AttrType type) const
{
    const Output* o = outputNamed(name);
    return o && (type == AttrType::Null || o->type() == type);
}

bool Node::hasOutput(unsigned long index, AttrType type) const
{
    const OutputList& outputs = outputList();
    if (index >= outputs.size()) return false;
    return type == AttrType::Null || outputs[index]->type() == type;
}

interfaces::IOutput* Node::output(unsigned long index) const
{
    const OutputList& outputs = outputList();
    if (index >= outputs.size()) {
        hv::logError("Output index %llu out of range (%llu) for '%s' node '%s'.",
            static_cast<unsigned long long>(index), static_cast<unsigned long long>(outputs.size()),
            m_kind->type.buf(), m_name.buf());
        return nullptr;
    }
    return outputs[index];
}

Output* Node::outputNamed(const hv::String& name) const
{
    for (Output* o : outputList()) {
        const hv::String& own = o->nameText();
        if (own.len() == name.len() && sameTextNoCase(own.buf(), name.buf(), name.len())) return o;
    }
    return nullptr;
}

interfaces::IOutput* Node::output(hv::String name) const
{
    if (Output* o = outputNamed(name)) return o;
    hv::logError("Output '%s' not found in '%s' node '%s'.", name.buf(), m_kind->type.buf(), m_name.buf());
    return nullptr;
}

Output* Node::findExistingOutput(const hv::String& name, AttrType type, hv::DataType bufferType) const
{
    if (!hasOutput(name, AttrType::Null)) return nullptr;
    Output* o = outputNamed(name);
    if (type == AttrType::Buffer) {
        if (o->isBuffer(bufferType)) return o;
        hv::logWarning("Cannot re-create %s output %s as %s[].", o->typeString().buf(), o->path().buf(),
            hv::typeName(bufferType));
        return nullptr;
    }
    if (o->type() == type) return o;
    hv::logWarning(
        "Cannot re-create %s output %s as %s.", o->typeString().buf(), o->path().buf(), attrTypeName(type));
    return nullptr;
}

interfaces::IOutput* Node::createOutput(hv::String name, AttrType type)
{
    if (!checkChildName(name, "Output")) return nullptr;
    if (Output* existing = findExistingOutput(name, type, hv::DataType::Null)) return existing;
    if (type == AttrType::Node || type == AttrType::Buffer || type == AttrType::Array
        || type == AttrType::Object) {
        hv::logError(
            "Cannot create output %s '%s' (type not supported for output).", name.buf(), attrTypeName(type));
        return nullptr;
    }
    Output* o = hv::newCounted<Output>(this, name, type);
    m_dirty = true;
    outputList().push_back(o);
    m_sharedOutputs.reset(); // copies made from now on get the changed set
    notifyOutputAdded(o);
    return o;
}

interfaces::IOutput* Node::createBufferOutput(hv::String name, hv::DataType type)
{
    if (!checkChildName(name, "Output")) return nullptr;
    if (Output* existing = findExistingOutput(name, AttrType::Buffer, type)) return existing;
    Output* o = hv::newCounted<Output>(this, name, type);
    m_dirty = true;
    outputList().push_back(o);
    m_sharedOutputs.reset(); // copies made from now on get the changed set
    notifyOutputAdded(o);
    return o;
}

interfaces::IOutput* Node::findOutput(hv::String path) const
{
    hv::String full = prefixed(m_name, path);
    for (Output* o : outputList())
        if (o->path() == full) return o;
    return nullptr;
}

// ---- Hash and icon ------------------------------------------------------------------------------

void Node::sortInputsAndOutputsByName()
{
    auto byName = [](const auto* a, const auto* b) {
        return hv::String::compareNoCase(a->nameText().buf(), b->nameText().buf()) < 0;
    };
    std::stable_sort(m_inputs.begin(), m_inputs.end(),
        [&byName](const Input* a, const Input* b) { return byName(shapeOf(a), shapeOf(b)); });
    forgetMetaInput();
    OutputList& outputs = outputList();
    std::stable_sort(outputs.begin(), outputs.end(), byName);
    m_sharedOutputs.reset(); // copies made from now on get the changed set
}

namespace {

// The hashes kept by the threads of one hashNodes call, of the nodes it was given, for all of them
// to read: a kept hash does not depend on the thread or on where its hashing began.
class SharedNodeHashes {
public:
    SharedNodeHashes(const std::vector<const Node*>& nodes, unsigned long key)
        : m_key(key), m_slots(nodes.size())
    {
        m_index.reserve(nodes.size());
        for (unsigned long i = 0; i < nodes.size(); ++i) m_index.emplace_back(nodes[i], i);
        std::sort(m_index.begin(), m_index.end());
    }
    bool find(const Node* node, unsigned long key, unsigned long& hash) const
    {
        const Slot* s = slot(node, key);
        if (!s || !s->ready.load(std::memory_order_acquire)) return false;
        hash = s->hash.load(std::memory_order_relaxed);
        return true;
    }
    void keep(const Node* node, unsigned long key, unsigned long hash)
    {
        if (Slot* s = slot(node, key)) {
            s->hash.store(hash, std::memory_order_relaxed);
            s->ready.store(true, std::memory_order_release);
        }
    }

private:
    struct Slot {
        std::atomic<bool> ready {false};
        std::atomic<unsigned long> hash {0};
    };
    Slot* slot(const Node* node, unsigned long key) const
    {
        if (key != m_key) return nullptr;
        const auto it = std::lower_bound(
            m_index.begin(), m_index.end(), node, [](const auto& e, const Node* n) { return e.first < n; });
        return it != m_index.end() && it->first == node ? &m_slots[it->second] : nullptr;
    }

    unsigned long m_key;
    std::vector<std::pair<const Node*, unsigned long>> m_index; // node -> slot, sorted by node
    mutable std::vector<Slot> m_slots;
};

// Per-thread state of node hashing: the nodes being hashed (a reference back to one of them is left
// out, so hashing ends), whether such a cut happened below the current node, and the memo.
struct NodeHashState {
    std::unordered_set<const Node*> active;
    std::unordered_map<const Node*, std::pair<unsigned long, unsigned long>>
        memo; // node -> (ignore key, hash)
    bool cut = false;
    int sessions = 0;
    // Nesting beyond this many nodes gives up the hash (0: no limit); set on the threads of
    // hashNodes, whose nodes may start a deep chain that the ordered walk would have memoised.
    unsigned long maxDepth = 0;
    bool tooDeep = false;
    // The hashes kept by every thread of hashNodes, or null.
    SharedNodeHashes* shared = nullptr;
};

NodeHashState& hashState()
{
    thread_local NodeHashState state;
    return state;
}

} // namespace

NodeHashSession::NodeHashSession() { ++hashState().sessions; }

NodeHashSession::~NodeHashSession()
{
    NodeHashState& st = hashState();
    if (--st.sessions == 0 && st.active.empty()) st.memo.clear();
}

HashExclusions::HashExclusions(hv::StringVector names) : m_key(names.hash())
{
    m_list.reserve(names.size());
    for (unsigned long i = 0; i < names.size(); ++i) {
        const hv::String& name = m_list.emplace_back(names[i]);
        m_lengths |= uint64_t(1) << bit(name.len());
        m_firsts |= uint64_t(1) << firstBit(name);
        if (name.compareNoCase(hv::String("name")) == 0) m_name = true;
    }
}

unsigned HashExclusions::firstBit(const hv::String& s)
{
    return bit(static_cast<unsigned char>(hv::String::toLower(s.buf()[0])));
}

const hv::String* HashExclusions::findNoCase(const hv::String& name) const
{
    // Texts equal but for (ASCII) case have equal lengths and first letters.
    if (!(m_lengths >> bit(name.len()) & 1) || !(m_firsts >> firstBit(name) & 1)) return nullptr;
    for (const hv::String& e : m_list)
        if (e.len() == name.len() && name.compareNoCase(e) == 0) return &e;
    return nullptr;
}

bool HashExclusions::containsNoCase(const hv::String& name) const { return findNoCase(name) != nullptr; }

bool HashExclusions::coversType(const hv::String& type, const hv::StringVector& bases) const
{
    if (m_list.empty()) return false;
    // The type matches with its case, the bases without.
    if (findNoCase(type))
        for (const hv::String& e : m_list)
            if (e == type) return true;
    // By reference: a copied handle would write the count that every node of the type shares.
    for (const hv::String& base : bases)
        if (findNoCase(base)) return true;
    return false;
}

unsigned long Node::hash(hv::StringVector ignore) const { return hashExcluding(HashExclusions(ignore)); }

unsigned long Node::hashExcluding(const HashExclusions& ignore) const
{
    NodeHashState& st = hashState();
    if (st.tooDeep) return 0;
    if (ignore.coversType(m_kind->type, m_kind->bases)) return 0;
    if (st.active.count(this)) {
        st.cut = true;
        return 0;
    }
    const unsigned long key = ignore.key();
    if (auto it = st.memo.find(this); it != st.memo.end() && it->second.first == key)
        return it->second.second;
    if (unsigned long h; st.shared && st.shared->find(this, key, h)) return h;
    if (st.maxDepth && st.active.size() >= st.maxDepth) {
        st.tooDeep = st.cut = true;
        return 0;
    }
    st.active.insert(this);
    const bool outerCut = st.cut;
    st.cut = false;
    unsigned long seed = ignore.leavesOutNames() ? m_kind->type.hash() : m_name.hash();
    // As isTypeOf("path"), without a string made per node or a count shared between threads.
    static const hv::String path("path");
    const bool isPathNode = m_kind->type == path || m_kind->bases.contains(path, true);
    const unsigned long count = m_inputs.size();
    for (unsigned long i = 0; i < count; ++i) {
        // The inputs a few slots ahead start loading (slots read as other readers may write them).
        for (unsigned long k = i == 0 ? 1 : i + kPrefetchAhead; k <= i + kPrefetchAhead && k < count; ++k)
            prefetchInput(static_cast<const Input*>(memoryOf(slotAt(k))));
        // A shared input hashes as the node's own copy would: same name and value, no connection;
        // a read value as that copy holding it.
        const Input* slot = slotAt(i);
        const Input* in = shapeOf(slot);
        if (isPathNode && in->nameText() == "dir") continue;
        const unsigned long h
            = isReadSlot(slot) ? in->hashWithValue(readOf(slot)->copy(), ignore) : in->hashExcluding(ignore);
        if (h) seed = hashCombine(seed, h);
    }
    st.active.erase(this);
    // A hash that left out a reference back up the chain depends on where hashing began: not kept.
    if (!st.cut) {
        st.memo[this] = {key, seed};
        if (st.shared) st.shared->keep(this, key, seed);
    }
    st.cut = st.cut || outerCut;
    if (st.active.empty()) {
        st.cut = false;
        if (st.sessions == 0) st.memo.clear();
    }
    return seed;
}

namespace {

constexpr unsigned long kHashBlock = 64;

// Hashes blocks of nodes taken in turn from next until none is left or another thread failed.
// Nesting is limited so that a chain of references, which costs little in order, cannot go deep.
void hashBlocks(const Node* const* nodes, unsigned long count, const HashExclusions& skip, unsigned long* out,
    SharedNodeHashes& shared, std::atomic<unsigned long>& next, std::atomic<bool>& failed)
{
    NodeHashSession session;
    NodeHashState& st = hashState();
    const unsigned long outerDepth = st.maxDepth;
    SharedNodeHashes* const outerShared = st.shared;
    st.maxDepth = kMaxParallelHashDepth;
    st.shared = &shared;
    try {
        for (unsigned long b; !failed.load(std::memory_order_relaxed)
             && (b = next.fetch_add(kHashBlock, std::memory_order_relaxed)) < count;)
            for (unsigned long i = b; i < std::min(count, b + kHashBlock); ++i) {
                out[i] = nodes[i]->hashExcluding(skip);
                if (st.tooDeep) break;
            }
    } catch (...) {
        failed.store(true);
    }
    if (st.tooDeep) failed.store(true);
    st.tooDeep = false;
    st.maxDepth = outerDepth;
    st.shared = outerShared;
}

} // namespace

unsigned hashThreadsFor(unsigned long count)
{
    const unsigned long byCount = count / kMinNodesPerHashThread;
    const auto cpus = static_cast<unsigned long>(std::max(1, hv::os::numLogicalProcessors()));
    return static_cast<unsigned>(
        std::max(1ul, std::min({byCount, cpus, static_cast<unsigned long>(kMaxHashThreads)})));
}

std::vector<unsigned long> hashNodes(
    const std::vector<const Node*>& nodes, const HashExclusions& skip, unsigned threads)
{
    std::vector<unsigned long> out(nodes.size(), 0);
    NodeHashSession session;
    if (threads > 1 && nodes.size() > kHashBlock) {
        SharedNodeHashes shared(nodes, skip.key());
        std::atomic<unsigned long> next {0};
        std::atomic<bool> failed {false};
        std::vector<std::thread> helpers;
        try {
            for (unsigned t = 1; t < threads; ++t)
                helpers.emplace_back(hashBlocks, nodes.data(), nodes.size(), std::cref(skip), out.data(),
                    std::ref(shared), std::ref(next), std::ref(failed));
        } catch (const std::exception&) {
            // Fewer threads than asked for: this one and those started share the work.
        }
        hashBlocks(nodes.data(), nodes.size(), skip, out.data(), shared, next, failed);
        for (std::thread& t : helpers) t.join();
        if (!failed.load()) return out;
    }
    // In order on this thread: each node's dependencies come before it, so their hashes are kept.
    for (unsigned long i = 0; i < nodes.size(); ++i) out[i] = nodes[i]->hashExcluding(skip);
    return out;
}

hv::String Node::svgIcon(bool ownOnly) const
{
    hv::String own = m_kind->svgIcon.removeUtf8Bom();
    if (!own.isEmpty()) return own;
    if (ownOnly) return hv::String();
    for (unsigned long i = 0; i < m_kind->bases.size(); ++i) {
        hv::String icon = hv::didod_sdk::Scene::findSvg(m_kind->bases[i]).removeUtf8Bom();
        if (!icon.isEmpty()) return icon;
    }
    return hv::String(kDefaultIcon);
}

} // namespace hv::didod_sdk::impl
