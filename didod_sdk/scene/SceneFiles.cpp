// Scene file kinds, the scene's copy and its node libraries. The scene's calls that read and
// write scene text, definitions, help pages and files are defined by codec/, defs/ and files/.
#include <algorithm>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/interfaces/ILibInfo.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/attr/CycleCheck.h"
#include "didod_sdk/scene/SceneScopes.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"

namespace hv::didod_sdk::impl {

namespace {

const hv::StringVector& sceneFileKinds()
{
    static const hv::StringVector kinds {".qsa", ".qsx", ".qsz"};
    return kinds;
}
const hv::StringVector& usdFileKinds()
{
    static const hv::StringVector kinds {".usd", ".usda", ".usdc", ".usdz", ".abc"};
    return kinds;
}
const hv::StringVector& modelFileKinds()
{
    static const hv::StringVector kinds {".3ds", ".blend", ".dae", ".fbx", ".obj", ".stl"};
    return kinds;
}

bool hasKind(const hv::String& path, const hv::StringVector& kinds)
{
    const hv::String ext = hv::Path::ext(path, true);
    return !ext.isEmpty() && kinds.contains(ext, true);
}

} // namespace

bool isSceneFile(const hv::String& path) { return hasKind(path, sceneFileKinds()); }

bool isUsdFile(const hv::String& path) { return hasKind(path, usdFileKinds()); }

bool isModelFile(const hv::String& path) { return hasKind(path, modelFileKinds()); }

hv::StringVector Scene::supportedFileTypes() const
{
    hv::StringVector list;
    for (const hv::StringVector* kinds : {&sceneFileKinds(), &usdFileKinds(), &modelFileKinds()})
        for (const hv::String& ext : *kinds) list.push_back(ext);
    return list;
}

bool Scene::canRead(hv::String path) const
{
    if (isSceneFile(path) || isUsdFile(path) || isModelFile(path)) return hv::Path::isFile(path, true);
    return false;
}

interfaces::IScene* Scene::clone() const
{
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> nodesLock(m_nodesMutex);
    // The temporary reference keeps the copy alive while handles to it come and go.
    auto* copy = new Scene();
    copy->incRef();
    copy->m_fileTime = m_fileTime;
    copy->m_fileVersion = m_fileVersion;
    copy->m_fileComments = m_fileComments.dup();
    copy->m_location = m_location;
    copy->m_filesOpened = m_filesOpened;
    copy->m_nameSeqIndex = m_nameSeqIndex;
    copy->markDirty();
    copy->m_libraries = m_libraries;
    for (INode* def : m_defList) {
        INode* dup = instantiateNode(copy, def, def->name());
        copy->m_defList.push_back(dup);
        copy->m_defsByType[dup->type()] = dup;
        copy->m_defsByFoldedType[dup->type().toLower(true)] = dup;
    }
    std::vector<std::vector<INode*>> kept;
    for (const auto& entry : m_removedNodes) kept.push_back(entry.second);
    for (const auto& list : kept)
        for (INode* node : list) {
            INode* dup = instantiateNode(copy, node, node->name());
            copy->m_removedNodes[dup->name()].push_back(dup);
        }
    {
        const auto it = hv::Ref<INodeIterator>::adopt(
            hv::newCounted<NodeIterator>(nodeListSnapshot(), hv::StringVector(), true));
        TrustedGraphCopy mirrored; // the copy has this scene's checked graph
        for (INode* node = it->first(); node; node = it->next()) {
            INode* dup = instantiateNode(copy, node, node->name());
            copy->m_nodeList.push_back(dup);
            copy->m_nodesByName.set(dup->name(), dup);
        }
    }
    // The copy holds the same names and values: a kept hash is right for it too.
    const unsigned long keptHash = m_cachedHash.load();
    if (keptHash != kInvalidHash) {
        copy->m_cachedHashKey = m_cachedHashKey;
        copy->m_cachedHash.store(keptHash);
    }
    copy->handOverUnowned();
    return copy;
}

// ---- Definition text and libraries ---------------------------------------------------------

bool Scene::loadLibInfo(const hv::String& text, const hv::String& path, ILibInfo*& out)
{
    out = nullptr;
    if (path.isEmpty()) {
        hv::logError("Cannot to generate LibInfo for an empty path.");
        return false;
    }
    if (ILibInfo* known = libraryAt(path)) {
        out = known;
        return true;
    }
    ILibInfo* library = newLibrary();
    m_libraries.emplace_back(path, hv::Ref<ILibInfo>::adopt(library)); // the creator's reference
    noteChange();
    out = library;
    if (loadLibrary(library, text, path)) return true;
    const hv::String status = library->status();
    if (!status.isEmpty()) hv::logError("Nodelib load error: %s", status.buf());
    return false;
}

} // namespace hv::didod_sdk::impl
