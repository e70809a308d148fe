#pragma once
// The scene container: definitions, libraries, nodes, well-known nodes, paths,
// hash, undo history and events. Node arguments and results are implementation
// interface pointers; results are borrowed unless the operation says it creates them.
#include "hv_core/base/RefCounted.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class INodeIterator;
class IPathIterator;

class IScene : public hv::IRefCounted {
public:
    virtual unsigned long id() const = 0;
    virtual unsigned long hash(hv::StringVector exclusions) const = 0;
    virtual unsigned long fileVersion() const = 0;
    virtual hv::String fileTime() const = 0;
    virtual hv::StringVector fileComments() const = 0;

    virtual bool subscribe(SceneObserver* observer) = 0;
    virtual bool unsubscribe(SceneObserver* observer) = 0;
    virtual bool unsubscribeAll() = 0;

    virtual hv::StringVector libIDs() const = 0;
    virtual hv::StringVector libPaths() const = 0;
    virtual ILibInfo* libInfo(hv::String idOrPath) const = 0;

    virtual unsigned long defCount() const = 0;
    virtual hv::StringVector defCategories() const = 0;
    virtual INodeIterator* defs(hv::String category) const = 0;
    virtual INodeIterator* defs(ILibInfo* library) const = 0;
    virtual unsigned long clearDefs() = 0;
    virtual bool parseDefs(hv::String text) = 0;

    virtual bool loadDefs(hv::String path) = 0;
    virtual INode* defineNode(hv::String type) = 0;

    virtual INode* findDef(hv::String type) const = 0;
    virtual INode* findDef(unsigned long index) const = 0;

    virtual unsigned long nodeCount() const = 0;

    virtual INode* createNode(hv::String type, hv::String name, hv::String displayName) = 0;
    virtual INode* convertNode(INode* node, hv::String type) = 0;
    virtual INode* cloneNode(INode* node, bool a, bool b) = 0;
    virtual INode* cloneNode(hv::String name, bool a, bool b) = 0;
    virtual hv::StringVector cloneNodes(hv::StringVector names, bool a, bool b) = 0;

    virtual unsigned long clearNodes(bool unreferencedOnly, hv::StringVector keepTypes) = 0;
    virtual bool canRemoveNode(INode* node) const = 0;
    virtual bool removeNode(INode* node) = 0;
    virtual bool removeNode(hv::String name) = 0;
    virtual hv::StringVector removeNodes(hv::String type) = 0;
    virtual hv::StringVector removeNodes(hv::StringVector names) = 0;

    virtual INode* restoreNode(hv::String name) = 0;

    virtual INode* findNode(hv::String name) const = 0;
    // A key for caches of nodes found by name: it changes whenever a node's name is bound or
    // unbound (with unbindingsOnly, only when a name is taken from its node: a removal, rename or
    // clearing, not a creation); 0 while a read or merge makes lookups by name record or remap.
    virtual unsigned long nodeNamesStamp(bool unbindingsOnly) const = 0;
    virtual INodeIterator* findNodes(hv::StringVector names, bool ordered, bool withDependencies) const = 0;
    virtual hv::StringVector nodeTypes() const = 0;
    virtual hv::StringVector nodeNames(hv::String type) const = 0;
    virtual hv::StringVector nodeNames(hv::StringVector types) const = 0;
    virtual INodeIterator* nodes(hv::String type, bool ordered) const = 0;
    virtual INodeIterator* nodes(hv::StringVector types, bool ordered) const = 0;
    virtual INodeIterator* nodes(ILibInfo* library) const = 0;

    virtual IPathIterator* paths(hv::String type, bool visibleOnly) const = 0;
    virtual IPathIterator* paths(hv::StringVector types, bool visibleOnly) const = 0;
    virtual IPathIterator* pathsTo(INode* target, bool visibleOnly) const = 0;
    virtual IPathIterator* pathsTo(hv::String target, bool visibleOnly) const = 0;
    virtual IPath* firstPathTo(INode* target, bool visibleOnly) const = 0;
    virtual IPath* firstPathTo(hv::String target, bool visibleOnly) const = 0;

    virtual IInput* parseInputPath(hv::String path) = 0;

    virtual INode* global(bool create) const = 0;
    virtual INode* state(bool create) const = 0;

