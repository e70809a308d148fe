// Node removal, clearing and restore, and the graph steps of node replacement.
#include <algorithm>
#include <cmath>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "didod_sdk/scene/Replace.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

namespace {

void disconnectOutputs(INode* node)
{
    const unsigned long n = node->outputCount();
    for (unsigned long i = 0; i < n; ++i) {
        IOutput* output = outputAt(node, i);
        if (!output) continue;
        std::vector<hv::Ref<IInput>> inputs;
        for (unsigned long k = 0; k < output->inputCount(); ++k)
            inputs.push_back(hv::Ref<IInput>::retain(output->input(k)));
        for (const hv::Ref<IInput>& input : inputs) input->disconnect();
    }
}

void detachInput(IInput* input)
{
    if (!input) return;
    input->disconnect();
    if (input->isNode() && storedNode(input)) {
        input->setNode(nullptr);
    } else if (input->isArray(AttrType::Null) || input->isObject()) {
        for (unsigned long i = 0; i < input->inputCount(); ++i) detachInput(inputAt(input, i));
    }
}

void dropNodeReference(IInput* input, INode* node)
{
    if (!input || !node) return;
    if (input->isNode() && storedNode(input) == node) {
        input->setNode(nullptr);
    } else if (input->isArray(AttrType::Null) || input->isObject()) {
        for (unsigned long i = 0; i < input->inputCount(); ++i) dropNodeReference(inputAt(input, i), node);
    }
}

void dropNodeReferences(const std::vector<INode*>& list, INode* node)
{
    for (INode* other : list) {
        if (!other || other == node) continue;
        for (unsigned long i = 0; i < other->inputCount(); ++i) dropNodeReference(inputAt(other, i), node);
    }
}

// Closes the edit groups with descriptions that carry a node count and its plural "s".
void closeCounted(Scene* scene, const char* redoFormat, const char* undoFormat, unsigned long n)
{
    const char* plural = n == 1 ? "" : "s";
    const auto count = static_cast<unsigned long long>(n);
    scene->closeEditGroups(
        hv::String::format(redoFormat, count, plural), hv::String::format(undoFormat, count, plural));
}

} // namespace

bool Scene::canRemoveNode(INode* node) const
{
    if (!node) return false;
    for (INode* keep : {global(false), state(false), world(false), settings(false), environment(),
             beautyPass(), defaultMaterial()})
        if (keep && keep == node) return false;
    if (INode* cam = camera()) {
        if (cam == node) return false;
        for (const char* name : {"lens", "sensor"})
            if (cam->hasInput(name, AttrType::Node) && storedNode(childNamed(cam, name)) == node)
                return false;
    }
    return true;
}

bool Scene::removeNode(INode* node)
{
    if (!node) return false;
    return removeNode(node->id());
}

bool Scene::removeNode(hv::String requested)
{
    SceneWalkLock lock(this); // definitions first, as every other thread takes them
    const bool parking = undoEnabled();
    const hv::String name = parking ? stripUndoMarkers(requested) : requested;
    INode* node = findNode(name);
    if (!node) return false;
    if (std::find(m_nodeList.begin(), m_nodeList.end(), node) == m_nodeList.end()) return false;
    if (!canRemoveNode(node)) {
        hv::logWarning("Cannot remove node %s.", node->name().buf());
        return false;
    }
    // A removal reaches the connections and node references of any node.
    if (m_readRollback) m_readRollback->touchAll();
    const auto held = hv::Ref<INode>::retain(node);
    openEditGroups();
    disconnectOutputs(node);
    for (unsigned long i = 0; i < node->inputCount(); ++i) detachInput(inputAt(node, i));
    dropNodeReferences(m_nodeList, node);
    const hv::String nodeName = node->name();
    if (parking) m_removedNodes[nodeName].push_back(node);
    m_nodesByName.erase(nodeName, node);
    m_nodeList.erase(std::remove(m_nodeList.begin(), m_nodeList.end(), node), m_nodeList.end());
    unindexNodeName(nodeName);
    notifyNodeRemoved(node);
    closeEditGroups(hv::String(), hv::String());
    nodeNotifyRemoved(node);
    if (!parking) {
        setNodeScene(node, nullptr);
        node->decRef(); // the node list's reference
    }
    return true;
}

