#pragma once
// The implementation object behind every node: kind, name, input and output tables,
// node-kind callbacks, observers and the point-cloud cache.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hv_core/base/ObserverList.h"
#include "hv_core/base/RefCounted.h"

#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/InputSlots.h"
#include "didod_sdk/attr/LangTexts.h"
#include "didod_sdk/graph/InputPath.h"
#include "didod_sdk/graph/TextureSlots.h"
#include "didod_sdk/util/TextureProjection.h"
#include "hv_core/ds/Vector.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/node/NodeScene.h"

namespace hv::didod_sdk::impl {

class HashExclusions;
class Input;
class Output;
class Layout;
class LibInfo;
class NodeScene;

// What the nodes of a kind share with their definition until one of them changes its own: kind
// and bases, labels and helps, layout, library and its callbacks, icon.
struct NodeKind final : hv::RefCounted {
    NodeKind();
    NodeKind(const NodeKind& other);
    NodeKind(hv::String type, hv::StringVector bases);
    ~NodeKind() override;

    hv::String type;
    hv::StringVector bases;
    LangTexts labels;
    LangTexts helps;
    hv::Ref<Layout> layout;
    hv::Ref<LibInfo> libInfo;
    interfaces::NodeInitProc initProc = nullptr;
    interfaces::NodePrepProc prepProc = nullptr;
    interfaces::NodeEvalProc evalProc = nullptr;
    interfaces::NodeModifyProc modifyProc = nullptr;
    interfaces::NodeFreeProc freeProc = nullptr;
    interfaces::NodeChangedProc changedProc = nullptr;
    hv::String svgIcon;
    bool isAbstract = false;
    bool isInternal = false;
};

class Node final : public hv::Counted<interfaces::INode> {
public:
    Node();
    // A definition node of a library's kind.
    Node(NodeScene* scene, hv::String type, hv::String name);
    // A node sharing the list of base kinds given.
    Node(NodeScene* scene, const hv::String& type, const hv::String& name, const hv::StringVector& bases);
    // A node of the kind given, shared with the nodes that hold it.
    Node(NodeScene* scene, hv::Ref<NodeKind> kind, const hv::String& name);
    ~Node() override;

    // A node may be made with room for count input slots after it in its own allocation.
    struct SlotRoom {
        unsigned long count;
    };
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, SlotRoom room);
    static void operator delete(void* p);
    static void operator delete(void* p, SlotRoom room);

    // ---- INode -------------------------------------------------------------------------
    bool subscribe(NodeObserver* observer) override;
    bool unsubscribe(NodeObserver* observer) override;
    bool unsubscribeAll() override;
    Input* meta() override;
    interfaces::IScene* scene(bool outer) const override;
    unsigned long hash(hv::StringVector ignore) const override;
    unsigned long hashExcluding(const HashExclusions& ignore) const;
    bool dirty(bool deep) override;
    // A dirty mark only: the scene's kept hash stays (value changes drop it themselves).
    void setDirty(bool dirty) override;
    // Dirty after a change that raises no notification: the scene's kept hash is dropped too.
    void markChanged();
    hv::String type() const override { return m_kind->type; }
    hv::String typeDesc() const override;
    hv::StringVector bases() const override { return m_kind->bases; }
    interfaces::INode* convertTo(hv::String type) override;
    bool isAbstract() const override { return m_kind->isAbstract; }
    bool isInternal() const override { return m_kind->isInternal; }
    bool isTypeOf(hv::String kind) const override;
    bool isTypeOf(hv::StringVector kinds) const override;
    hv::String id() const override { return m_name; }
    hv::String name() const override { return m_name; }
    const hv::String& nameText() const { return m_name; }
    hv::String label(hv::String lang) const override;
    hv::String help(hv::String lang) const override { return m_kind->helps.get(lang); }
    interfaces::ILayout* layout() const override;
    void setLayout(interfaces::ILayout* layout) override;
    hv::String displayName() const override;
    bool setDisplayName(hv::String text) override;
    Input* findInput(hv::String path) const override;
    interfaces::IOutput* findOutput(hv::String path) const override;
    Input* parseInputPath(hv::String path) override;

