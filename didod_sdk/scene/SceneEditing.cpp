// Creating and cloning nodes; edit/ converts them.
#include <algorithm>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "didod_sdk/scene/Replace.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneScopes.h"
#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"

namespace hv::didod_sdk::impl {

INode* Scene::createNode(hv::String type, hv::String requested, hv::String displayName)
{
    static const hv::String noLabel;
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> nodesLock(m_nodesMutex);
    const auto known = m_defsByType.find(type); // findDef, under the lock held
    INode* def = known != m_defsByType.end() ? known->second : defineNode(type);
    if (!def) return nullptr;
    openEditGroups();
    bool illegal = false;
    hv::String name = requested;
    newNode(name, type, &illegal);
    INode* node = instantiateNode(this, def, name, true);
    if (!node) {
        unindexNodeName(name);
        closeEditGroups(noLabel, noLabel);
        return nullptr;
    }
    m_nodeList.push_back(node);
    m_nodesByName.set(name, node); // the node's name
    if (!displayName.isEmpty())
        node->setDisplayName(displayName);
    else if (illegal && !requested.isEmpty())
        node->setDisplayName(requested);
    notifyNodeAdded(node);
    closeEditGroups(noLabel, noLabel);
    return node;
}

namespace {

// Both recursive mutexes of two scenes (first then second of each), the scene with the lower
// id first, held to the end: clones in opposite directions on two threads cannot deadlock.
class ScenePairLock {
public:
    ScenePairLock(const Scene* a, const Scene* b)
    {
        if (a == b) b = nullptr;
        if (a && b && b->id() < a->id()) std::swap(a, b);
        m_scenes[0] = a;
        m_scenes[1] = b;
        for (const Scene* s : m_scenes)
            if (s) {
                s->defsMutex().lock();
                s->nodesMutex().lock();
            }
    }
    ~ScenePairLock()
    {
        for (int i = 1; i >= 0; --i)
            if (const Scene* s = m_scenes[i]) {
                s->nodesMutex().unlock();
                s->defsMutex().unlock();
            }
    }
    ScenePairLock(const ScenePairLock&) = delete;
    ScenePairLock& operator=(const ScenePairLock&) = delete;

private:
    const Scene* m_scenes[2] = {nullptr, nullptr};
};

bool hasBlankNameInput(INode* node)
{
    IInput* in = node->findInput("name");
    hv::String text;
    return !in || !in->asString(text, false, nullptr) || text.trim().isEmpty();
}

// The copy's display name numbered past every other node of its type showing the same base.
void makeDisplayNameUnique(INode* copy, const std::vector<INode*>& nodes)
{
    hv::String base;
    unsigned long number = ~0ul;
    copy->displayName().splitSeq(base, number);
    long next = number == ~0ul ? 0 : static_cast<long>(number);
    bool renumber = false;
    for (INode* other : nodes) {
        if (other == copy || other->type() != copy->type()) continue;
        hv::String otherBase;
        unsigned long otherNumber = ~0ul;
        other->displayName().splitSeq(otherBase, otherNumber);
        if (otherBase != base) continue;
        renumber = true;
        const long n = otherNumber == ~0ul ? -1 : static_cast<long>(otherNumber);
        if (n + 1 > next) next = n + 1;
    }
    if (renumber) copy->setDisplayName(base + hv::String(static_cast<unsigned long>(next)));
}

} // namespace

INode* Scene::cloneNode(INode* node, bool deep, bool uniqueDisplayName)
{
    Scene* source = node ? static_cast<Scene*>(node->scene(false)) : nullptr;
    ScenePairLock lock(this, source);
    if (!node) return nullptr;
    std::vector<INode*> list;
    if (source) {
        hv::StringVector names;
        names.push_back(node->name());
        const auto it = hv::Ref<INodeIterator>::adopt(source->findNodes(names, true, deep));
        for (INode* n = it->first(); n; n = it->next()) list.push_back(n);
    }
    if (list.empty()) list.push_back(node);

    indexNodeNames();
    EditScope scope(this, hv::String::format("Clone %s.", node->name().buf()),
        hv::String::format("Remove cloned %s.", node->name().buf()));
    NameTable<CloneName> cloneNames;
    for (INode* n : list) {
        CloneName& entry = cloneNames[n->name()];
        hv::String name = n->name();
        newNode(name, n->type(), &entry.illegal);
        entry.name = name;
        m_mergeRenames[n->name()] = name;
    }

    hv::LogProgress progress("Merge nodes", list.size(), 0, true);
    std::vector<INode*> copies;
    INode* result = nullptr;
    for (INode* src : list) {
        progress.step();
        const bool rule = uniqueDisplayName && !(src->isTypeOf(hv::String("path")) && hasBlankNameInput(src));
        hv::String displayName = src->displayName();
        const CloneName& entry = cloneNames[src->name()];
        INode* copy = instantiateNode(this, src, entry.name);
        if (!copy) continue;
        copies.push_back(copy);
        m_nodeList.push_back(copy);
        m_nodesByName.set(copy->name(), copy);
        if (entry.illegal && !src->name().isEmpty() && displayName.isEmpty()) displayName = src->name();
        if (rule) {
            if (!displayName.isEmpty() && displayName != copy->name()) copy->setDisplayName(displayName);
            makeDisplayNameUnique(copy, m_nodeList);
        }
        if (src->name() == node->name()) result = copy;
        if (deep)
            for (unsigned long i = 0; i < copy->inputCount(); ++i) relinkInputs(this, inputAt(copy, i));
    }
    progress.end();
    indexNodeNames();
    for (INode* copy : copies) notifyNodeAdded(copy);
    return result;
}

INode* Scene::cloneNode(hv::String name, bool deep, bool uniqueDisplayName)
{
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> nodesLock(m_nodesMutex);
    INode* node = findNode(name);
    return node ? cloneNode(node, deep, uniqueDisplayName) : nullptr;
}

hv::StringVector Scene::cloneNodes(hv::StringVector names, bool deep, bool uniqueDisplayName)
{
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> nodesLock(m_nodesMutex);
    hv::StringVector result;
    if (names.size() == 0) return result;
    const char* noun = names.size() == 1 ? "node" : "nodes";
    const auto count = static_cast<unsigned long long>(names.size());
    EditScope scope(this, hv::String::format("Clone %llu %s.", count, noun),
        hv::String::format("Remove %llu cloned %s.", count, noun));
    std::vector<INode*> copies;
    for (unsigned long i = 0; i < names.size(); ++i)
        if (INode* copy = cloneNode(names[i], deep, uniqueDisplayName)) copies.push_back(copy);
    const auto it = hv::Ref<INodeIterator>::adopt(hv::newCounted<NodeIterator>(copies, true, false));
    for (INode* n = it->first(); n; n = it->next()) result.push_back(n->name());
    return result;
}

void Scene::affixNodeNames(hv::String prefix, hv::String suffix, hv::StringVector keep)
{
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> nodesLock(m_nodesMutex);
    prefix = prefix.toSimpleCID("unnamed");
    suffix = suffix.toSimpleCID("unnamed");
    m_nodesByName.clear();
    for (INode* node : m_nodeList) {
        if (!keep.contains(node->name(), false)) setNodeName(node, prefix + node->name() + suffix);
        m_nodesByName.set(node->name(), node);
    }
    indexNodeNames();
}

} // namespace hv::didod_sdk::impl