hv::StringVector Scene::removeNodes(hv::String type)
{
    std::vector<INode*> collected;
    for (INode* node : nodeListSnapshot())
        if (node->isTypeOf(type)) collected.push_back(node);
    const auto order = hv::Ref<INodeIterator>::adopt(hv::newCounted<NodeIterator>(collected, true, false));
    openEditGroups();
    hv::StringVector result;
    for (INode* node = order->first(); node; node = order->next())
        if (std::find(collected.begin(), collected.end(), node) != collected.end()) {
            const hv::String name = node->name();
            if (removeNode(node)) result.push_back(name);
        }
    closeCounted(this, "Remove %llu node%s", "Restore %llu node%s", result.size());
    return result;
}

hv::StringVector Scene::removeNodes(hv::StringVector names)
{
    hv::StringVector result;
    if (names.size() == 0) return result;
    std::vector<INode*> selection;
    {
        std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
        for (unsigned long i = 0; i < names.size(); ++i) {
            INode* found = m_nodesByName.find(names[i]);
            if (found && std::find(selection.begin(), selection.end(), found) == selection.end())
                selection.push_back(found);
        }
    }
    const auto order = hv::Ref<INodeIterator>::adopt(hv::newCounted<NodeIterator>(selection, true, false));
    openEditGroups();
    for (INode* node = order->first(); node; node = order->next()) {
        for (unsigned long i = 0; i < node->inputCount(); ++i) inputAt(node, i)->disconnect();
        disconnectOutputs(node);
    }
    for (INode* node = order->first(); node; node = order->next()) {
        const hv::String name = node->name();
        if (removeNode(node)) result.push_back(name);
    }
    closeCounted(this, "Remove %llu node%s", "Restore %llu node%s", result.size());
    return result;
}

INodeIterator* Scene::unreferencedNodes(hv::StringVector types) const
{
    const auto referenced = hv::Ref<INodeIterator>::adopt(stateDependencies(hv::StringVector(), false));
    std::vector<INode*> collected;
    for (INode* node : nodeListSnapshot()) {
        if (referenced->contains(node)) continue;
        if (types.size() != 0 && !node->isTypeOf(types)) continue;
        collected.push_back(node);
    }
    return hv::newCounted<NodeIterator>(collected, false, false);
}

unsigned long Scene::clearNodes(bool unreferencedOnly, hv::StringVector keepTypes)
{
    SceneWalkLock lock(this);
    if (unreferencedOnly) {
        const auto unreferenced = hv::Ref<INodeIterator>::adopt(unreferencedNodes(hv::StringVector()));
        if (unreferenced->count() == 0) return 0;
        hv::StringVector keep;
        if (keepTypes.size() != 0) {
            const auto kept = hv::Ref<INodeIterator>::adopt(nodes(keepTypes, false));
            for (INode* node = kept->first(); node; node = kept->next()) {
                if (!keep.contains(node->name(), false)) keep.push_back(node->name());
                const auto deps = hv::Ref<INodeIterator>::adopt(node->dependencies(false, false));
                for (INode* dep = deps->first(); dep; dep = deps->next())
                    if (!keep.contains(dep->name(), false)) keep.push_back(dep->name());
            }
        }
        hv::StringVector names;
        for (INode* node = unreferenced->first(); node; node = unreferenced->next())
            if (!keep.contains(node->name(), false)) names.push_back(node->name());
        const unsigned long n = names.size();
        openEditGroups();
        removeNodes(names);
        closeCounted(this, "Remove %llu unreferenced node%s", "Restore %llu unreferenced node%s", n);
        return n;
    }
    const unsigned long n = m_nodeList.size();
    openEditGroups();
    forEachStoredNode([](INode* node) { setNodeScene(node, nullptr); });
    forEachStoredNode([](INode* node) { node->decRef(); });
    std::vector<INode*> released;
    released.swap(m_nodeList);
    for (INode* node : released) {
        setNodeScene(node, nullptr);
        node->decRef();
    }
    m_nodesByName.clear();
    m_nameSeqIndex.clear();
    m_removedNodes.clear();
    closeCounted(this, "Remove all (%llu) node%s", "Restore all (%llu) node%s", n);
    return n;
}

