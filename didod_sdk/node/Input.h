#pragma once
// The implementation object behind every node input: name, path, typed value, metadata,
// connection and, for Array and Object inputs, the child inputs it owns.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "hv_core/text/String.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/node/KeptText.h"

namespace hv::didod_sdk::impl {

class AttrInfo;
class HashExclusions;
class InputBlocks;
class Node;
class Output;
class ReadValue;

// Metadata operations of an input forward to its attribute information.
#define HV_INPUT_META_GET_ROW(item, Name, number, T, ...) bool item##Name(T& value) const override;
#define HV_INPUT_META_SET_ROW(Item, Name, number, T, ...) bool set##Item##Name(T value) override;
#define HV_INPUT_META_GETTERS(item, Item, slot)           HV_ATTR_VALUE_ROWS(HV_INPUT_META_GET_ROW, item)
#define HV_INPUT_META_SETTERS(item, Item, slot)           HV_ATTR_VALUE_ROWS(HV_INPUT_META_SET_ROW, Item)

class Input final : public hv::Counted<interfaces::IInput> {
public:
    // An empty, detached input; copies are built from it.
    Input();
    // A zero value of the type; elementType is kept for Array inputs.
    Input(Node* node, Input* parent, hv::String name, AttrType type, AttrType elementType);
    // Takes the value whole.
    Input(Node* node, Input* parent, hv::String name, AttrValue&& value);
    // A copy's shell: owner and name (isMeta: the path holds a meta part); no value yet.
    Input(Node* node, Input* parent, const hv::String& name, bool isMeta);
    ~Input() override;

    // Each input's memory is preceded by the block it was carved from (null for an input
    // allocated on its own); the memory goes back with the block's last input.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, InputBlocks& blocks);
    // An input made from a read value holds a use of it until the input goes.
    static void* operator new(std::size_t size, ReadValue& from);
    static void operator delete(void* p);
    static void operator delete(void* p, InputBlocks& blocks);
    static void operator delete(void* p, ReadValue& from);

    // ---- IInput ------------------------------------------------------------------------
    unsigned long hash(hv::StringVector skip) const override;
    unsigned long hashExcluding(const HashExclusions& skip) const;
    // The hash this input would have holding value instead of its own.
    unsigned long hashWithValue(const AttrValue& value, const HashExclusions& skip) const;
    Input* meta(hv::String name, AttrType type) override;
    bool isMeta() const override { return m_isMeta; }
    Input* parent() const override { return m_parent; }

    bool canConnect(interfaces::IOutput* output) const override;
    bool connect(interfaces::IOutput* output) override;
    void disconnect() override;
    bool connected() const override { return m_output != nullptr; }
    interfaces::IOutput* output() const override;
    bool canDisableOutput() const override;
    bool outputDisabled() const override;
    bool disableOutput(bool disable) override;
    interfaces::IOutput* disabledOutput() const override;
    bool isDisabledOutputMeta() const override;
    Input* disabledInput() const override;

    AttrType arrayType() const override { return m_value.elementType(); }
    hv::DataType bufferType() const override;
    Input* appendElement() override;
    bool containsElement(interfaces::IInput* element) const override;

