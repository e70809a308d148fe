// Input construction, paths, the child tree, type tests and meta records.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HV_POISON(p, n)   ASAN_POISON_MEMORY_REGION(p, n)
#define HV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define HV_POISON(p, n)   ((void)(p), (void)(n))
#define HV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"

namespace {
std::atomic<int> g_inputCount {0};
}

extern "C" long impl_inputInstanceCount() { return g_inputCount.load(); }

namespace hv::didod_sdk::impl {

namespace {

// "._meta" anywhere in the text, ignoring case.
bool containsMetaPart(const char* text, unsigned long n)
{
    static const char part[] = "._meta";
    const unsigned long m = sizeof(part) - 1;
    for (unsigned long i = 0; i + m <= n; ++i) {
        if (text[i] != '.') continue;
        unsigned long k = 1;
        while (k < m && hv::String::toLower(text[i + k]) == part[k]) ++k;
        if (k == m) return true;
    }
    return false;
}

// A block: its use count (one per carved input still alive, plus the carver's while it carves)
// and its slot count, then the slots: the block's address, then the input.
struct BlockHead {
    std::atomic<unsigned long> uses;
    unsigned long slots;
};
static_assert(sizeof(BlockHead) % alignof(std::max_align_t) == 0);
static_assert(alignof(Input) <= alignof(void*));
constexpr unsigned long kWord = sizeof(void*);
constexpr unsigned long kSlot = (kWord + sizeof(Input) + alignof(std::max_align_t) - 1)
    / alignof(std::max_align_t) * alignof(std::max_align_t);

} // namespace

void* Input::operator new(std::size_t size)
{
    void** word = static_cast<void**>(std::malloc(kWord + size));
    if (!word) throw std::bad_alloc();
    word[0] = nullptr;
    return word + 1;
}

void* Input::operator new(std::size_t size, InputBlocks& blocks)
{
    if (void* p = blocks.carve()) return p;
    return operator new(size);
}

// The block word of an input made from a read value: the record's address with this bit set.
constexpr std::uintptr_t kReadValueMark = 1;

void* Input::operator new(std::size_t size, ReadValue& from)
{
    void** word = static_cast<void**>(operator new(size)) - 1;
    from.retain();
    word[0] = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(&from) | kReadValueMark);
    return word + 1;
}

void Input::operator delete(void* p)
{
    if (!p) return;
    void** word = static_cast<void**>(p) - 1;
    void* block = word[0];
    if (!block) {
        std::free(word);
        return;
    }
    if (const auto mark = reinterpret_cast<std::uintptr_t>(block); mark & kReadValueMark) {
        std::free(word);
        reinterpret_cast<ReadValue*>(mark & ~kReadValueMark)->release();
        return;
    }
    HV_POISON(word, kSlot);
    InputBlocks::release(block, 1);
}

void Input::operator delete(void* p, InputBlocks&) { operator delete(p); }

void Input::operator delete(void* p, ReadValue&) { operator delete(p); }

unsigned ReadValue::wordCount(AttrType type)
{
    switch (type) {
    case AttrType::Bool:
    case AttrType::Int:
    case AttrType::UInt:
    case AttrType::Real:
    case AttrType::String:
        return 1;
    default:
        return isVectorType(type) ? componentCount(type) : 0;
    }
}

bool ReadValue::holds(AttrType type) { return wordCount(type) != 0; }

ReadValue* ReadValue::make(const Input* shared, AttrValue& value)
{
    const unsigned n = wordCount(value.type());
    void* memory = n ? std::malloc(sizeof(ReadValue) + n * sizeof(uint64_t)) : nullptr;
    if (!memory) return nullptr;
    auto* r = new (memory) ReadValue();
    r->m_type = value.type();
    r->m_shared = shared;
    std::memcpy(r->words(), value.p.words, n * sizeof(uint64_t));
    if (r->m_type == AttrType::String) value.p.text = nullptr;
    return r;
}

void ReadValue::giveBack(AttrValue& value)
{
    if (m_type == AttrType::String) {
        value.freeString();
        value.p.text = reinterpret_cast<char*>(words()[0]);
        words()[0] = 0;
    }
}

