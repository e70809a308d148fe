#pragma once
// The scene container behind every scene handle: definitions, libraries, live and
// removed nodes, unique names, observers, events, dirty state, undo history and locks.
//
// Locks, always taken in this order: defsMutex (definitions), nodesMutex (nodes, names,
// removed nodes), undoMutex (undo groups). All three are recursive, so an observer may call back
// into the scene on its thread. Observers are called with no lock of the observer list held
// (hv::ObserverList) and with the undo mutex released, so an observer may take the scene's locks
// from any thread while another thread raises an event holding the nodes mutex.
// Every walk over the node list or the removed nodes (writing, iterating, hashing, parsing
// into the scene, cloning) holds the nodes mutex for the whole walk; undo and redo hold the
// definitions', nodes' and undo mutexes while they replay.
// Values are the caller's to order: one input written on one thread and read on another
// (value, connection, node reference) takes no scene lock, so such a pair of calls needs the
// caller's own ordering.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "didod_sdk/node/NodeScene.h"
#include "didod_sdk/scene/ReadRollback.h"
#include "didod_sdk/scene/SceneTables.h"
#include "didod_sdk/scene/UndoHistory.h"
#include "hv_core/base/ObserverList.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

class AttrValue;
struct InputPathPart;

using interfaces::IInput;
using interfaces::ILibInfo;
using interfaces::INode;
using interfaces::INodeIterator;
using interfaces::IOutput;
using interfaces::IPath;
using interfaces::IPathIterator;

// The version the scene text writer puts in its header.
constexpr unsigned long currentFileVersion = 20260424ul;

// The name with the first "$undo_add$", "$redo_add$", "$undo_remove$" and "$redo_remove$"
// removed, in that order.
hv::String stripUndoMarkers(const hv::String& name);
const hv::String& undoAddMarker();
const hv::String& redoAddMarker();
const hv::String& undoRemoveMarker();
const hv::String& redoRemoveMarker();

// Scene file kinds (extensions with their dot, compared ignoring case).
bool isSceneFile(const hv::String& path);
bool isUsdFile(const hv::String& path);
bool isModelFile(const hv::String& path);
// A file name from scene inputs made safe to join with a directory.
hv::String safeFileName(const hv::String& text);

// True when the environment variable "DIDOD_DEV" is "1" (read once).
bool devModeEnabled();

class Scene final : public hv::Counted<NodeScene> {
public:
    Scene();
    ~Scene() override;

    // ---- Identity and file information ---------------------------------------------------
    unsigned long id() const override { return m_id; }
    // Moves on at every change a copy of the scene would carry (values, structure, definitions,
    // libraries, location, file information): one scene under one stamp holds the same contents.
    unsigned long changeStamp() const { return m_changeStamp.load(std::memory_order_acquire); }
    unsigned long hash(hv::StringVector exclusions) const override;
    unsigned long fileVersion() const override { return m_fileVersion; }
    hv::String fileTime() const override { return m_fileTime; }
    hv::StringVector fileComments() const override { return m_fileComments; }
    void setFileTime(const hv::String& time)
    {
        m_fileTime = time;
        noteChange();
    }
    void setFileVersion(unsigned long version)
    {
        m_fileVersion = version;
        noteChange();
    }
    void clearFileComments();
    void addFileComment(const hv::String& line);

    // ---- Observers and events ------------------------------------------------------------
    bool subscribe(SceneObserver* observer) override;
    bool unsubscribe(SceneObserver* observer) override;
    bool unsubscribeAll() override;

    // ---- Libraries -----------------------------------------------------------------------
    hv::StringVector libIDs() const override;
    hv::StringVector libPaths() const override;
    ILibInfo* libInfo(hv::String idOrPath) const override;
    // Registers a library under its path (once); false when the path is empty or loading failed.
    bool loadLibInfo(const hv::String& text, const hv::String& path, ILibInfo*& out);
    // Adds an already built library object under its path (the scene takes a reference).
    void addLibrary(const hv::String& path, ILibInfo* library);

