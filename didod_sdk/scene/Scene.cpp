#include "didod_sdk/scene/Scene.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/InputPath.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/interfaces/ILibInfo.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "hv_core/log/Log.h"

namespace {

std::atomic<unsigned long> sceneIdCounter {~0ul};
std::atomic<int32_t> sceneInstances {0};

} // namespace

extern "C" hv::didod_sdk::interfaces::IScene* impl_createScene() { return new hv::didod_sdk::impl::Scene(); }

extern "C" long impl_sceneInstanceCount() { return sceneInstances.load(); }

namespace hv::didod_sdk::impl {

// ---- Markers and kinds ---------------------------------------------------------------------

const hv::String& undoAddMarker()
{
    static const hv::String s("$undo_add$");
    return s;
}
const hv::String& redoAddMarker()
{
    static const hv::String s("$redo_add$");
    return s;
}
const hv::String& undoRemoveMarker()
{
    static const hv::String s("$undo_remove$");
    return s;
}
const hv::String& redoRemoveMarker()
{
    static const hv::String s("$redo_remove$");
    return s;
}

hv::String stripUndoMarkers(const hv::String& name)
{
    return name.removeFirst(undoAddMarker())
        .removeFirst(redoAddMarker())
        .removeFirst(undoRemoveMarker())
        .removeFirst(redoRemoveMarker());
}

bool devModeEnabled()
{
    static const bool on = [] {
        const char* v = std::getenv("DIDOD_DEV");
        return v && std::string_view(v) == "1";
    }();
    return on;
}

// ---- Lifecycle -----------------------------------------------------------------------------

Scene::Scene() : m_undo(this)
{
    m_id = sceneIdCounter.fetch_add(1) + 1;
    sceneInstances.fetch_add(1);
}

Scene::~Scene()
{
    {
        std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
        std::lock_guard<std::recursive_mutex> nodesLock(m_nodesMutex);
        m_eventsDisabled.store(1);
        m_observers.eraseAll();
        // The undo actions hold references on nodes; drop them while the scene still knows
        // its nodes, so nothing they release reaches back into a half-destroyed scene.
        m_undo.clearUndoList();
        m_undo.clearRedoList();
        forEachStoredNode([](INode* node) { setNodeScene(node, nullptr); });
        for (INode* node : m_nodeList) setNodeScene(node, nullptr);
        for (INode* def : m_defList) setNodeScene(def, nullptr);
        forEachStoredNode([](INode* node) { node->decRef(); });
        m_removedNodes.clear();
        for (INode* node : m_nodeList) node->decRef();
        for (INode* def : m_defList) def->decRef();
        for (INode* def : m_droppedDefs) {
            setNodeScene(def, nullptr);
            def->decRef();
        }
        m_droppedDefs.clear();
        m_nodeList.clear();
        m_defList.clear();
        m_nodesByName.clear();
        m_defsByType.clear();
        m_defsByFoldedType.clear();
        sceneInstances.fetch_sub(1);
    }
    m_libraries.clear();
}

void Scene::clearFileComments()
{
    m_fileComments = hv::StringVector();
    noteChange();
}

void Scene::addFileComment(const hv::String& line)
{
    m_fileComments.push_back(line);
    noteChange();
}

// ---- Libraries -----------------------------------------------------------------------------

ILibInfo* Scene::libraryAt(const hv::String& key) const
{
    for (const auto& entry : m_libraries)
        if (entry.first == key) return entry.second.get();
    return nullptr;
}

void Scene::addLibrary(const hv::String& path, ILibInfo* library)
{
    if (path.isEmpty() || !library) return;
    hv::Ref<ILibInfo> held = hv::Ref<ILibInfo>::retain(library);
    noteChange();
    for (auto& entry : m_libraries)
        if (entry.first == path) {
            entry.second = std::move(held);
            return;
        }
    m_libraries.emplace_back(path, std::move(held));
}

std::vector<ILibInfo*> Scene::orderedLibraries() const
{
    ILibInfo* core = nullptr;
    std::vector<ILibInfo*> list;
    for (const auto& entry : m_libraries) {
        if (!entry.second) continue;
        if (entry.first == "didod_nodes.qnd")
            core = entry.second.get();
        else
            list.push_back(entry.second.get());
    }
    auto fileName = [](const hv::String& path) {
        const int slash = path.rfind('/');
        return slash < 0 ? path : path.substring(static_cast<unsigned long>(slash) + 1);
    };
    std::stable_sort(list.begin(), list.end(), [&](ILibInfo* a, ILibInfo* b) {
        return fileName(a->libPath()).compareNoCase(fileName(b->libPath())) < 0;
    });
    if (core) list.insert(list.begin(), core);
    return list;
}

hv::StringVector Scene::libIDs() const
{
    hv::StringVector ids;
    for (ILibInfo* lib : orderedLibraries()) ids.push_back(lib->id());
    return ids;
}

hv::StringVector Scene::libPaths() const
{
    hv::StringVector paths;
    for (ILibInfo* lib : orderedLibraries()) paths.push_back(lib->libPath());
    return paths;
}

ILibInfo* Scene::libInfo(hv::String idOrPath) const
{
    for (const auto& entry : m_libraries) {
        if (!entry.second) continue;
        if (entry.second->id() == idOrPath || entry.second->libPath() == idOrPath) return entry.second.get();
    }
    return nullptr;
}

// ---- Definitions ---------------------------------------------------------------------------

unsigned long Scene::defCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    return m_defList.size();
}