AttrValue ReadValue::copy() const
{
    AttrValue v(m_type);
    if (m_type != AttrType::String) {
        std::memcpy(v.p.words, words(), wordCount(m_type) * sizeof(uint64_t));
    } else if (const char* text = reinterpret_cast<const char*>(words()[0])) {
        const unsigned long n = std::strlen(text);
        v.p.text = static_cast<char*>(std::malloc(n + 1));
        if (v.p.text) std::memcpy(v.p.text, text, n + 1);
    }
    return v;
}

void ReadValue::release()
{
    if (m_uses.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (m_type == AttrType::String) std::free(reinterpret_cast<char*>(words()[0]));
    this->~ReadValue();
    std::free(this);
}

InputBlocks::~InputBlocks() { finishBlock(); }

void* InputBlocks::carve()
{
    if (!m_left) {
        finishBlock();
        if (!m_count) return nullptr;
        const unsigned long n = m_count < kMaxInputs ? m_count : kMaxInputs;
        void* block = std::malloc(sizeof(BlockHead) + n * kSlot);
        if (!block) return nullptr;
        // Every slot counts as used until the carver gives back the ones it did not carve.
        new (block) BlockHead {{n + 1}, n};
        m_block = static_cast<char*>(block);
        m_next = m_block + sizeof(BlockHead);
        m_left = n;
        m_count -= n;
    }
    void** word = reinterpret_cast<void**>(m_next);
    word[0] = m_block;
    m_next += kSlot;
    --m_left;
    return word + 1;
}

void InputBlocks::finishBlock()
{
    if (!m_block) return;
    release(m_block, m_left + 1);
    m_block = m_next = nullptr;
    m_left = 0;
}

void InputBlocks::release(void* block, unsigned long uses)
{
    auto* head = static_cast<BlockHead*>(block);
    if (head->uses.fetch_sub(uses, std::memory_order_acq_rel) != uses) return;
    HV_UNPOISON(block, sizeof(BlockHead) + head->slots * kSlot);
    std::free(block);
}

namespace {
// Whether inputs made on the node belong to a texture transform.
bool ownedByTexform(const Node* node)
{
    static const hv::String texform("texform");
    return node && node->isTypeOf(texform);
}
} // namespace

Input::Input() { g_inputCount.fetch_add(1); }

Input::Input(Node* node, Input* parent, hv::String name, AttrType type, AttrType elementType)
    : m_name(name), m_node(node), m_parent(parent), m_value(type)
{
    if (type == AttrType::Array) m_value.p.block.elemType = static_cast<uint32_t>(elementType);
    m_ownerIsTexform = ownedByTexform(node);
    m_isUvCoord = name == "uvCoord";
    updatePath();
    refreshChildCount();
    recordDefault();
    g_inputCount.fetch_add(1);
}

Input::Input(Node* node, Input* parent, const hv::String& name, bool isMeta)
    : m_isMeta(isMeta), m_name(name), m_node(node), m_parent(parent)
{
    g_inputCount.fetch_add(1);
}

Input::Input(Node* node, Input* parent, hv::String name, AttrValue&& value)
    : m_name(name), m_node(node), m_parent(parent), m_value(std::move(value))
{
    m_ownerIsTexform = ownedByTexform(node);
    m_isUvCoord = name == "uvCoord";
    updatePath();
    refreshChildCount();
    for (unsigned long i = 0; i < m_childCount; ++i)
        if (Input* c = child(i)) {
            c->setOwner(node, this);
            c->updatePath();
        }
    recordDefault();
    g_inputCount.fetch_add(1);
}

Input::~Input()
{
    // A child held elsewhere outlives this input: it keeps no pointer to it.
    if (m_value.type() == AttrType::Array || m_value.type() == AttrType::Object)
        for (unsigned long i = 0; i < m_value.p.block.count; ++i)
            if (Input* c = child(i); c && c->m_parent == this && c->refCount() > 1) {
                c->keepPathIfShared();
                c->m_parent = nullptr;
            }
    m_output = nullptr;
    m_value.clear();
    m_info.reset();
    g_inputCount.fetch_sub(1);
}

hv::String Input::pathUnder(const Node* node, const Input* parent, const hv::String& name)
{
    // The parent's path (or the node's name), "." unless the parent is an array, then the name.
    const bool element = parent && parent->type() == AttrType::Array;
    const hv::String base = parent ? parent->path() : (node ? node->nameText() : hv::String());
    const unsigned long nb = base.len(), nn = name.len(), n = nb + (element ? 0 : 1) + nn;
    return hv::String::build(n, [&](char* b) {
        std::memcpy(b, base.buf(), nb);
        if (!element) b[nb] = '.';
        std::memcpy(b + n - nn, name.buf(), nn);
    });
}

bool Input::metaUnder(const Node* node, const Input* parent, const hv::String& name)
{
    // Names hold no dot, so a meta part of the path lies in the part above the name or starts
    // at the dot before it.
    const bool element = parent && parent->type() == AttrType::Array;
    if (parent ? parent->m_isMeta : node && containsMetaPart(node->nameText().buf(), node->nameText().len()))
        return true;
    if (element || name.len() < 5) return false;
    static const char meta[] = "_meta";
    for (unsigned long k = 0; k < 5; ++k)
        if (hv::String::toLower(name.buf()[k]) != meta[k]) return false;
    return true;
}

hv::String Input::path() const
{
    return m_path.get([this] { return pathUnder(m_node, m_parent, m_name); });
}

void Input::keepSharedPaths() const
{
    keepPathIfShared();
    if (type() == AttrType::Array || type() == AttrType::Object)
        for (unsigned long i = 0; i < m_childCount; ++i) child(i)->keepSharedPaths();
}

void Input::updatePath()
{
    m_path.drop();
    m_isMeta = metaUnder(m_node, m_parent, m_name);
    if (m_value.type() == AttrType::Array || m_value.type() == AttrType::Object)
        for (unsigned long i = 0; i < m_childCount; ++i) child(i)->updatePath();
}

interfaces::INode* Input::node() const { return m_node; }

hv::DataType Input::bufferType() const
{
    return type() == AttrType::Buffer ? static_cast<hv::DataType>(m_value.p.block.elemType)
                                      : hv::DataType::Null;
}

bool Input::isBuffer(hv::DataType t) const
{
    return type() == AttrType::Buffer && (t == hv::DataType::Null || bufferType() == t);
}

bool Input::isArray(AttrType elementType) const
{
    return type() == AttrType::Array && (elementType == AttrType::Null || arrayType() == elementType);
}

bool Input::isArrayElement(AttrType elementType) const { return m_parent && m_parent->isArray(elementType); }

bool Input::containsElement(interfaces::IInput* element) const
{
    if (type() != AttrType::Array) return false;
    for (unsigned long i = 0; i < m_childCount; ++i)
        if (static_cast<interfaces::IInput*>(child(i)) == element) return true;
    return false;
}

unsigned long Input::index() const
{
    const interfaces::IInputContainer* siblings = nullptr;
    if (m_parent)
        siblings = m_parent;
    else if (m_node)
        siblings = m_node;
    if (siblings)
        for (unsigned long i = 0; i < siblings->inputCount(); ++i)
            if (siblings->input(i) == static_cast<const interfaces::IInput*>(this)) return i;
    hv::logError("Input::index() called on orphan input '%s', returning 0.", path().buf());
    return 0;
}

// ---- Children ------------------------------------------------------------------------------

bool Input::growChildren(Input* c)
{
    unsigned long n = m_value.p.block.count;
    void* grown = std::realloc(m_value.p.block.data, (n + 1) * sizeof(interfaces::IInput*));
    if (!grown) return false;
    m_value.p.block.data = grown;
    m_value.children()[n] = c;
    m_value.p.block.count = n + 1;
    m_value.p.block.byteSize = (n + 1) * sizeof(interfaces::IInput*);
    return true;
}

Input* Input::reuseExistingChild(
    const hv::String& name, AttrType t, AttrType elementType, hv::DataType bufType)
{
    Input* existing = lookupChild(name, false);
    if (!existing) return nullptr;
    // An existing child of another type is never doubled by a second one of the same name.
    if (t == AttrType::Array) {
        if (!existing->isArray(elementType)) {
            hv::logError("Cannot re-create %s input %s as %s[].", existing->typeString().buf(),
                existing->path().buf(), attrTypeName(elementType));
            return nullptr;
        }
    } else if (t == AttrType::Buffer) {
        if (!existing->isBuffer(bufType)) {
            hv::logError("Cannot re-create %s input %s as %s[].", existing->typeString().buf(),
                existing->path().buf(), hv::typeName(bufType));
            return nullptr;
        }
    } else if (existing->type() != t) {
        if (t != AttrType::Null) {
            hv::logError("Cannot re-create %s input %s as %s.", existing->typeString().buf(),
                existing->path().buf(), attrTypeName(t));
            return nullptr;
        }
        hv::logWarning("Cannot re-create %s input %s as %s.", existing->typeString().buf(),
            existing->path().buf(), attrTypeName(t));
    }
    return existing;
}

Input* Input::attachChild(Input* c, AttrType t)
{
    if (!growChildren(c)) {
        hv::logError("failed to allocate space to store input '%s' on '%s'.", c->m_name.buf(), path().buf());
        c->decRef();
        return nullptr;
    }
    refreshChildCount();
    if (t != AttrType::Null && m_node) m_node->notifyInputAdded(c);
    return c;
}

void Input::takeChildren(AttrValue&& value)
{
    m_value = std::move(value);
    refreshChildCount();
    for (unsigned long i = 0; i < m_childCount; ++i) {
        child(i)->setOwner(m_node, this);
        child(i)->updatePath();
    }
}

Input* Input::createChild(hv::String name, AttrType t, AttrType elementType)
{
    if (!name.isSimpleCID() && !name.startsWith(hv::String("["))) {
        hv::logError("Cannot create illegally-named Input '%s' at %s.", name.buf(), path().buf());
        return nullptr;
    }
    if (lookupChild(name, false)) return reuseExistingChild(name, t, elementType, hv::DataType::Null);
    Input* c = hv::newCounted<Input>(m_node, this, name, t, elementType);
    return attachChild(c, t);
}

Input* Input::createChildFromValue(hv::String name, AttrValue&& value)
{
    if (!name.isSimpleCID()) {
        hv::logError("Cannot create illegally-named Input '%s' on node %s.", name.buf(), m_name.buf());
        return nullptr;
    }
    if (lookupChild(name, false))
        return reuseExistingChild(name, value.type(), value.elementType(),
            value.type() == AttrType::Buffer ? static_cast<hv::DataType>(value.p.block.elemType)
                                             : hv::DataType::Null);
    AttrType t = value.type();
    Input* c = hv::newCounted<Input>(m_node, this, name, std::move(value));
    return attachChild(c, t);
}

Input* Input::lookupChild(const hv::String& name, bool createMissing)
{
    if (type() == AttrType::Node) {
        interfaces::INode* n = m_value.p.node;
        return n ? static_cast<Input*>(n->input(name)) : nullptr;
    }
    if (type() != AttrType::Array && type() != AttrType::Object) {
        hv::logError("Cannot retrieve '%s' from (non-array, non-object) %s '%s'.", name.buf(),
            attrTypeName(type()), m_name.buf());
        return nullptr;
    }
    for (unsigned long i = 0; i < m_childCount; ++i)
        if (child(i)->m_name == name) return child(i);
    for (unsigned long i = 0; i < m_childCount; ++i)
        if (child(i)->m_name.compareNoCase(name) == 0) return child(i);
    if (!createMissing) return nullptr;
    hv::logInfo("Creating ad hoc input '%s'.", name.buf());
    return createInput(name, AttrType::Null);
}

Input* Input::createInput(hv::String name, AttrType t)
{
    if (type() != AttrType::Object) {
        hv::logError("Cannot create %s '%s' in (non-object) %s '%s'.", attrTypeName(t), name.buf(),
            attrTypeName(type()), m_name.buf());
        return nullptr;
    }
    return createChild(name, t, AttrType::Null);
}

Input* Input::createArray(hv::String name, AttrType elementType)
{
    if (type() != AttrType::Object) {
        hv::logError("Cannot create array<%s> '%s' in (non-object) %s '%s'.", attrTypeName(elementType),
            name.buf(), attrTypeName(type()), m_name.buf());
        return nullptr;
    }
    return createChild(name, AttrType::Array, elementType);
}

interfaces::IInput* Input::input(hv::String name) { return lookupChild(name, true); }

bool Input::hasInput(hv::String name, AttrType t) const
{
    Input* c = const_cast<Input*>(this)->lookupChild(name, false);
    if (!c) return false;
    return t == AttrType::Null || c->type() == t;
}

interfaces::IInput* Input::input(unsigned long i) const
{
    if (i == ~0ul) return nullptr;
    if (type() == AttrType::Node) {
        interfaces::INode* n = m_value.p.node;
        return n ? static_cast<const interfaces::INode*>(n)->input(i) : nullptr;
    }
    if (type() != AttrType::Array && type() != AttrType::Object) {
        hv::logError("Cannot retrieve index %s from (non-array, non-object) %s '%s'.", hv::String(i).buf(),
            attrTypeName(type()), m_name.buf());
        return nullptr;
    }
    if (i >= m_childCount) {
        hv::logError("Index %s out of range for %s '%s' (count=%s).", hv::String(i).buf(),
            attrTypeName(type()), m_name.buf(), hv::String(static_cast<unsigned long>(m_childCount)).buf());
        return nullptr;
    }
    return child(i);
}

bool Input::hasInput(unsigned long i, AttrType t) const
{
    interfaces::IInput* c = input(i);
    if (!c) return false;
    return t == AttrType::Null || c->type() == t;
}

void Input::setTreeNode(Node* node)
{
    m_node = node;
    if (type() == AttrType::Array || type() == AttrType::Object)
        for (unsigned long i = 0; i < m_childCount; ++i) child(i)->setTreeNode(node);
}

void Input::detach()
{
    if (m_output) disconnect();
    keepSharedPaths();
    m_node = nullptr;
    m_parent = nullptr;
    for (unsigned long i = 0; i < m_childCount; ++i) child(i)->setTreeNode(nullptr);
}

bool Input::removeInput(unsigned long i)
{
    interfaces::IInput* found = static_cast<const Input*>(this)->input(i);
    if (!found || (type() != AttrType::Array && type() != AttrType::Object)) return false;
    Input* c = static_cast<Input*>(found);
    // No output may keep a connection to an input that leaves its node.
    if (c->m_output) c->disconnect();
    interfaces::IInput** kids = m_value.children();
    unsigned long n = m_value.p.block.count;
    for (unsigned long k = i + 1; k < n; ++k) kids[k - 1] = kids[k];
    m_value.p.block.count = n - 1;
    m_value.p.block.byteSize = (n - 1) * sizeof(interfaces::IInput*);
    if (n - 1 == 0) {
        std::free(kids);
        m_value.p.block.data = nullptr;
    } else if (void* shrunk = std::realloc(kids, (n - 1) * sizeof(interfaces::IInput*)))
        m_value.p.block.data = shrunk;
    refreshChildCount();
    if (type() == AttrType::Array)
        for (unsigned long k = 0; k < m_childCount; ++k) {
            child(k)->m_name = hv::String::format("[%d]", static_cast<int>(k));
            child(k)->updatePath();
        }
    if (m_node) m_node->notifyInputRemoved(c);
    c->detach();
    c->decRef();
    return true;
}

bool Input::removeInput(hv::String name)
{
    if (type() != AttrType::Array && type() != AttrType::Object) {
        hv::logError("Cannot remove '%s' from (non-array, non-object) %s '%s'.", name.buf(),
            attrTypeName(type()), m_name.buf());
        return false;
    }
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned long i = 0; i < m_childCount; ++i) {
            const hv::String& n = child(i)->m_name;
            if (pass == 0 ? n == name : n.compareNoCase(name) == 0) return removeInput(i);
        }
    return false;
}