    // ---- Definitions ---------------------------------------------------------------------
    unsigned long defCount() const override;
    hv::StringVector defCategories() const override;
    INodeIterator* defs(hv::String category) const override;
    INodeIterator* defs(ILibInfo* library) const override;
    unsigned long clearDefs() override;
    bool parseDefs(hv::String text) override;
    bool parseDefsText(const hv::String& text, ILibInfo* library);
    bool loadDefs(hv::String path) override;
    INode* defineNode(hv::String type) override;
    INode* findDef(hv::String type) const override;
    INode* findDef(unsigned long index) const override;

    // ---- Nodes ---------------------------------------------------------------------------
    unsigned long nodeCount() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
        return m_nodeList.size();
    }
    INode* createNode(hv::String type, hv::String name, hv::String displayName) override;
    INode* convertNode(INode* node, hv::String type) override;
    INode* cloneNode(INode* node, bool a, bool b) override;
    INode* cloneNode(hv::String name, bool a, bool b) override;
    hv::StringVector cloneNodes(hv::StringVector names, bool a, bool b) override;
    // Points a link at the scene's node of the name it reaches: a stored node at the node of its
    // id (none when the scene holds none), a connection at the same-named output of the node of
    // its source's name (kept when the scene holds no such node). Objects and arrays child by child.
    static void relinkInputs(Scene* scene, IInput* input);
    // relinkInputs over every input of the node.
    static void relinkNodeInputs(Scene* scene, INode* node);
    // Copies each node (without its dependencies) in order, as cloneNode(node, false, b) would one
    // after the other, with the names indexed once for the whole list; null where a copy failed.
    // before(i), when given, is called before the i-th copy.
    std::vector<INode*> cloneEach(const std::vector<INode*>& nodes, bool uniqueDisplayName,
        const std::function<void(unsigned long)>& before = nullptr);
    // Renames every node whose name keep does not hold to prefix + name + suffix, the two made
    // simple identifiers first ("unnamed" when empty); no notification and no undo record.
    void affixNodeNames(hv::String prefix, hv::String suffix, hv::StringVector keep);

    unsigned long clearNodes(bool unreferencedOnly, hv::StringVector keepTypes) override;
    bool canRemoveNode(INode* node) const override;
    bool removeNode(INode* node) override;
    bool removeNode(hv::String name) override;
    hv::StringVector removeNodes(hv::String type) override;
    hv::StringVector removeNodes(hv::StringVector names) override;
    INode* restoreNode(hv::String name) override;

    INode* findNode(hv::String name) const override;
    unsigned long nodeNamesStamp(bool unbindingsOnly) const override;
    INodeIterator* findNodes(hv::StringVector names, bool ordered, bool withDependencies) const override;
    hv::StringVector nodeTypes() const override;
    hv::StringVector nodeNames(hv::String type) const override;
    hv::StringVector nodeNames(hv::StringVector types) const override;
    INodeIterator* nodes(hv::String type, bool ordered) const override;
    INodeIterator* nodes(hv::StringVector types, bool ordered) const override;
    INodeIterator* nodes(ILibInfo* library) const override;
    IInput* parseInputPath(hv::String path) override;
    hv::String mapNodeName(const hv::String& name) const;

    // ---- Paths and well-known nodes ------------------------------------------------------
    IPathIterator* paths(hv::String type, bool visibleOnly) const override;
    IPathIterator* paths(hv::StringVector types, bool visibleOnly) const override;
    IPathIterator* pathsTo(INode* target, bool visibleOnly) const override;
    IPathIterator* pathsTo(hv::String target, bool visibleOnly) const override;
    IPath* firstPathTo(INode* target, bool visibleOnly) const override;
    IPath* firstPathTo(hv::String target, bool visibleOnly) const override;

    INode* global(bool create) const override;
    INode* state(bool create) const override;
    INode* world(bool create) const override;
    INode* settings(bool create) const override;
    hv::String ocioConfig() const override;
    hv::String applyOcioConfig() const override;
    hv::String colorSpace() const override;
    INode* camera() const override;
    INode* environment() const override;
    INode* sun() const override;
    INode* solarContext() const override;
    INode* groundPlane() const override;
    hv::math::Mat4d axisSystem() const override;
    hv::math::Vec3d scale() const override;
    INode* beautyPass() const override;
    INodeIterator* beautyPasses() const override;
    INodeIterator* extraPasses() const override;
    INodeIterator* allPasses() const override;
    INode* defaultMaterial() const override;
    INode* overrideMaterial() const override;
    INodeIterator* stateDependencies(hv::StringVector types, bool ordered) const override;
    INodeIterator* unreferencedNodes(hv::StringVector types) const override;

    // ---- Scene text and files ------------------------------------------------------------
    bool parse(hv::String text) override;
    hv::String serialize(bool writeDefaults, SceneProgress* progress) const override;
    hv::StringVector supportedFileTypes() const override;
    bool canRead(hv::String path) const override;
    bool read(hv::String path, bool flag, SceneProgress* progress) override;
    bool import(hv::String path, SceneProgress* progress, bool flag) override;
    bool write(hv::String path, SceneProgress* progress) override;
    IScene* clone() const override;

    // ---- Output paths and resources ------------------------------------------------------
    hv::String applyMacros(hv::String text) const override;
    hv::String location(bool expand) const override;
    hv::String setLocation(hv::String location) override;
    hv::String outputName(bool expand) const override;
    hv::String outputDir(bool resolve) const override;
    hv::String outputPath(INode* pass) const override;
    // The picture kind the pass's picture name ends with, as the scene gives it (its path
    // override's ext, else its outputExt, else ".png"), dot or none.
    hv::String outputExt(INode* pass) const;
    hv::String resolveInputPath(INode* node, bool update) override;
    bool resolveInputPaths(bool update) override;
    long numThreads(bool ipr) const override;
    hv::String qsiPath(INode* pass) const override;
    hv::String qsiTempPath(INode* pass) const override;
    bool canResumeQsi(INode* pass) const override;
    hv::String htmlHelp(hv::String unused) const override;
    bool writeHtmlHelp(hv::String& path, hv::String unused) override;
    bool showHtmlHelp(hv::String& path, hv::String unused) override;
    hv::StringVector allResources(bool includeMissing) override;
    hv::StringVector referencedResources(bool includeMissing) override;
    hv::StringVector missingResources(bool referencedOnly) override;
    bool gatherResources(bool referencedOnly) override;

    // ---- Undo ----------------------------------------------------------------------------
    void enableUndo() override { m_undo.enableUndo(); }
    void disableUndo() override { m_undo.disableUndo(); }
    bool undoEnabled() const override { return m_undo.undoEnabled(); }
    long undoLimit() const override { return m_undo.undoLimit(); }
    void setUndoLimit(long limit) override { m_undo.setUndoLimit(limit); }
    void clearUndo() override;
    bool canUndo() const override { return m_undo.canUndo(); }
    bool canRedo() const override { return m_undo.canRedo(); }
    bool undo(unsigned long count) override;
    bool redo(unsigned long count) override;
    hv::StringVector undoList() const override { return m_undo.undoList(); }
    hv::StringVector redoList() const override { return m_undo.redoList(); }
    void pushUndoGroup() override;
    void popUndoGroup(hv::String redoDescription, hv::String undoDescription) override;
    bool inUndoGroup() const override;
    UndoHistory& undoHistory() { return m_undo; }
    bool canRecordUndo() const { return !eventsSuppressed() && undoEnabled(); }
    void openEditGroups();
    void closeEditGroups(const hv::String& redoDescription, const hv::String& undoDescription);
    // Visits every parked node; the visitor may change the store.
    void forEachStoredNode(const std::function<void(INode*)>& visitor);

    // ---- Events and dirty state ----------------------------------------------------------
    void enableEvents() override;
    void disableEvents() override;
    bool eventsEnabled() const override { return m_eventsDisabled.load() == 0; }
    void pushEventGroup() override;
    void popEventGroup() override;
    bool inEventGroup() const override { return m_eventGroupDepth.load() > 0; }
    bool isDirty() const override;
    void setReferenceScene(bool isReference) override { m_referenceScene.store(isReference); }
    bool isReferenceScene() const override { return m_referenceScene.load(); }
    bool eventsSuppressed() const;
    void markDirty() const override;
    void markDirtyKeepingHash() const override;
    void dropKeptHash() const override
    {
        m_cachedHash.store(kInvalidHash);
        noteChange();
    }
    void noteChange() const override { m_changeStamp.fetch_add(1, std::memory_order_acq_rel); }
    bool isClean() const override { return m_clean.load(); }

    void notifyNodeAdded(INode* node);
    void notifyNodeRemoved(INode* node);
    void notifyNodeRenamed(INode* node, const hv::String& previousName);
    void notifyNodeConverted(INode* oldNode, INode* newNode);
    void notifyInputAdded(IInput* input) override;
    void notifyInputRemoved(IInput* input) override;
    void notifyInputChanged(IInput* input, const AttrValue& oldValue) override;
    void notifyInputConnected(IInput* input, IOutput* now, IOutput* before) override;

    // ---- Naming --------------------------------------------------------------------------
    // Legalises and makes the name unique, reserves it and answers it; sets *illegal when the
    // requested name was not a simple identifier.
    hv::String newNode(hv::String& name, const hv::String& type, bool* illegal);
    // The name-sequence entry of name's base (made when missing) and the name's number (all ones
    // for none), without making a string for a base already held.
    std::pair<const hv::String, NameSeqMap>& seqEntry(const hv::String& name, unsigned long& number);
    void indexNodeName(const hv::String& name);
    void unindexNodeName(const hv::String& name);
    void indexNodeNames();
    // indexNodeNames when a name may have been taken or given up without the index.
    void ensureNamesIndexed();
    // Renames a live node (unique name, index and tables updated); records and notifies.
    bool renameNode(INode* node, const hv::String& requested);

    // The files the scene's model imports opened that no node names (material libraries, stage
    // layers): set by a read, added to by an import.
    std::vector<hv::String> filesOpened() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
        return m_filesOpened;
    }
    void setFilesOpened(std::vector<hv::String> files, bool add)
    {
        std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
        if (!add) m_filesOpened.clear();
        m_filesOpened.insert(m_filesOpened.end(), files.begin(), files.end());
    }

    // ---- Internals shared with the graph and editing code --------------------------------
    std::recursive_mutex& defsMutex() const { return m_defsMutex; }
    std::recursive_mutex& nodesMutex() const { return m_nodesMutex; }
    std::recursive_mutex& undoMutex() const { return m_undoMutex; }
    std::vector<INode*> nodeListSnapshot() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
        return m_nodeList;
    }
    std::vector<INode*> defListSnapshot() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
        return m_defList;
    }
    bool isReading() const { return m_reading; }
    void setReading(bool value) { m_reading = value; }
    bool isParsing() const { return m_parsing; }
    bool isDefining() const { return m_defining; }
    bool isMerging() const { return m_merging; }
    void setMerging(bool value) { m_merging = value; }
    // While set, the scene-text reader fails on a value past its input's hard range or a number
    // that is not finite, instead of keeping it with a warning: a user's change (a command-line
    // override) is held to the definitions, a stored file is not.
    bool strictValues() const { return m_strictValues; }
    void setStrictValues(bool value) { m_strictValues = value; }
    void clearMergeRenames();
    // Adds a constructed node under its name (the scene takes over the caller's reference).
    void adoptNode(INode* node);

    // A read's way back: the node state before a read, set aside (a merge keeps its nodes in
    // place) and either put back when the read fails or released when it succeeds.
    struct SavedNodes {
        bool merge = false;
        std::vector<INode*> nodeList; // merge: one extra reference each
        NameIndex<INode> byName;
        NameTable<std::vector<INode*>> removed;
        NameTable<NameSeqMap> seqIndex;
        NameTable<hv::String> mergeRenames;
        size_t defCount = 0;
        NameTable<INode*> defsByType;
        NameTable<INode*> defsByFoldedType;
        unsigned long fileVersion = 0;
        hv::String fileTime;
        hv::StringVector fileComments;
        std::unique_ptr<ReadRollback>
            rollback; // merge: the nodes that were there, as the read first found them
    };
    std::unique_ptr<SavedNodes> saveNodesForRead(bool merge);
    void restoreNodesAfterRead(std::unique_ptr<SavedNodes> saved);
    void releaseNodesAfterRead(std::unique_ptr<SavedNodes> saved);
    // A merge read records a node that was there before it writes into it: findNode does this for
    // the nodes a stream names, this for those a path reaches through a node reference.
    void recordForRead(INode* node) const;

    // Scopes (see SceneScopes.h).
    friend class LoadScope;
    friend class ReadScope;
    friend class EditScope;