hv::StringVector Scene::defCategories() const
{
    hv::StringVector list;
    for (const char* name : {"environment", "camera", "light", "geometry", "material", "texture", "maths",
             "path", "pass", "misc."})
        list.push_back(name);
    return list;
}

INodeIterator* Scene::defs(hv::String category) const
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    return hv::newCounted<NodeIterator>(defListSnapshot(), category, category.isEmpty());
}

INodeIterator* Scene::defs(ILibInfo* library) const
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    std::vector<INode*> kept;
    if (library)
        for (INode* def : m_defList)
            if (def->libInfo() == library) kept.push_back(def);
    std::sort(
        kept.begin(), kept.end(), [](INode* a, INode* b) { return a->type().compareNoCase(b->type()) < 0; });
    return hv::newCounted<NodeIterator>(kept, false, false);
}

unsigned long Scene::clearDefs()
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    const unsigned long n = m_defList.size();
    // The definitions leave the registry but stay alive until the scene goes.
    m_droppedDefs.insert(m_droppedDefs.end(), m_defList.begin(), m_defList.end());
    m_defList.clear();
    m_defList.shrink_to_fit();
    m_defsByType.clear();
    m_defsByFoldedType.clear();
    noteChange();
    return n;
}

INode* Scene::findDef(hv::String type) const
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    auto it = m_defsByType.find(type);
    return it == m_defsByType.end() ? nullptr : it->second;
}

INode* Scene::findDef(unsigned long index) const
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    return index < m_defList.size() ? m_defList[index] : nullptr;
}

INode* Scene::defineNode(hv::String type)
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    if (!type.isSimpleCID()) {
        hv::logError("Cannot define node with illegal (not valid C identifier) type name: '%s'.", type.buf());
        return nullptr;
    }
    const hv::String folded = type.toLower(true);
    if (m_defsByFoldedType.count(folded)) {
        hv::logError("Cannot redefine existing node type '%s'.", type.buf());
        return nullptr;
    }
    INode* def = newDefinitionNode(this, type);
    if (!def) return nullptr;
    m_defList.push_back(def);
    m_defsByType[type] = def;
    m_defsByFoldedType[folded] = def;
    noteChange();
    return def;
}

// ---- Naming --------------------------------------------------------------------------------