bool Input::removeLastInput() { return m_childCount ? removeInput(m_childCount - 1) : false; }

bool Input::clearInputs()
{
    if (isObjectArray()) {
        if (m_childCount == 0) return true;
        while (m_childCount > 1) removeInput(m_childCount - 1);
        Input* e = child(0);
        for (unsigned long i = 0; i < e->m_childCount; ++i) {
            Input* m = e->child(i);
            if (!m->m_info) continue;
            switch (m->type()) {
#define HV_RESET_MEMBER(Name, T)                                                                             \
    case AttrType::Name: {                                                                                   \
        T v;                                                                                                 \
        m->m_info->default##Name(v);                                                                         \
        m->set##Name(v);                                                                                     \
        break;                                                                                               \
    }
                HV_ATTR_PLAIN_TYPES(HV_RESET_MEMBER)
#undef HV_RESET_MEMBER
            case AttrType::String: {
                hv::String v;
                m->m_info->defaultString(v);
                m->set(v.buf());
                break;
            }
            case AttrType::Node:
                m->setNode(nullptr);
                break;
            case AttrType::Buffer:
                m->setBuffer(hv::BufRef());
                break;
            case AttrType::Array:
            case AttrType::Object:
                m->clearInputs();
                break;
            default:
                break;
            }
        }
        return true;
    }
    if (type() == AttrType::Array || type() == AttrType::Object) {
        while (m_childCount)
            if (!removeInput(m_childCount - 1)) return false;
        return true;
    }
    hv::logError("Cannot clear (non-array, non-object) %s '%s'.", attrTypeName(type()), m_name.buf());
    return false;
}

