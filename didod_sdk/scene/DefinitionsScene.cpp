#include "didod_sdk/api/DefinitionsScene.h"

#include <mutex>
#include <vector>

#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneScopes.h"

namespace hv::didod_sdk {

namespace {
std::mutex g_definitionsMutex;
} // namespace

Scene cloneOfDefinitionsScene()
{
    std::lock_guard<std::mutex> lock(g_definitionsMutex);
    static Scene& definitions = *new Scene();
    if (definitions.defCount() == 0) {
        definitions.disableEvents();
        definitions.disableUndo();
        definitions.loadDefs(hv::String(""));
    }
    return definitions.clone();
}

void leaveWhatAReferencePlaces(Scene scene)
{
    static const char* const kSettingsInputs[]
        = {"camera", "environment", "sun", "groundPlane", "beautyPass", "liveLights"};
    static const char* const kGlobalKinds[] = {
        "camera", "sensor", "lens", "tonemapping", "environment", "sun", "groundPlane", "pass", "liveLights"};
    Node settings = scene.settings(true);
    for (const char* name : kSettingsInputs) settings.input(hv::String(name)).set(Node());
    hv::StringVector kinds;
    for (const char* kind : kGlobalKinds) kinds.push_back(hv::String(kind));
    scene.removeNodes(scene.nodeNames(kinds));
}

Node materialAReferenceTakes(const Scene& scene)
{
    for (const char* kind : {"blendMaterial", "material"}) {
        const NodeVector found = scene.nodes(hv::String(kind), false);
        if (!found.empty()) return found.front();
    }
    return Node();
}

Node copyWithDependencies(Scene target, Node node)
{
    auto* into = dynamic_cast<impl::Scene*>(target.impl());
    if (!into || node.isNullHandle() || node.scene(false).isNullHandle()) return Node();
    const NodeVector list = node.scene(false).findNodes(hv::StringVector {node.name()}, true, true);
    std::vector<interfaces::INode*> sources;
    for (const Node& each : list) sources.push_back(each.impl());
    // The merge keeps every rename of the copy, so that a copy's link to an earlier node finds
    // that node's copy.
    impl::EditScope edit(into, hv::String::format("Copy %s.", node.name().buf()),
        hv::String::format("Remove the copy of %s.", node.name().buf()));
    const std::vector<interfaces::INode*> copies = into->cloneEach(sources, false);
    for (unsigned long i = 0; i < sources.size(); ++i)
        if (sources[i] == node.impl()) return Node(copies[i]);
    return Node();
}

namespace {
const char* const kFilesInput = "_files";
const char* const kStampsInput = "_stamps";
} // namespace

void recordReferencedReads(Node node, const std::vector<ReferencedRead>& files)
{
    removeReferencedReads(node);
    Input paths = node.createArray(hv::String(kFilesInput), AttrType::String);
    Input stamps = node.createArray(hv::String(kStampsInput), AttrType::UInt);
    for (const ReferencedRead& file : files) {
        paths.appendElement().set(file.path);
        stamps.appendElement().set(static_cast<unsigned long>(file.stamp.key()));
    }
}

bool referencedReadsChanged(const Node& node)
{
    if (!node.hasInput(hv::String(kFilesInput), AttrType::Null)
        || !node.hasInput(hv::String(kStampsInput), AttrType::Null))
        return true;
    const Input paths = node.input(hv::String(kFilesInput)), stamps = node.input(hv::String(kStampsInput));
    const unsigned long n = paths.inputCount();
    if (n == 0 || stamps.inputCount() != n) return true;
    for (unsigned long i = 0; i < n; ++i) {
        const hv::String path = paths.input(i).asString(false, nullptr);
        if (hv::fs::FileStamp::of(path).key() != stamps.input(i).asUInt(false, nullptr)) return true;
    }
    return false;
}

void removeReferencedReads(Node node)
{
    for (const char* name : {kFilesInput, kStampsInput})
        if (node.hasInput(hv::String(name), AttrType::Null)) node.removeInput(hv::String(name));
}

} // namespace hv::didod_sdk