    bool hasOutput(hv::String name, AttrType type) const override;
    bool hasOutput(unsigned long index, AttrType type) const override;
    unsigned long outputCount() const override;
    interfaces::IOutput* output(hv::String name) const override;
    interfaces::IOutput* output(unsigned long index) const override;
    interfaces::IOutput* output(unsigned long index) { return static_cast<const Node*>(this)->output(index); }
    interfaces::IOutput* createOutput(hv::String name, AttrType type) override;
    bool removeOutput(hv::String name) override;
    bool removeOutput(unsigned long index) override;
    bool removeLastOutput() override;
    bool clearOutputs() override;

    bool isPath() const override;
    hv::String asPath() const override;
    bool setPath(hv::String path) override;
    bool setPath(hv::String dir, hv::String file, hv::String ext) override;
    interfaces::INodeIterator* children(long depth) const override;
    long indexIn(interfaces::INode* parent) const override;
    bool parentTo(interfaces::INode* parent) override;
    bool unparentFrom(interfaces::INode* parent) override;
    interfaces::IPathIterator* paths(hv::String kind, bool visibleOnly) const override;
    interfaces::IPathIterator* paths(hv::StringVector kinds, bool visibleOnly) const override;
    interfaces::IPathIterator* pathsTo(interfaces::INode* target, bool visibleOnly) const override;
    interfaces::IPathIterator* pathsTo(hv::String name, bool visibleOnly) const override;
    interfaces::IPath* firstPathTo(interfaces::INode* target, bool visibleOnly) const override;
    interfaces::IPath* firstPathTo(hv::String name, bool visibleOnly) const override;

    interfaces::ILibInfo* libInfo() const override;
    hv::String libPath() const override;
    hv::String libID() const override;

    bool hasNodeInit() const override { return m_kind->initProc != nullptr; }
    bool hasNodePrep() const override { return m_kind->prepProc != nullptr; }
    bool hasNodeEval() const override { return m_kind->evalProc != nullptr; }
    bool hasNodeModify() const override { return m_kind->modifyProc != nullptr; }
    bool hasNodeChanged() const override { return m_kind->changedProc != nullptr; }
    bool hasNodeFree() const override { return m_kind->freeProc != nullptr; }
    bool nodeInit() override;
    bool nodePrep() override;
    bool nodeEval(EvalCtx* ctx, void* result) const override;
    bool nodeModify(interfaces::ModifyFlags* flags, interfaces::INode* other) override;
    bool nodeChanged(interfaces::IInput* input) override;
    bool nodeFree() override;
    void* initProc() const override { return reinterpret_cast<void*>(m_kind->initProc); }
    void* prepProc() const override { return reinterpret_cast<void*>(m_kind->prepProc); }
    void* evalProc() const override { return reinterpret_cast<void*>(m_kind->evalProc); }
    void* modifyProc() const override { return reinterpret_cast<void*>(m_kind->modifyProc); }
    void* changedProc() const override { return reinterpret_cast<void*>(m_kind->changedProc); }
    void* data() const override { return m_data; }

    hv::String svgIcon(bool ownOnly) const override;
    hv::String htmlHelp(bool flag, hv::String text) const override;
    interfaces::INodeIterator* dependencies(bool ordered, bool followOutputs) const override;
    hv::String serialize(bool dependencies, bool inputFlag) const override;
    interfaces::INode* clone(bool flag) override;
    hv::String checkMesh() const override;
    unsigned long pointCloudCount() const override;
    hv::BufRef pointCloud(double density, long maxCount) override;
    interfaces::ISvg* renderSvg(int width, int height, unsigned int bg, bool bgr) const override;