Input* Input::appendElement()
{
    if (type() != AttrType::Array) {
        hv::logError("Cannot append to (non-array) %s '%s'.", attrTypeName(type()), m_name.buf());
        return nullptr;
    }
    if (m_childCount == 0) return createChild(hv::String("[0]"), arrayType(), AttrType::Null);
    bool wasMuted = m_node && m_node->eventsMuted();
    if (m_node && !wasMuted) m_node->setEventsMuted(true);
    Input* e = child(0)->cloneFrom(m_node, this);
    e->remapClonedNodeRefs();
    if (m_node && !wasMuted) m_node->setEventsMuted(false);
    if (!growChildren(e)) {
        hv::logError("failed to allocate space to store input '%s' on '%s'.", e->m_name.buf(), path().buf());
        e->decRef();
        return nullptr;
    }
    e->m_name = hv::String::format("[%d]", static_cast<int>(m_value.p.block.count - 1));
    e->updatePath();
    // Reset without a node anywhere in the new element's tree, so that nothing is reported.
    e->setTreeNode(nullptr);
    e->resetToDefault();
    e->setTreeNode(m_node);
    refreshChildCount();
    if (m_node) m_node->notifyInputAdded(e);
    return e;
}

// ---- Meta records --------------------------------------------------------------------------