// ---- A read's way back -----------------------------------------------------------------------

namespace {

// Drops nodes without notification or undo record, as a clear inside a read does.
void releaseNodes(std::vector<INode*>& list, NameTable<std::vector<INode*>>& removed)
{
    for (auto& entry : removed)
        for (INode* node : entry.second) {
            setNodeScene(node, nullptr);
            node->decRef();
        }
    removed.clear();
    for (INode* node : list) {
        setNodeScene(node, nullptr);
        node->decRef();
    }
    list.clear();
}

} // namespace

std::unique_ptr<Scene::SavedNodes> Scene::saveNodesForRead(bool merge)
{
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    SceneWalkLock lock(this);
    auto saved = std::make_unique<SavedNodes>();
    saved->merge = merge;
    saved->defCount = m_defList.size();
    saved->defsByType = m_defsByType;
    saved->defsByFoldedType = m_defsByFoldedType;
    saved->fileVersion = m_fileVersion;
    saved->fileTime = m_fileTime;
    saved->fileComments = m_fileComments.dup();
    saved->mergeRenames = m_mergeRenames;
    if (merge) {
        saved->nodeList = m_nodeList;
        for (INode* node : saved->nodeList) node->incRef();
        saved->rollback = std::make_unique<ReadRollback>(saved->nodeList);
        m_readRollback = saved->rollback.get();
        saved->byName = m_nodesByName;
        saved->removed = m_removedNodes;
        for (auto& entry : saved->removed)
            for (INode* node : entry.second) node->incRef();
        saved->seqIndex = m_nameSeqIndex;
    } else {
        saved->nodeList.swap(m_nodeList);
        std::swap(saved->byName, m_nodesByName);
        std::swap(saved->removed, m_removedNodes);
        std::swap(saved->seqIndex, m_nameSeqIndex);
        m_nodesByName.clear();
        m_removedNodes.clear();
        m_nameSeqIndex.clear();
    }
    m_namesStale = true;
    markDirty();
    return saved;
}

void Scene::restoreNodesAfterRead(std::unique_ptr<SavedNodes> saved)
{
    if (!saved) return;
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    m_readRollback = nullptr;
    if (saved->merge) {
        // Nodes the read added are taken out as a removal would, so no kept node refers to them.
        std::vector<INode*> added;
        for (INode* node : m_nodeList)
            if (std::find(saved->nodeList.begin(), saved->nodeList.end(), node) == saved->nodeList.end())
                added.push_back(node);
        for (INode* node : added) {
            disconnectOutputs(node);
            for (unsigned long i = 0; i < node->inputCount(); ++i) detachInput(inputAt(node, i));
            dropNodeReferences(saved->nodeList, node);
        }
        for (INode* node : saved->nodeList) {
            if (std::find(m_nodeList.begin(), m_nodeList.end(), node) != m_nodeList.end())
                node->decRef(); // the extra reference; the list keeps its own
            else
                setNodeScene(node, this); // the extra reference becomes the list's
        }
        for (auto& entry : m_removedNodes)
            for (INode* node : entry.second) node->decRef();
        m_removedNodes.clear();
        releaseNodes(added, m_removedNodes);
    } else {
        releaseNodes(m_nodeList, m_removedNodes);
    }
    m_nodeList.swap(saved->nodeList);
    std::swap(m_nodesByName, saved->byName);
    std::swap(m_removedNodes, saved->removed);
    std::swap(m_nameSeqIndex, saved->seqIndex);
    m_namesStale = true;
    std::swap(m_mergeRenames, saved->mergeRenames);
    // Definitions the read introduced go with the nodes made from them.
    while (m_defList.size() > saved->defCount) {
        m_droppedDefs.push_back(m_defList.back());
        m_defList.pop_back();
    }
    std::swap(m_defsByType, saved->defsByType);
    std::swap(m_defsByFoldedType, saved->defsByFoldedType);
    m_fileVersion = saved->fileVersion;
    m_fileTime = saved->fileTime;
    m_fileComments = saved->fileComments;
    // The nodes that were there are all in place again: their inputs get back what the read wrote.
    if (saved->rollback) saved->rollback->restore();
    markDirty();
}