namespace {

bool isQuietKind(const hv::String& type)
{
    return type == "impactInfo" || type == "defaultUVs" || type == "namedUV";
}

} // namespace

hv::String Scene::newNode(hv::String& name, const hv::String& type, bool* illegal)
{
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    if (name.isEmpty()) name = type;
    if (m_reading) {
        m_namesStale = true;
        return name;
    }
    if (!name.isSimpleCID()) {
        const hv::String requested = name;
        name = name.toSimpleCID("unnamed");
        if (illegal) *illegal = true;
        hv::logWarning(
            "Cannot create node with illegal name '%s', using '%s' instead.", requested.buf(), name.buf());
    }
    const hv::String requested = name;
    unsigned long number = ~0ul;
    auto& [base, seq] = seqEntry(name, number);
    if (seq.holds(number)) {
        // "No number" (all ones) is followed by 0.
        number = seq.firstFree(number + 1);
        name = number != ~0ul ? base + hv::String(number) : base;
    }
    seq.set(number);
    if (devModeEnabled() && name != requested && !isQuietKind(type))
        hv::logWarning("Scene %llu: create '%s' (auto-named from '%s').",
            static_cast<unsigned long long>(m_id), name.buf(), requested.buf());
    if (m_merging && name != requested) m_mergeRenames[requested] = name;
    return name;
}

std::pair<const hv::String, NameSeqMap>& Scene::seqEntry(const hv::String& name, unsigned long& number)
{
    unsigned long baseLength = name.len();
    while (baseLength > 0 && hv::String::isDigit(name.buf()[baseLength - 1])) --baseLength;
    const unsigned long digits = name.len() - baseLength;
    number = ~0ul;
    // Up to 18 digits the number fits; longer ones are read (and warned about) as splitSeq does.
    if (digits > 18) {
        hv::String base;
        name.splitSeq(base, number);
    } else if (digits > 0) {
        number = 0;
        for (unsigned long i = baseLength; i < name.len(); ++i)
            number = number * 10 + static_cast<unsigned long>(name.buf()[i] - '0');
    }
    auto it = m_nameSeqIndex.find(NameText {name.buf(), baseLength});
    if (it == m_nameSeqIndex.end())
        it = m_nameSeqIndex.emplace(digits ? name.left(baseLength) : name, NameSeqMap()).first;
    return *it;
}

void Scene::indexNodeName(const hv::String& name)
{
    unsigned long number = ~0ul;
    seqEntry(name, number).second.set(number);
}

void Scene::unindexNodeName(const hv::String& name)
{
    unsigned long number = ~0ul;
    seqEntry(name, number).second.erase(number);
    m_namesStale = true;
}

void Scene::indexNodeNames()
{
    for (INode* node : m_nodeList) indexNodeName(node->name());
    m_namesStale = false;
}

void Scene::ensureNamesIndexed()
{
    if (m_namesStale) indexNodeNames();
}

void Scene::clearMergeRenames() { m_mergeRenames.clear(); }

bool Scene::renameNode(INode* node, const hv::String& requested)
{
    SceneWalkLock lock(this);
    if (!node || std::find(m_nodeList.begin(), m_nodeList.end(), node) == m_nodeList.end()) return false;
    const hv::String previous = node->name();
    if (requested == previous) return true;
    unindexNodeName(previous);
    hv::String name = requested;
    bool illegal = false;
    newNode(name, node->type(), &illegal);
    if (!setNodeName(node, name)) {
        unindexNodeName(name);
        indexNodeName(previous);
        return false;
    }
    m_nodesByName.erase(previous, node);
    m_nodesByName.set(name, node);
    notifyNodeRenamed(node, previous);
    return true;
}

void Scene::adoptNode(INode* node)
{
    SceneWalkLock lock(this);
    m_nodeList.push_back(node);
    m_nodesByName.set(node->name(), node);
    m_namesStale = true;
    noteChange();
}