namespace {
hv::String metaKey(const hv::String& path) { return path.fromFirst('.').toSimpleCID(hv::String("unnamed")); }
} // namespace

Input* Input::meta(hv::String name, AttrType t)
{
    if (!m_node) return nullptr;
    Input* m = m_node->meta();
    if (!m) return nullptr;
    Input* k = m->createInput(metaKey(path()), AttrType::Object);
    if (!k || t == AttrType::Null || name.isEmpty()) return k;
    return k->createInput(name, t);
}

Input* Input::findMeta(const hv::String& name, AttrType t) const
{
    if (!m_node) return nullptr;
    Input* m = m_node->findMetaInput();
    if (!m || !m->hasInput(metaKey(path()), AttrType::Object)) return nullptr;
    Input* k = m->lookupChild(metaKey(path()), false);
    if (name.isEmpty() || t == AttrType::Null) return k;
    Input* member = k->lookupChild(name, false);
    return member ? member : k;
}

Input* Input::odInput(bool create)
{
    if (!create && (!m_node || !m_node->findMetaInput()))
        return nullptr; // nothing to find, and no name to build
    hv::String od(m_odSuffix);
    return create ? meta(od, type()) : findMeta(od, type());
}

bool Input::removeMeta(const hv::String& name, AttrType t)
{
    Input* found = findMeta(name, t);
    if (found && found->m_name == name && found->m_parent) return found->m_parent->removeInput(name);
    return false;
}