void Scene::releaseNodesAfterRead(std::unique_ptr<SavedNodes> saved)
{
    if (!saved) return;
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    m_readRollback = nullptr;
    if (saved->merge) {
        for (INode* node : saved->nodeList) node->decRef();
        for (auto& entry : saved->removed)
            for (INode* node : entry.second) node->decRef();
    } else {
        releaseNodes(saved->nodeList, saved->removed);
    }
}

INode* Scene::restoreNode(hv::String requested)
{
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    const hv::String name = stripUndoMarkers(requested);
    auto it = m_removedNodes.find(name);
    if (it == m_removedNodes.end() || it->second.empty()) return nullptr;
    INode* node = it->second.back();
    if (!node) return nullptr;
    node->setDirty(true);
    // A live node may hold the name meanwhile: the restored node then gets a unique one, or,
    // where nodes cannot be renamed, stays parked so that no two nodes share a name.
    INode* live = m_nodesByName.find(node->name());
    if (live && live != node) {
        hv::String unique = node->name();
        bool illegal = false;
        newNode(unique, node->type(), &illegal);
        if (!setNodeName(node, unique)) {
            unindexNodeName(unique);
            hv::logWarning("Cannot restore node %s: a live node holds its name.", name.buf());
            return nullptr;
        }
    } else {
        indexNodeName(node->name());
    }
    it->second.pop_back();
    setNodeScene(node, this);
    m_nodesByName.set(node->name(), node);
    m_nodeList.push_back(node);
    notifyNodeAdded(node);
    return node;
}

// ---- Replacement helpers -------------------------------------------------------------------

void moveOutputConnections(INode* oldNode, INode* newNode)
{
    if (!oldNode || !newNode) return;
    for (unsigned long i = 0; i < oldNode->outputCount(); ++i) {
        IOutput* oldOutput = outputAt(oldNode, i);
        if (!oldOutput || !newNode->hasOutput(oldOutput->name(), AttrType::Null)) continue;
        IOutput* newOutput = newNode->output(oldOutput->name());
        std::vector<hv::Ref<IInput>> inputs;
        for (unsigned long k = 0; k < oldOutput->inputCount(); ++k)
            inputs.push_back(hv::Ref<IInput>::retain(oldOutput->input(k)));
        for (const hv::Ref<IInput>& input : inputs) newOutput->connect(input.get());
    }
}

void retargetInput(IInput* input, INode* oldNode, INode* newNode)
{
    if (!input) return;
    if (input->isNode() && storedNode(input) == oldNode) {
        input->setNode(newNode);
    } else if (input->isArray(AttrType::Null) || input->isObject()) {
        for (unsigned long i = 0; i < input->inputCount(); ++i)
            retargetInput(inputAt(input, i), oldNode, newNode);
    }
    IOutput* output = input->output();
    if (output && output->node() == oldNode) {
        if (newNode && newNode->hasOutput(output->name(), AttrType::Null))
            input->connect(newNode->output(output->name()));
        else
            input->disconnect();
    }
}

void copyMatchingInputs(const std::vector<INode*>& nodes, INode* oldNode, INode* newNode)
{
    for (INode* node : nodes) {
        if (!node || node == oldNode) continue;
        for (unsigned long i = 0; i < node->inputCount(); ++i)
            retargetInput(inputAt(node, i), oldNode, newNode);
    }
}