    bool asBool(bool& out, bool evaluate, EvalCtx* ctx) const override;
    bool asInt(long& out, bool evaluate, EvalCtx* ctx) const override;
    bool asUInt(unsigned long& out, bool evaluate, EvalCtx* ctx) const override;
    bool asReal(double& out, bool evaluate, EvalCtx* ctx) const override;
    bool asVec2(hv::math::Vec2d& out, bool evaluate, EvalCtx* ctx) const override;
    bool asVec3(hv::math::Vec3d& out, bool evaluate, EvalCtx* ctx) const override;
    bool asVec4(hv::math::Vec4d& out, bool evaluate, EvalCtx* ctx) const override;
    bool asPos2(hv::math::Pos2d& out, bool evaluate, EvalCtx* ctx) const override;
    bool asPos3(hv::math::Pos3d& out, bool evaluate, EvalCtx* ctx) const override;
    bool asQuat(hv::math::Quatd& out, bool evaluate, EvalCtx* ctx) const override;
    bool asRgba(hv::math::Rgbad& out, bool evaluate, EvalCtx* ctx) const override;
    bool asMat3(hv::math::Mat3d& out, bool evaluate, EvalCtx* ctx) const override;
    bool asMat4(hv::math::Mat4d& out, bool evaluate, EvalCtx* ctx) const override;
    bool asString(hv::String& out, bool evaluate, EvalCtx* ctx) const override;
    bool asNode(interfaces::INode*& out, bool evaluate, EvalCtx* ctx) const override;
    bool asBuffer(hv::BufRef& out, bool evaluate, EvalCtx* ctx) const override;

    bool set(interfaces::IInput* other) override;
    bool setBool(bool value) override;
    bool setInt(long value) override;
    bool setUInt(unsigned long value) override;
    bool setReal(double value) override;
    bool setVec2(hv::math::Vec2d value) override;
    bool setVec3(hv::math::Vec3d value) override;
    bool setVec4(hv::math::Vec4d value) override;
    bool setPos2(hv::math::Pos2d value) override;
    bool setPos3(hv::math::Pos3d value) override;
    bool setQuat(hv::math::Quatd value) override;
    bool setRgba(hv::math::Rgbad value) override;
    bool setMat3(hv::math::Mat3d value) override;
    bool setMat4(hv::math::Mat4d value) override;
    bool setString(hv::String value) override;
    // Whether the text is a choice this enum input does not offer: colorSpace takes any space of
    // the colour configuration, and an empty ext is no extension. False for other inputs.
    bool isUnknownChoice(const hv::String& text) const;
    bool set(const char* text) override;
    bool setNode(interfaces::INode* node) override;
    bool setBuffer(hv::BufRef buffer) override;

    hv::String valueToString() const override;
    hv::String defaultToString() const override;

    bool isArray(AttrType elementType) const override;
    bool isArrayElement(AttrType elementType) const override;
    bool isObject() const override { return m_value.type() == AttrType::Object; }
    bool isObjectArray() const override { return isArray(AttrType::Object); }

    HV_ATTR_META_ITEMS(HV_INPUT_META_GETTERS)
    HV_ATTR_META_ITEMS(HV_INPUT_META_SETTERS)

    // ---- IAttr -------------------------------------------------------------------------
    hv::String name() const override { return m_name; }
    const hv::String& nameText() const { return m_name; }
    AttrType type() const override { return m_value.type(); }
    // Built on first use from the owner's name and the names above this input, then kept until
    // a rename or a move drops it.
    hv::String path() const override;
    bool isInput() const override { return true; }
    bool isOutput() const override { return false; }
    interfaces::IAttrInfo* attrInfo() const override;
    HV_IATTR_OVERRIDES(type())

    // ---- IInputContainer ---------------------------------------------------------------
    Input* createInput(hv::String name, AttrType type) override;
    Input* createArray(hv::String name, AttrType elementType) override;
    bool hasInput(hv::String name, AttrType type) const override;
    bool hasInput(unsigned long index, AttrType type) const override;
    unsigned long inputCount() const override { return m_childCount; }
    interfaces::IInput* input(hv::String name) override;
    interfaces::IInput* input(unsigned long index) const override;
    interfaces::IInput* input(unsigned long index) { return static_cast<const Input*>(this)->input(index); }
    bool removeInput(hv::String name) override;
    bool removeInput(unsigned long index) override;
    bool removeLastInput() override;
    bool clearInputs() override;