void Input::recordDefault()
{
    AttrType t = type();
    if (!((t >= AttrType::Bool && t <= AttrType::Mat4) || t == AttrType::Node)) return;
    AttrInfo* info = ensureAttrInfo(t);
    AttrValue& d = info->item(0);
    if (d.type() == t) {
        AttrValue v = t == AttrType::Node ? AttrValue(AttrType::Node) : AttrValue(t);
        if (t != AttrType::Node) v.p = m_value.p;
        d = std::move(v);
    }
}

AttrInfo* Input::ensureAttrInfo(AttrType fallback)
{
    if (!m_info)
        m_info = hv::Ref<AttrInfo>::retain(new AttrInfo(type() == AttrType::Null ? fallback : type()));
    return m_info.get();
}

AttrInfo* Input::writableAttrInfo(AttrType fallback)
{
    AttrInfo* info = ensureAttrInfo(fallback);
    if (info->refCount() > 1) m_info = hv::Ref<AttrInfo>::retain(info->copy());
    return m_info.get();
}

interfaces::IAttrInfo* Input::attrInfo() const { return m_info.get(); }

bool Input::setAttrInfo(interfaces::IAttrInfo* info)
{
    m_info = hv::Ref<AttrInfo>::retain(static_cast<AttrInfo*>(info));
    return true;
}

} // namespace hv::didod_sdk::impl