    // IInputContainer
    Input* createInput(hv::String name, AttrType type) override;
    Input* createArray(hv::String name, AttrType elementType) override;
    bool hasInput(hv::String name, AttrType type) const override;
    bool hasInput(unsigned long index, AttrType type) const override;
    unsigned long inputCount() const override { return m_inputs.size(); }
    // Makes an input still shared with the definition the node's own first.
    Input* input(hv::String name) override;
    Input* input(unsigned long index) const override;
    Input* input(unsigned long index) { return static_cast<const Node*>(this)->input(index); }
    // The input at index, or for one still shared with the definition, the definition's copy:
    // for its name, type, hash and value only (its owner and path are not the node's). An input
    // kept as a read value is made.
    const Input* peekInput(unsigned long index) const;
    // Whether the input at index is still the definition's (nothing has asked for it yet).
    bool inputIsShared(unsigned long index) const { return isSharedSlot(slotAt(index)); }
    // Whether the input at index is not made yet: the definition's, or a read value for it. Such
    // an input, and every input below it, holds no connection and no node.
    bool inputIsDeferred(unsigned long index) const { return !isOwnSlot(slotAt(index)); }
    // The index of the top-level input of that name (ignoring case), or -1 (nothing logged).
    long indexOfInputNoCase(const char* name) const;
    // Keeps a value that a scene reader read for the input at index, while that input is still
    // the definition's and of the value's type and the value is one a read value holds (plain of
    // at most four components, or text): the input is made from it when first asked for. The
    // text passes to the node. False, with value as it was, otherwise. The node is not marked
    // changed.
    bool storeReadValue(unsigned long index, AttrValue& value);
    bool removeInput(hv::String name) override;
    bool removeInput(unsigned long index) override;
    bool removeLastInput() override;
    bool clearInputs() override;

    interfaces::IOutput* createBufferOutput(hv::String name, hv::DataType type) override;

    // ---- Internal operations -----------------------------------------------------------
    interfaces::IScene* sceneImpl(bool outer = false) const
    {
        const Extras* e = outer ? extrasIfMade() : nullptr;
        return e && e->outerScene ? e->outerScene : m_scene;
    }
    void setScene(NodeScene* scene) { m_scene = scene; }
    void setOuterScene(interfaces::IScene* scene)
    {
        if (scene || extrasIfMade()) extras().outerScene = scene;
    }
    void setKind(hv::StringVector bases, bool isAbstract, bool isInternal);
    // Definitions with a layout of their own keep their inputs and outputs ordered by name, ignoring case.
    void sortInputsAndOutputsByName();

    // The scene renames nodes; it then rebuilds the paths of the node's inputs and outputs.
    void setName(hv::String name) { m_name = name; }
    LangTexts& labels() { return ownKind().labels; }
    LangTexts& helps() { return ownKind().helps; }
    void setSvgIcon(hv::String svg) { ownKind().svgIcon = svg; }
    bool eventsMuted() const { return m_eventsMuted; }
    void setEventsMuted(bool muted) { m_eventsMuted = muted; }
    bool dirtyFlag() const { return m_dirty; }
    Layout* layoutImpl() const { return m_kind->layout.get(); }
    LibInfo* libInfoImpl() const { return m_kind->libInfo.get(); }

    Input* inputNamed(const hv::String& name) const;
    // The first input of that name, ignoring case, or null (nothing logged).
    Input* inputNamedNoCase(const char* name) const;
    Input* createInputWithValue(hv::String name, AttrValue&& value);
    Input* findExistingInput(
        const hv::String& name, AttrType type, AttrType elementType, hv::DataType bufferType) const;
    long indexOfInput(const Input* input) const;
    long indexOfOutput(const Output* output) const;
    Output* outputNamed(const hv::String& name) const;
    Output* findExistingOutput(const hv::String& name, AttrType type, hv::DataType bufferType) const;
    Input* findMetaInput() const;
    Input* resolveInputPath(const hv::ds::Vector<InputPathPart>& parts);
    // The names the "modifies" inputs of the node's modifiers list (split at ',', trimmed, each once
    // without regard to case).
    hv::StringVector modifiedInputNames() const;
    // Saves each input so named (at any depth) into its "_stash" sibling.
    void stashModifiedInputs();
    // Sets each input so named from its "_stash" sibling; one without a sibling is stashed.
    void restoreModifiedInputs();

    // Callbacks.
    bool bindNodeProcs(interfaces::ILibInfo* library);
    bool isModifying() const { return m_modifying; }
    // The 3-D texture block; kinds other than "texture3d" read an empty one.
    const Texture3dNodeInfo& texture3d() const;
    // What the last nodePrep() read of a 3-D texture: "outRes" ((0, 0) when unknown), "outAspect"
    // (1 when unknown) and the placement its evaluation projects with.
    hv::math::Vec2d textureResolution() const;
    double textureAspect() const;
    const ProjectionPlacement& texturePlacement() const;
    void beginModify() { m_modifying = true; }
    void endModify() { m_modifying = false; }

