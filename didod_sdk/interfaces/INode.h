#pragma once
// A scene node: kind, name, input and output tables, node-kind callbacks, relations.
// Objects answered are borrowed unless the comment says the call creates them.
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/DataType.h"
#include "didod_sdk/interfaces/AttrDecls.h"
#include "didod_sdk/interfaces/IInputContainer.h"

namespace hv::didod_sdk::interfaces {

class INode : public hv::IRefCounted, public IInputContainer {
public:
    virtual bool subscribe(NodeObserver* observer) = 0;
    virtual bool unsubscribe(NodeObserver* observer) = 0;
    virtual bool unsubscribeAll() = 0;

    // The top-level Object input "_meta", created when missing.
    virtual IInput* meta() = 0;
    virtual IScene* scene(bool outer) const = 0;
    virtual unsigned long hash(hv::StringVector ignore) const = 0;
    virtual bool dirty(bool deep) = 0;
    virtual void setDirty(bool dirty) = 0;
    virtual hv::String type() const = 0;
    virtual hv::String typeDesc() const = 0;
    virtual hv::StringVector bases() const = 0;
    virtual INode* convertTo(hv::String type) = 0;
    virtual bool isAbstract() const = 0;
    virtual bool isInternal() const = 0;
    virtual bool isTypeOf(hv::String kind) const = 0;
    virtual bool isTypeOf(hv::StringVector kinds) const = 0;
    virtual hv::String id() const = 0;
    virtual hv::String name() const = 0;
    virtual hv::String label(hv::String lang) const = 0;
    virtual hv::String help(hv::String lang) const = 0;
    virtual ILayout* layout() const = 0;
    virtual void setLayout(ILayout* layout) = 0;
    virtual hv::String displayName() const = 0;
    virtual bool setDisplayName(hv::String text) = 0;
    virtual IInput* findInput(hv::String path) const = 0;
    virtual IOutput* findOutput(hv::String path) const = 0;
    virtual IInput* parseInputPath(hv::String path) = 0;

    virtual bool hasOutput(hv::String name, AttrType type) const = 0;
    virtual bool hasOutput(unsigned long index, AttrType type) const = 0;
    virtual unsigned long outputCount() const = 0;
    virtual IOutput* output(hv::String name) const = 0;
    virtual IOutput* output(unsigned long index) const = 0;
    IOutput* output(unsigned long index) { return static_cast<const INode*>(this)->output(index); }
    virtual IOutput* createOutput(hv::String name, AttrType type) = 0;
    virtual bool removeOutput(hv::String name) = 0;
    virtual bool removeOutput(unsigned long index) = 0;
    virtual bool removeLastOutput() = 0;
    virtual bool clearOutputs() = 0;

    virtual bool isPath() const = 0;
    virtual hv::String asPath() const = 0;
    virtual bool setPath(hv::String path) = 0;
    virtual bool setPath(hv::String dir, hv::String file, hv::String ext) = 0;
    // Iterators and paths below are created with one reference for the caller.
    virtual INodeIterator* children(long depth) const = 0;
    virtual long indexIn(INode* parent) const = 0;
    virtual bool parentTo(INode* parent) = 0;
    virtual bool unparentFrom(INode* parent) = 0;
    virtual IPathIterator* paths(hv::String kind, bool visibleOnly) const = 0;
    virtual IPathIterator* paths(hv::StringVector kinds, bool visibleOnly) const = 0;
    virtual IPathIterator* pathsTo(INode* target, bool visibleOnly) const = 0;
    virtual IPathIterator* pathsTo(hv::String name, bool visibleOnly) const = 0;
    virtual IPath* firstPathTo(INode* target, bool visibleOnly) const = 0;
    virtual IPath* firstPathTo(hv::String name, bool visibleOnly) const = 0;

    virtual ILibInfo* libInfo() const = 0;
    virtual hv::String libPath() const = 0;
    virtual hv::String libID() const = 0;

    virtual bool hasNodeInit() const = 0;
    virtual bool hasNodePrep() const = 0;
    virtual bool hasNodeEval() const = 0;
    virtual bool hasNodeModify() const = 0;
    virtual bool hasNodeChanged() const = 0;
    virtual bool hasNodeFree() const = 0;
    virtual bool nodeInit() = 0;
    virtual bool nodePrep() = 0;
    virtual bool nodeEval(EvalCtx* ctx, void* result) const = 0;
    virtual bool nodeModify(ModifyFlags* flags, INode* other) = 0;
    virtual bool nodeChanged(IInput* input) = 0;
    virtual bool nodeFree() = 0;
    virtual void* initProc() const = 0;
    virtual void* prepProc() const = 0;
    virtual void* evalProc() const = 0;
    virtual void* modifyProc() const = 0;
    virtual void* changedProc() const = 0;
    virtual void* data() const = 0;

    virtual hv::String svgIcon(bool ownOnly) const = 0;
    virtual hv::String htmlHelp(bool flag, hv::String text) const = 0;
    virtual INodeIterator* dependencies(bool ordered, bool followOutputs) const = 0;
    virtual hv::String serialize(bool dependencies, bool inputFlag) const = 0;
    virtual INode* clone(bool flag) = 0;
    virtual hv::String checkMesh() const = 0;
    virtual unsigned long pointCloudCount() const = 0;
    virtual hv::BufRef pointCloud(double density, long maxCount) = 0;
    // A new image holding one reference for the caller.
    virtual ISvg* renderSvg(int width, int height, unsigned int bg, bool bgr) const = 0;

    virtual IOutput* createBufferOutput(hv::String name, hv::DataType type) = 0;
};

// Node-kind callbacks, found by name: <kind>Init, <kind>Prep, <kind>Eval, <kind>Modify,
// <kind>Changed, <kind>Free.
using NodeInitProc = bool (*)(INode* node, void** data);
using NodePrepProc = bool (*)(INode* node, void* data);
using NodeEvalProc = bool (*)(EvalCtx* ctx, void* result);
using NodeModifyProc = bool (*)(INode* node, ModifyFlags* flags, INode* other);
using NodeChangedProc = bool (*)(IInput* input);
using NodeFreeProc = bool (*)(INode* node, void** data);

} // namespace hv::didod_sdk::interfaces

// Number of live nodes.
extern "C" long impl_nodeInstanceCount();
// A new node of no kind, outside any scene, held by one reference for the caller.
extern "C" hv::didod_sdk::interfaces::INode* impl_createNode();