// ---- Lookup --------------------------------------------------------------------------------

hv::String Scene::mapNodeName(const hv::String& name) const
{
    if (m_merging) {
        auto it = m_mergeRenames.find(name);
        if (it != m_mergeRenames.end()) return it->second;
    }
    return name;
}

INode* Scene::findNode(hv::String name) const
{
    if (name.isEmpty()) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    INode* node = m_merging ? m_nodesByName.find(mapNodeName(name)) : m_nodesByName.find(name);
    if (m_readRollback && node) m_readRollback->touch(node);
    return node;
}

unsigned long Scene::nodeNamesStamp(bool unbindingsOnly) const
{
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    if (m_merging || m_readRollback) return 0;
    return unbindingsOnly ? m_nodesByName.unbindStamp() : m_nodesByName.stamp();
}

void Scene::recordForRead(INode* node) const
{
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    if (m_readRollback && node) m_readRollback->touch(node);
}

INodeIterator* Scene::findNodes(hv::StringVector names, bool ordered, bool withDependencies) const
{
    std::vector<INode*> found;
    for (unsigned long i = 0; i < names.size(); ++i)
        if (INode* node = findNode(names[i])) found.push_back(node);
    return hv::newCounted<NodeIterator>(found, ordered, withDependencies);
}

hv::StringVector Scene::nodeTypes() const
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    hv::StringVector types;
    for (INode* def : m_defList) types.push_back(def->type());
    return types;
}

hv::StringVector Scene::nodeNames(hv::String type) const
{
    hv::StringVector types;
    if (!type.isEmpty()) types.push_back(type);
    return nodeNames(types);
}

hv::StringVector Scene::nodeNames(hv::StringVector types) const
{
    hv::StringVector names;
    SceneWalkLock walk(this);
    for (INode* node : m_nodeList)
        if (types.size() == 0 || node->isTypeOf(types)) names.push_back(node->name());
    return names;
}

INodeIterator* Scene::nodes(hv::String type, bool ordered) const
{
    hv::StringVector types;
    if (!type.isEmpty()) types.push_back(type);
    return nodes(types, ordered);
}

INodeIterator* Scene::nodes(hv::StringVector types, bool ordered) const
{
    // The iterator holds its nodes before another thread may remove them.
    SceneWalkLock walk(this);
    return hv::newCounted<NodeIterator>(m_nodeList, types, ordered);
}

INodeIterator* Scene::nodes(ILibInfo* library) const
{
    SceneWalkLock walk(this);
    std::vector<INode*> kept;
    if (library)
        for (INode* node : m_nodeList)
            if (node->libInfo() == library) kept.push_back(node);
    std::sort(kept.begin(), kept.end(),
        [](INode* a, INode* b) { return a->displayName().compareNoCase(b->displayName()) < 0; });
    return hv::newCounted<NodeIterator>(kept, false, false);
}

IInput* Scene::parseInputPath(hv::String path)
{
    const hv::ds::Vector<InputPathPart> parts = splitInputPath(path);
    if (parts.size == 0) return nullptr;
    // Refuse element indices the resolution cannot honour: only "*" (-2), a bad text (-3) and
    // indices up to a sane bound are taken, so a path never appends elements without limit.
    constexpr long kMaxElementIndex = 1l << 20;
    for (unsigned long i = 0; i < parts.size; ++i) {
        const InputPathPart& part = parts.data[i];
        if (part.name.isEmpty()) return nullptr;
        if (part.name[0] == '[' || part.name[0] == ']') {
            if (i == 0 || part.index == InputPathPart::NoIndex || part.index < InputPathPart::InvalidIndex
                || part.index > kMaxElementIndex)
                return nullptr;
        }
    }
    INode* node = findNode(parts.data[0].name);
    if (!node) return nullptr;
    return resolveNodeInputPath(node, parts);
}

} // namespace hv::didod_sdk::impl