    // Notifications, node first, then scene.
    void notifyRemoved();
    void notifyConverted(Node* replacement);
    void notifyRenamed(const hv::String& name);
    void notifyInputAdded(Input* input);
    void notifyInputRemoved(Input* input);
    void notifyInputChanged(Input* input, const AttrValue& previous);
    void notifyInputConnected(Input* input, Output* now, Output* before);
    void notifyOutputAdded(Output* output);
    void notifyOutputRemoved(Output* output);

    // A copy of source under a new name for the given scene, with one reference for the caller.
    // With shareDefaults, the copy's inputs that would hold nothing of its own (plain, text, no
    // node, no buffer, no connection, arrays and objects of such) stay the source's (a
    // definition's) until the copy's own are first asked for.
    static Node* duplicate(
        const Node* source, NodeScene* scene, const hv::String& name, bool shareDefaults = false);

    // Collects the dependency closure (without this node) in collection order.
    void collectDependencies(std::vector<Node*>& out, bool followOutputs) const;

private:
    // The node's own kind record, copied from the shared one first.
    NodeKind& ownKind();
    // A slot of m_inputs holds the node's own input; with its lowest bit set, the copy of a
    // definition's input that the node shares until that input is first asked for (that copy is
    // held by m_sharedInputs); with its second bit set, a read value for such an input (the slot
    // holds one use of it).
    // A list shared by the nodes that hold it and never changed once given to them.
    template <class T>
    struct SharedList final : hv::RefCounted {
        explicit SharedList(unsigned long n = 0) : items(n) { }
        std::vector<hv::Ref<T>> items;
    };
    using SharedInputs = SharedList<Input>;
    using SharedOutputs = SharedList<Output>;
    static constexpr std::uintptr_t kSharedMark = 1, kReadMark = 2;
    static std::uintptr_t bitsOf(const Input* slot) { return reinterpret_cast<std::uintptr_t>(slot); }
    static bool isSharedSlot(const Input* slot) { return bitsOf(slot) & kSharedMark; }
    static bool isReadSlot(const Input* slot) { return bitsOf(slot) & kReadMark; }
    static bool isOwnSlot(const Input* slot) { return !(bitsOf(slot) & (kSharedMark | kReadMark)); }
    static Input* sharedOf(const Input* slot)
    {
        return reinterpret_cast<Input*>(bitsOf(slot) & ~kSharedMark);
    }
    static Input* sharedSlot(const Input* shared)
    {
        return reinterpret_cast<Input*>(bitsOf(shared) | kSharedMark);
    }
    static ReadValue* readOf(const Input* slot)
    {
        return reinterpret_cast<ReadValue*>(bitsOf(slot) & ~kReadMark);
    }
    static Input* readSlot(const ReadValue* read)
    {
        return reinterpret_cast<Input*>(bitsOf(reinterpret_cast<const Input*>(read)) | kReadMark);
    }
    // The input that gives a slot's name and type: the node's own or the definition's copy.
    static const Input* shapeOf(const Input* slot)
    {
        return isSharedSlot(slot) ? sharedOf(slot) : isReadSlot(slot) ? readOf(slot)->shared() : slot;
    }
    // The memory a slot points to (an input or a read value), for loading ahead.
    static const void* memoryOf(const Input* slot)
    {
        return reinterpret_cast<const void*>(bitsOf(slot) & ~(kSharedMark | kReadMark));
    }
    // The slot as stored; readers may make shared inputs their own at the same time.
    Input* slotAt(unsigned long index) const
    {
        return std::atomic_ref<Input*>(const_cast<Input*&>(m_inputs[index])).load(std::memory_order_acquire);
    }
    // The node's own input at index, made from the shared copy or the read value on first use
    // (safe when threads ask at once: the first one made is kept).
    Input* inputAt(unsigned long index) const;
    // Makes every input shared with the definition the node's own.
    void ownAllInputs() const;
    // Makes every input kept as a read value the node's own.
    void ownReadValues() const;
    // The index of the top-level input of that name (ignoring case), or -1.
    long indexOfInputNamed(const char* name, unsigned long length) const;
    // The shared copies for nodes made from this one, brought up to date with its inputs; none of
    // them may be kept as a read value (ownReadValues first).
    const hv::Ref<SharedInputs>& sharedInputsForCopies() const;
    bool checkChildName(const hv::String& name, const char* kind) const;
    template <typename Event>
    void callObservers(Event event);
    // True while events are muted (the change is not reported); drops the scene's kept hash then.
    bool mutedChange() const;
    void clearPointCloud();
    static void forgetSubject(NodeObserver* observer, Node* node);
    // The scene reports nothing changed since its dirty state was last cleared.
    bool sceneIsClean() const;