    // ---- Internal operations -----------------------------------------------------------
    Node* ownerNode() const { return m_node; }
    void setOwner(Node* node, Input* parent)
    {
        keepPathIfShared();
        m_node = node;
        m_parent = parent;
    }
    // An input held elsewhere that leaves its owner keeps the path it had there.
    void keepPathIfShared() const
    {
        if (refCount() > 1) path();
    }
    // The same for every input of the tree below this one (and this one), while the tree is whole.
    void keepSharedPaths() const;
    void setName(hv::String name) { m_name = name; }
    // Plain back pointer, changed by connections and by outputs.
    void setOutputField(interfaces::IOutput* output) { m_output = output; }
    AttrInfo* info() const { return m_info.get(); }
    const AttrValue& value() const { return m_value; }
    Input* child(unsigned long i) const { return static_cast<Input*>(m_value.children()[i]); }

    // After a rename or a move: the kept paths of this input and those below it are dropped, the
    // meta mark set again.
    void updatePath();
    // The path of an input of that name under parent (or, without one, under node).
    static hv::String pathUnder(const Node* node, const Input* parent, const hv::String& name);
    // Whether the path of an input of that name under parent (or node) holds a meta part
    // ("._meta" in it, in any case).
    static bool metaUnder(const Node* node, const Input* parent, const hv::String& name);
    Input* createChild(hv::String name, AttrType type, AttrType elementType);
    Input* createChildFromValue(hv::String name, AttrValue&& value);
    Input* lookupChild(const hv::String& name, bool createMissing);
    Input* reuseExistingChild(
        const hv::String& name, AttrType type, AttrType elementType, hv::DataType bufferType);
    bool growChildren(Input* child);
    // Appends a new child (its reference goes to the list) and reports it; null on failure.
    Input* attachChild(Input* child, AttrType type);
    // Takes an Array or Object value whole and links its children to this input.
    void takeChildren(AttrValue&& value);
    void refreshChildCount() { m_childCount = static_cast<uint32_t>(m_value.childCount()); }
    Input* findMeta(const hv::String& name, AttrType type) const;
    Input* odInput(bool create);
    bool removeMeta(const hv::String& name, AttrType type);
    void recordDefault();
    AttrInfo* ensureAttrInfo(AttrType fallback);
    // Metadata about to change: an information record shared with other inputs is copied
    // first, so the change stays with this input.
    AttrInfo* writableAttrInfo(AttrType fallback);

    // Whole values.
    bool setValue(AttrValue&& value);
    bool assignValue(AttrValue&& value);
    bool takesOwnership() const;
    // A copy of this input and the tree below it for node; the copy's inputs are carved from
    // blocks when given.
    Input* cloneFrom(Node* node, Input* parent, InputBlocks* blocks = nullptr) const;
    // The top-level input of node that a read value stands for: its shared input's name,
    // information and marks with the value read; one reference for the caller.
    static Input* madeFrom(Node* node, ReadValue& from);
    // Whether other (a copy made by cloneFrom) still has this input's name, information, marks
    // and value (the inputs below an array or object compared in turn).
    bool sameValueAs(const Input& other) const;
    // The number of inputs in this input's tree; holdsNodes is set when one of them is of type Node.
    unsigned long treeSize(bool& holdsNodes) const;
    void remapClonedNodeRefs();
    bool stashValue();
    void resetToDefault();
    void clearContents();
    // Takes the input out of the tree it is in: disconnected, detached from node and parent,
    // recursively for its children.
    void detach();
    // Sets the owning node of this input and of every input below it.
    void setTreeNode(Node* node);

private:
    template <AttrType T, typename V>
    bool setPlain(const V& value, const char* typeWord);
    bool setComponents(AttrType t, const double* c, const char* typeWord);
    template <typename V, typename Conv>
    bool readValue(V& out, bool evaluate, EvalCtx* ctx, AttrType own, const char* word, Conv conv) const;
    void notifyChanged(const AttrValue& previous);
    void notifyAdded();
    bool adHocType(AttrType type);
    void clearDisabledOutput();
    void moveConnectionToMeta();
    void restoreDisabledOutput();
    Input* inputOwningOd(interfaces::IInputContainer* container, Input* record) const;
    const AttrInfo* metaSource() const;

