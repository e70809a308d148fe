// Creating and cloning nodes; edit/ converts them.
#include <algorithm>
#include <memory>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/attr/CycleCheck.h"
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

} // namespace

// The display names the copies are numbered past, by type and base: the number after the highest
// one shown (0 for the bare base). A type's table is made from the scene's node list when a copy
// of that type is first numbered, and kept up to date with the copies after it, so that numbering
// the copies of a list does not walk the whole scene for each.
class Scene::DisplayNames {
public:
    explicit DisplayNames(const std::vector<INode*>& nodes) : m_nodes(nodes) { }
    void add(INode* node)
    {
        const auto it = m_byType.find(node->type());
        if (it != m_byType.end()) note(it->second, node);
    }
    // The copy's display name numbered past every other node of its type showing the same base.
    void makeUnique(INode* copy)
    {
        auto [it, fresh] = m_byType.try_emplace(copy->type());
        if (fresh)
            for (INode* other : m_nodes)
                if (other != copy && other->type() == copy->type()) note(it->second, other);
        hv::String base;
        unsigned long number = ~0ul;
        copy->displayName().splitSeq(base, number);
        const auto shown = it->second.find(base);
        if (shown == it->second.end()) return;
        const long own = number == ~0ul ? 0 : static_cast<long>(number);
        copy->setDisplayName(base + hv::String(static_cast<unsigned long>(std::max(own, shown->second))));
    }

private:
    static void note(NameTable<long>& next, INode* node)
    {
        hv::String base;
        unsigned long number = ~0ul;
        node->displayName().splitSeq(base, number);
        const long after = number == ~0ul ? 0 : static_cast<long>(number) + 1;
        auto [it, fresh] = next.try_emplace(base, after);
        if (!fresh && after > it->second) it->second = after;
    }
    const std::vector<INode*>& m_nodes; // the scene's node list, the copies joining it
    NameTable<NameTable<long>> m_byType;
};

INode* Scene::cloneNode(INode* node, bool deep, bool uniqueDisplayName)
{
    Scene* source = node ? static_cast<Scene*>(node->scene(false)) : nullptr;
    ScenePairLock lock(this, source);
    if (!node) return nullptr;
    ensureNamesIndexed();
    if (!uniqueDisplayName) return cloneWith(node, deep, false, nullptr);
    DisplayNames shown(m_nodeList);
    return cloneWith(node, deep, true, &shown);
}

std::vector<INode*> Scene::cloneEach(const std::vector<INode*>& nodes, bool uniqueDisplayName,
    const std::function<void(unsigned long)>& before)
{
    std::vector<INode*> copies;
    if (nodes.empty()) return copies;
    ScenePairLock lock(this, nodes.front() ? static_cast<Scene*>(nodes.front()->scene(false)) : nullptr);
    ensureNamesIndexed();
    std::unique_ptr<DisplayNames> shown
        = uniqueDisplayName ? std::make_unique<DisplayNames>(m_nodeList) : nullptr;
    for (unsigned long i = 0; i < nodes.size(); ++i) {
        if (before) before(i);
        INode* node = nodes[i];
        // Every node of the list comes from the first one's scene, whose locks are held.
        const bool sameSource = node && node->scene(false) == nodes.front()->scene(false);
        copies.push_back(sameSource ? cloneWith(node, false, uniqueDisplayName, shown.get()) : nullptr);
    }
    return copies;
}

INode* Scene::cloneWith(INode* node, bool deep, bool uniqueDisplayName, DisplayNames* shown)
{
    Scene* source = static_cast<Scene*>(node->scene(false));
    std::vector<INode*> list;
    if (source && !deep) {
        // The node its name finds, alone: no walk over what it depends on.
        if (INode* found = source->findNode(node->name())) list.push_back(found);
    } else if (source) {
        hv::StringVector names;
        names.push_back(node->name());
        const auto it = hv::Ref<INodeIterator>::adopt(source->findNodes(names, true, deep));
        for (INode* n = it->first(); n; n = it->next()) list.push_back(n);
    }
    if (list.empty()) list.push_back(node);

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
    CopyMap copyOf;
    INode* result = nullptr;
    for (INode* src : list) {
        progress.step();
        const bool rule = uniqueDisplayName && !(src->isTypeOf(hv::String("path")) && hasBlankNameInput(src));
        hv::String displayName = src->displayName();
        const CloneName& entry = cloneNames[src->name()];
        INode* copy = nullptr;
        {
            // The copy is new and nothing reads it yet, so no link it takes can close a cycle:
            // the check, a walk over all that the linked node depends on, is left out.
            TrustedGraphCopy fresh;
            copy = instantiateNode(this, src, entry.name);
        }
        if (!copy) continue;
        copies.push_back(copy);
        copyOf[src] = copy;
        m_nodeList.push_back(copy);
        m_nodesByName.set(copy->name(), copy);
        if (entry.illegal && !src->name().isEmpty() && displayName.isEmpty()) displayName = src->name();
        if (rule) {
            if (!displayName.isEmpty() && displayName != copy->name()) copy->setDisplayName(displayName);
            shown->makeUnique(copy);
        }
        if (shown) shown->add(copy);
        if (src->name() == node->name()) result = copy;
    }
    progress.end();
    // Each link is mapped once, from the original it reaches to that node's copy: the copies'
    // names (numbered past the target's) may be names other copied nodes had.
    if (deep)
        for (INode* src : list)
            if (const auto it = copyOf.find(src); it != copyOf.end()) relinkCopy(copyOf, src, it->second);
    ensureNamesIndexed();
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