    // The observers: hv::ObserverList with the mutex that keeps its changes and the observers'
    // subjects in step.
    struct Watch {
        hv::ObserverList<NodeObserver> observers;
        std::recursive_mutex mutex; // the list's changes with the observers' subjects
    };
    // The last point cloud made and what it was made from; none until one is asked for.
    struct PointCloudCache {
        hv::BufRef cloud;
        unsigned long hash = 0;
        double density = 1.0;
        long limit = -1;
    };
    // The slots of a 3-D texture and what its last nodePrep() read.
    struct Texture3dState {
        bool active = false; // the node was a 3-D texture at its last nodeInit()
        Texture3dNodeInfo info;
        interfaces::IInput* xformSlot = nullptr;
        hv::math::Vec2d resolution {{0.0, 0.0}};
        double aspect = 1.0;
        ProjectionPlacement placement;
    };
    // What few nodes of a loaded scene ever have: observers, an outer scene, a point cloud, a
    // 3-D texture's state. Made on first need (one compare-exchange between threads) and kept
    // until the node goes.
    struct Extras {
        Watch watch;
        interfaces::IScene* outerScene = nullptr;
        std::unique_ptr<PointCloudCache> pointCloud;
        std::unique_ptr<Texture3dState> texture3d; // made by nodeInit for 3-D textures only
    };
    Extras& extras() const;
    Extras* extrasIfMade() const { return m_extras.load(std::memory_order_acquire); }
    Watch& watch() { return extras().watch; }
    Watch* watchIfMade() const
    {
        Extras* e = extrasIfMade();
        return e ? &e->watch : nullptr;
    }
    const Texture3dState* texture3dState() const
    {
        Extras* e = extrasIfMade();
        return e ? e->texture3d.get() : nullptr;
    }
    // The state while the node is a 3-D texture.
    Texture3dState* activeTexture3d() const
    {
        Extras* e = extrasIfMade();
        return e && e->texture3d && e->texture3d->active ? e->texture3d.get() : nullptr;
    }

    // Small fields first: they fill the tail of the counted base.
    bool m_dirty = false;
    bool m_eventsMuted = false;
    bool m_modifying = false;
    std::atomic<bool> m_changedGuard {false};
    mutable std::atomic<Extras*> m_extras {nullptr};
    NodeScene* m_scene = nullptr;
    hv::Ref<NodeKind> m_kind; // never null
    hv::String m_name;
    InputSlots m_inputs; // in the room after the node for a node made by duplicate
    // The definition's copies that shared slots point to; on a definition, the copies given to
    // the nodes made from it, replaced by a new set when its inputs change.
    mutable hv::Ref<SharedInputs> m_sharedInputs;
    // The first top-level input named "_meta" (any case) or null, once found (metaUnknown()
    // until then); forgotten whenever the input list changes (forgetMetaInput).
    static Input* metaUnknown() { return reinterpret_cast<Input*>(std::uintptr_t(1)); }
    mutable std::atomic<Input*> m_metaInput {metaUnknown()};
    void forgetMetaInput() { m_metaInput.store(metaUnknown(), std::memory_order_relaxed); }
    // The node's outputs, made when first asked for from the definition's that the node was
    // copied with (m_sharedOutputs): most nodes of a loaded scene never give theirs.
    using OutputList = std::vector<Output*>;
    mutable std::atomic<OutputList*> m_outputs {nullptr};
    // Until the node's outputs are made, what they are made from; on a definition, also the
    // set given to the nodes made from it, dropped when its outputs are added, removed or sorted
    // and made again for the next copy.
    mutable hv::Ref<SharedOutputs> m_sharedOutputs;
    // The node's outputs, made from the shared set on first use (safe when threads ask at once).
    OutputList& outputList() const;
    // The set the copies of this node make their outputs from.
    const hv::Ref<SharedOutputs>& sharedOutputsForCopies() const;
    void* m_data = nullptr;
};

} // namespace hv::didod_sdk::impl
