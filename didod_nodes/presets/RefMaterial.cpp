// The referenced material: a smart node standing for a material named in its `node` input, or
// for the first material of another scene file, copied with its dependencies into the node's
// scene. The copy is made once per file state: while the file keeps its path and modification
// time and the copy is still in the scene, Prep names it again and reads nothing. Files that
// refer back to a file being prepared on this thread are not read again.
#include <cstdint>
#include <vector>

#include "didod_nodes/presets/SmartPreset.h"
#include "didod_nodes/reference/ReferenceNode.h"
#include "didod_nodes/value/ValueNodes.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/api/FilesRead.h"
#include "didod_sdk/api/DefinitionsScene.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

using namespace hv::didod_nodes;
using hv::didod_sdk::ReferencedFile;

namespace {

struct RefMaterialNodeInfo {
    auto slots() { return std::tuple_cat(std::tie(node), path.slots(), std::tie(outNode)); }
    NodeInputSlot<INode*> node {"node"};
    hv::didod_sdk::PathNodeInfo path;
    NodeValueOutputSlot<hv::String> outNode {"outNode"};
    Scene referencedScene {nullptr}; // the scene read by the last Prep that read a file
    hv::Path resolvedPath;           // the path the current Prep tested
    // The file state the last copy was made from, and the copy's name.
    hv::String copiedPath;
    hv::fs::FileStamp copiedStamp;
    hv::String copyName;
};

// The files being prepared on this thread, outermost first.
thread_local hv::ds::Vector<ReferencedFile> t_chain;

struct ChainEntry {
    explicit ChainEntry(const ReferencedFile& file) { t_chain.push_back(file); }
    ~ChainEntry() { t_chain.removeAt(t_chain.size - 1); }
    ChainEntry(const ChainEntry&) = delete;
    ChainEntry& operator=(const ChainEntry&) = delete;
};

// Whether the node reads its file: a material it stands for takes precedence.
bool readsItsFile(const Node& standsFor) { return standsFor.isNullHandle(); }

// The file a referenced material opens: its path, unless it stands for a material of its own scene.
std::vector<hv::String> filesRead(const Node& node, const hv::String& path)
{
    if (path.isEmpty() || !readsItsFile(hv::didod_sdk::acceptedNode(node, "node", true))) return {};
    return {path};
}
const bool kFilesReadRegistered = hv::didod_sdk::registerFilesRead("refMaterial", &filesRead);

void prepareWithDependencies(Node copy)
{
    copy.nodePrep();
    for (Node dep : copy.dependencies(true, false)) dep.nodePrep();
}

// The name of the copy of the file's material in the node's scene, made now or kept from the last
// Prep; empty when the file gives no material or is already being prepared on this thread.
hv::String copyFromFile(RefMaterialNodeInfo& info, const Node& self)
{
    const ReferencedFile file = hv::didod_sdk::referencedFileOf(info.resolvedPath.canonical());
    if (hv::didod_sdk::onChain(t_chain, file.path)) {
        hv::ds::Vector<ReferencedFile> cycle = t_chain;
        cycle.push_back(file);
        hv::logWarning("Found reference cycle: %s", hv::didod_sdk::referenceChainText(cycle).buf());
        return hv::String();
    }
    ChainEntry entry(file);
    Scene scene = self.scene(false);
    const bool copyStands = !info.copyName.isEmpty() && !scene.findNode(info.copyName).isNullHandle();
    if (copyStands && file.path == info.copiedPath && file.stamp == info.copiedStamp) {
        prepareWithDependencies(scene.findNode(info.copyName));
        return info.copyName;
    }

    info.referencedScene = hv::didod_sdk::cloneOfDefinitionsScene();
    info.referencedScene.read(file.path, false, nullptr);
    const Node material = hv::didod_sdk::materialAReferenceTakes(info.referencedScene);
    if (material.isNullHandle()) return hv::String();
    Node copy = scene.cloneNode(material, true, true);
    if (copy.isNullHandle()) return hv::String();
    info.copiedPath = file.path;
    info.copiedStamp = file.stamp;
    info.copyName = copy.id();
    prepareWithDependencies(copy);
    return info.copyName;
}

} // namespace

DIDOD_NODE_INIT_FREE(refMaterial, RefMaterialNodeInfo)

DIDOD_NODE_EXPORT bool refMaterialPrep(INode* node, void* data)
{
    RefMaterialNodeInfo* info = hv::didod_sdk::prepNodeInfo<RefMaterialNodeInfo>(node, data);
    if (!info) return false;
    const Node self(node);
    info->outNode.value = hv::String();
    info->resolvedPath = hv::Path();

    Node referenced(info->node.eval(nullptr));
    if (!readsItsFile(referenced)) {
        info->outNode.value = referenced.id();
        referenced.nodePrep();
    } else {
        info->resolvedPath = hv::Path(self.asPath(), true);
        if (info->resolvedPath.isFile()) info->outNode.value = copyFromFile(*info, self);
    }
    if (info->outNode.value.isEmpty()) info->outNode.value = self.scene(false).defaultMaterial().id();
    return true;
}

DIDOD_NODE_EXPORT bool refMaterialEval(EvalCtx* ctx, void* result)
{
    const RefMaterialNodeInfo* info = hv::didod_sdk::evalNodeInfo<RefMaterialNodeInfo>(ctx);
    if (!info || !result) return false;
    return answerOutNode(ctx, result, &info->outNode)
        || hv::didod_sdk::answerPathOutput(info->path, ctx, result);
}