IInput* convertMaterialColor(INode* node)
{
    if (!node) return nullptr;
    for (const char* name : {"color", "reflectance", "transmittance"})
        if (node->hasInput(name, AttrType::Rgba)) return childNamed(node, name);
    if (node->hasInput("base", AttrType::Object)) {
        IInput* base = childNamed(node, "base");
        if (base && base->hasInput("color", AttrType::Rgba)) return childNamed(base, "color");
    }
    return nullptr;
}

namespace {

// Whether the input or one below it is connected or refers to a node.
bool holdsLink(IInput* input)
{
    if (!input) return false;
    if (input->isObject() || input->isArray(AttrType::Null)) {
        for (unsigned long i = 0; i < input->inputCount(); ++i)
            if (holdsLink(inputAt(input, i))) return true;
        return false;
    }
    return input->isNode() ? storedNode(input) != nullptr : input->output() != nullptr;
}

void relinkCopiedInput(const CopyMap& copyOf, IInput* source, IInput* copy);

// The inputs of copy that hold a link, each with the input of source it was copied from.
void relinkCopiedChildren(
    const CopyMap& copyOf, const interfaces::IInputContainer* source, const interfaces::IInputContainer* copy)
{
    const unsigned long count = std::min(source->inputCount(), copy->inputCount());
    for (unsigned long i = 0; i < count; ++i)
        if (IInput* child = inputAt(copy, i); holdsLink(child))
            relinkCopiedInput(copyOf, inputAt(source, i), child);
}

void relinkCopiedInput(const CopyMap& copyOf, IInput* source, IInput* copy)
{
    if (!source || !copy) return;
    if (copy->isObject() || copy->isArray(AttrType::Null)) {
        relinkCopiedChildren(copyOf, source, copy);
        return;
    }
    if (copy->isNode()) {
        const auto it = copyOf.find(storedNode(source));
        if (it != copyOf.end() && storedNode(copy) != it->second) copy->setNode(it->second);
        return;
    }
    IOutput* output = source->output();
    const auto it = output ? copyOf.find(output->node()) : copyOf.end();
    if (it == copyOf.end()) return;
    INode* to = it->second;
    IOutput* match = to->hasOutput(output->name(), AttrType::Null) ? to->output(output->name()) : nullptr;
    if (match != copy->output()) copy->connect(match);
}

} // namespace

void relinkCopy(const CopyMap& copyOf, INode* source, INode* copy)
{
    if (source && copy) relinkCopiedChildren(copyOf, source, copy);
}

void Scene::relinkInputs(Scene* scene, IInput* input)
{
    if (!scene || !input) return;
    if (input->isObject() || input->isArray(AttrType::Null)) {
        for (unsigned long i = 0; i < input->inputCount(); ++i) relinkInputs(scene, inputAt(input, i));
        return;
    }
    if (input->isNode()) {
        if (INode* current = storedNode(input)) {
            INode* found = scene->findNode(current->id());
            if (found != current) input->setNode(found);
        }
        return;
    }
    IOutput* output = input->output();
    if (!output || !output->node()) return;
    if (INode* found = scene->findNode(output->node()->name())) {
        IOutput* match
            = found->hasOutput(output->name(), AttrType::Null) ? found->output(output->name()) : nullptr;
        if (match != output) input->connect(match);
    }
}

void Scene::relinkNodeInputs(Scene* scene, INode* node)
{
    if (!node) return;
    for (unsigned long i = 0; i < node->inputCount(); ++i) relinkInputs(scene, inputAt(node, i));
}

hv::math::Mat3d eulerToMat3(double a, double b, double c)
{
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    hv::math::Mat3d m {};
    m.m[0] = cb * cc;
    m.m[1] = ca * cb * sc + sa * sb;
    m.m[2] = sa * cb * sc - ca * sb;
    m.m[3] = -sc;
    m.m[4] = ca * cc;
    m.m[5] = sa * cc;
    m.m[6] = sb * cc;
    m.m[7] = ca * sb * sc - sa * cb;
    m.m[8] = ca * cb + sa * sb * sc;
    return m;
}

} // namespace hv::didod_sdk::impl