    virtual INode* world(bool create) const = 0;
    virtual INode* settings(bool create) const = 0;
    virtual hv::String ocioConfig() const = 0;

    virtual hv::String applyOcioConfig() const = 0;

    virtual hv::String colorSpace() const = 0;
    virtual INode* camera() const = 0;
    virtual INode* environment() const = 0;
    virtual INode* sun() const = 0;
    virtual INode* solarContext() const = 0;
    virtual INode* groundPlane() const = 0;
    virtual hv::math::Mat4d axisSystem() const = 0;
    virtual hv::math::Vec3d scale() const = 0;
    virtual INode* beautyPass() const = 0;
    virtual INodeIterator* beautyPasses() const = 0;
    virtual INodeIterator* extraPasses() const = 0;
    virtual INodeIterator* allPasses() const = 0;
    virtual INode* defaultMaterial() const = 0;
    virtual INode* overrideMaterial() const = 0;

    virtual INodeIterator* stateDependencies(hv::StringVector types, bool ordered) const = 0;
    virtual INodeIterator* unreferencedNodes(hv::StringVector types) const = 0;

    virtual bool parse(hv::String text) = 0;
    virtual hv::String serialize(bool writeDefaults, SceneProgress* progress) const = 0;
    virtual hv::StringVector supportedFileTypes() const = 0;
    virtual bool canRead(hv::String path) const = 0;

    virtual bool read(hv::String path, bool flag, SceneProgress* progress) = 0;
    virtual bool import(hv::String path, SceneProgress* progress, bool flag) = 0;
    virtual bool write(hv::String path, SceneProgress* progress) = 0;

    // A new scene object with no reference yet.
    virtual IScene* clone() const = 0;

    virtual hv::String applyMacros(hv::String text) const = 0;
    virtual hv::String location(bool expand) const = 0;
    virtual hv::String setLocation(hv::String location) = 0;
    virtual hv::String outputName(bool expand) const = 0;
    virtual hv::String outputDir(bool resolve) const = 0;
    virtual hv::String outputPath(INode* pass) const = 0;

    virtual hv::String resolveInputPath(INode* node, bool update) = 0;
    virtual bool resolveInputPaths(bool update) = 0;

    virtual long numThreads(bool ipr) const = 0;

    virtual hv::String qsiPath(INode* pass) const = 0;
    virtual hv::String qsiTempPath(INode* pass) const = 0;
    virtual bool canResumeQsi(INode* pass) const = 0;

    virtual hv::String htmlHelp(hv::String unused) const = 0;

    virtual bool writeHtmlHelp(hv::String& path, hv::String unused) = 0;
    virtual bool showHtmlHelp(hv::String& path, hv::String unused) = 0;

    virtual void enableUndo() = 0;
    virtual void disableUndo() = 0;
    virtual bool undoEnabled() const = 0;
    virtual long undoLimit() const = 0;
    virtual void setUndoLimit(long limit) = 0;
    virtual void clearUndo() = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual bool undo(unsigned long count) = 0;
    virtual bool redo(unsigned long count) = 0;
    virtual hv::StringVector undoList() const = 0;
    virtual hv::StringVector redoList() const = 0;
    virtual void pushUndoGroup() = 0;
    virtual void popUndoGroup(hv::String redoDescription, hv::String undoDescription) = 0;
    virtual bool inUndoGroup() const = 0;

    virtual void enableEvents() = 0;
    virtual void disableEvents() = 0;
    virtual bool eventsEnabled() const = 0;
    virtual void pushEventGroup() = 0;
    virtual void popEventGroup() = 0;
    virtual bool inEventGroup() const = 0;
    virtual bool isDirty() const = 0;

    // A private scene that a reference node may fill (see Scene::setReferenceScene).
    virtual void setReferenceScene(bool isReference) = 0;
    virtual bool isReferenceScene() const = 0;

    virtual hv::StringVector allResources(bool includeMissing) = 0;
    virtual hv::StringVector referencedResources(bool includeMissing) = 0;
    virtual hv::StringVector missingResources(bool referencedOnly) = 0;
    virtual bool gatherResources(bool referencedOnly) = 0;
};

} // namespace hv::didod_sdk::interfaces

// A new scene object with no reference yet, and the number of live scenes.
extern "C" hv::didod_sdk::interfaces::IScene* impl_createScene();
extern "C" long impl_sceneInstanceCount();