private:
    using FanOut = std::function<void(SceneObserver*)>;
    void fanOut(const FanOut& call) const;
    void releaseStoredNodes();
    hv::StringVector collectResources(bool referencedOnly, bool includeMissing, bool missingOnly);
    hv::String passOutputPath(INode* pass) const;
    INode* passPathOverride(INode* pass) const;
    hv::String passOutputExt(INode* pass, INode* override) const;
    std::vector<INode*> extraPassList() const;
    ILibInfo* libraryAt(const hv::String& key) const;
    std::vector<ILibInfo*> orderedLibraries() const;
    class DisplayNames;
    INode* cloneWith(INode* node, bool deep, bool uniqueDisplayName, DisplayNames* shown);

    unsigned long m_id = ~0ul;
    hv::String m_location;
    std::vector<hv::String> m_filesOpened;
    unsigned long m_fileVersion = currentFileVersion;
    hv::String m_fileTime;
    hv::StringVector m_fileComments;
    bool m_reading = false;
    bool m_parsing = false;
    bool m_defining = false;
    bool m_writing = false;
    bool m_merging = false;
    bool m_strictValues = false;

    mutable std::recursive_mutex m_defsMutex;
    mutable std::recursive_mutex m_nodesMutex;
    NameTable<INode*> m_defsByType;
    NameTable<INode*> m_defsByFoldedType; // keyed by the type in lower case: names differ in more than case
    NameIndex<INode> m_nodesByName;
    NameTable<std::vector<INode*>> m_removedNodes;
    std::vector<INode*> m_defList;
    std::vector<INode*> m_droppedDefs; // taken out by clearDefs, released with the scene
    std::vector<INode*> m_nodeList;
    NameTable<NameSeqMap> m_nameSeqIndex;
    // Set where a name may be missing from m_nameSeqIndex (taken while reading, adopted, given
    // up while another node may still hold it, swapped with a read's), cleared by indexNodeNames.
    bool m_namesStale = true;
    NameTable<hv::String> m_mergeRenames;
    ReadRollback* m_readRollback = nullptr; // a merge read's record, under the node mutex

    hv::ObserverList<SceneObserver> m_observers;
    std::vector<std::pair<hv::String, hv::Ref<ILibInfo>>> m_libraries; // by path

    std::atomic<long> m_eventsDisabled {0};
    std::atomic<bool> m_referenceScene {false}; // a private scene of the reference node
    std::atomic<long> m_eventGroupDepth {0};
    UndoHistory m_undo;
    mutable std::recursive_mutex m_undoMutex;
    static constexpr unsigned long kInvalidHash = ~0ul;
    mutable std::atomic<unsigned long> m_cachedHash {kInvalidHash};
    mutable std::atomic<unsigned long> m_changeStamp {0};
    mutable unsigned long m_cachedHashKey = ~0ul;
    mutable std::atomic<bool> m_dirty {true};
    mutable std::atomic<bool> m_clean {false};
    mutable std::mutex m_ocioMutex;
    // global()'s last answer and the node names' stamp it holds for, under the node mutex.
    mutable unsigned long m_globalStamp = 0;
    mutable INode* m_globalFound = nullptr;
};

// The definitions' and the nodes' mutex, held in their order for a walk over the scene.
class SceneWalkLock {
public:
    explicit SceneWalkLock(const Scene* scene) : m_defs(scene->defsMutex()), m_nodes(scene->nodesMutex()) { }

private:
    std::lock_guard<std::recursive_mutex> m_defs;
    std::lock_guard<std::recursive_mutex> m_nodes;
};

} // namespace hv::didod_sdk::impl

// A new scene object with no reference yet.
extern "C" hv::didod_sdk::interfaces::IScene* impl_createScene();
// Number of live scenes.
extern "C" long impl_sceneInstanceCount();