    static constexpr const char* m_odSuffix = "_od";
    // Small fields first: they fill the tail of the counted base.
    bool m_isMeta = false;
    bool m_ownerIsTexform = false;
    bool m_isUvCoord = false;
    bool m_disablingOutput = false;
    uint32_t m_childCount = 0; // the children of the value's list
    hv::Ref<AttrInfo> m_info;
    hv::String m_name;
    Node* m_node = nullptr;
    Input* m_parent = nullptr;
    KeptText m_path;
    interfaces::IOutput* m_output = nullptr;
    AttrValue m_value;
};

// Carves the inputs of one node's copy from a few shared heap blocks (one malloc for many inputs
// instead of one each). A block holds at most kMaxInputs inputs, so that inputs dropped later
// (an array cleared) free their memory with their block.
class InputBlocks {
public:
    static constexpr unsigned long kMaxInputs = 256;
    // Room for count inputs in all.
    explicit InputBlocks(unsigned long count) : m_count(count) { }
    ~InputBlocks();
    InputBlocks(const InputBlocks&) = delete;
    InputBlocks& operator=(const InputBlocks&) = delete;
    // The memory of one input with its block word in front; null once count inputs are carved.
    void* carve();
    // An input's memory goes back to the block it came from.
    static void release(void* block, unsigned long uses);

private:
    void finishBlock();

    unsigned long m_count;
    char* m_block = nullptr;
    char* m_next = nullptr;
    unsigned long m_left = 0;
};

// A value that a scene reader stored for a node input still shared with its definition: a plain
// value of at most four components or a text, with the definition's copy that gives the input's
// name, type and information. The node makes the input from it when the input is first asked
// for. Used by the node's slot until then and by every input made from it; freed with its last use.
class ReadValue {
public:
    // Whether values of the type are kept as read values.
    static bool holds(AttrType type);
    // A record of value for the shared input of the same type (value's text passes to it); null
    // when no memory is left.
    static ReadValue* make(const Input* shared, AttrValue& value);
    // A record that no input was made from gives its text back to value.
    void giveBack(AttrValue& value);

    const Input* shared() const { return m_shared; }
    AttrType type() const { return m_type; }
    // The value as a record of its own (its text copied).
    AttrValue copy() const;
    void retain() { m_uses.fetch_add(1, std::memory_order_relaxed); }
    void release();

private:
    ReadValue() = default;
    uint64_t* words() { return reinterpret_cast<uint64_t*>(this + 1); }
    const uint64_t* words() const { return reinterpret_cast<const uint64_t*>(this + 1); }
    // Payload words a value of the type takes: its components, or the text's pointer.
    static unsigned wordCount(AttrType type);

    std::atomic<uint32_t> m_uses {1};
    AttrType m_type = AttrType::Null;
    const Input* m_shared = nullptr;
    // The payload words follow.
};

// Starts loading an input that a walk reads soon: the inputs of a large scene are scattered in
// memory and each one read waits for memory otherwise.
inline void prefetchInput(const Input* in)
{
    const char* p = reinterpret_cast<const char*>(in);
    for (unsigned long at = 0; at < sizeof(Input); at += 64) __builtin_prefetch(p + at);
}

// Loads the inputs of a list a few places ahead of the one the walk reads, list[i] of n.
constexpr unsigned long kPrefetchAhead = 16;
template <class T>
inline void prefetchAhead(T* const* list, unsigned long i, unsigned long n)
{
    if (i == 0)
        for (unsigned long k = 1; k < kPrefetchAhead && k < n; ++k)
            prefetchInput(static_cast<const Input*>(list[k]));
    if (i + kPrefetchAhead < n) prefetchInput(static_cast<const Input*>(list[i + kPrefetchAhead]));
}

} // namespace hv::didod_sdk::impl
