// Scene file kinds, scene text, definition text, libraries, node help, and the file steps
// whose readers and writers live in the loading subsystems.
#include <algorithm>

#include "didod_sdk/defs/NodeLoading.h"
#include "didod_sdk/edit/ColorSpaceRefresh.h"
#include "didod_sdk/files/SceneFileIO.h"
#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/interfaces/ILibInfo.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneFiles.h"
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

bool canResumeQsiFile(const hv::String& path, INode* pass, unsigned long sceneHash)
{
    return canResumeQsiFileReader(path, pass, sceneHash);
}

std::vector<hv::String> pbrTextureSetFiles(const hv::String& path)
{
    std::vector<hv::String> files;
    if (!resolvePbrTextureSet(path, files)) files.clear();
    return files;
}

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

bool Scene::parse(hv::String text)
{
    SceneWalkLock walk(this);
    ReadScope keepFileInfo(this);
    if (m_nodeList.empty()) {
        const bool saved = m_parsing;
        m_parsing = true;
        bool ok = false;
        try {
            ok = parseQsaText(this, text);
        } catch (...) {
            m_parsing = saved;
            throw;
        }
        m_parsing = saved;
        return ok;
    }
    return parseQsaText(this, text);
}

hv::String Scene::serialize(bool writeDefaults, SceneProgress* progress) const
{
    return writeQsaSceneText(this, writeDefaults, progress);
}

// Reading, writing and import by file kind live in the scene file layer.
bool Scene::read(hv::String path, bool merge, SceneProgress* progress)
{
    return !files::readScene(hv::didod_sdk::Scene(this), path, merge, progress).isNullHandle();
}

bool Scene::import(hv::String path, SceneProgress* progress, bool flag)
{
    return !files::importScene(hv::didod_sdk::Scene(this), path, progress, flag).isNullHandle();
}

bool Scene::write(hv::String path, SceneProgress* progress)
{
    return files::writeScene(hv::didod_sdk::Scene(this), path, progress);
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
    copy->m_nameSeqIndex = m_nameSeqIndex;
    copy->markDirty();
    for (const auto& entry : m_libraries) {
        entry.second->incRef();
        copy->m_libraries.push_back(entry);
    }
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
    INodeIterator* it = new NodeIterator(this, hv::StringVector(), true);
    TrustedGraphCopy mirrored; // the copy has this scene's checked graph
    for (INode* node = it->first(); node; node = it->next()) {
        INode* dup = instantiateNode(copy, node, node->name());
        copy->m_nodeList.push_back(dup);
        copy->m_nodesByName.set(dup->name(), dup);
    }
    it->decRef();
    copy->m_refCount.store(0);
    return copy;
}

bool Scene::resolveInputPaths(bool update)
{
    return files::resolveInputPaths(hv::didod_sdk::Scene(this), update);
}

hv::String Scene::applyOcioConfig() const
{
    std::lock_guard<std::mutex> lock(m_ocioMutex);
    return refreshColorSpaces(*this);
}

// ---- Definition text and libraries ---------------------------------------------------------

bool Scene::parseDefsText(const hv::String& text, ILibInfo* library)
{
    incRef();
    const bool saved = m_defining;
    m_defining = true;
    const bool ok = parseNodeLibraryText(this, text, library);
    m_defining = saved;
    decRef();
    return ok;
}

bool Scene::parseDefs(hv::String text) { return parseDefsText(text, nullptr); }

bool Scene::loadDefs(hv::String path) { return loadNodeDefs(this, path); }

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
    m_libraries.emplace_back(path, library); // the table keeps the creator's reference
    out = library;
    if (loadLibrary(library, text, path)) return true;
    const hv::String status = library->status();
    if (!status.isEmpty()) hv::logError("Nodelib load error: %s", status.buf());
    return false;
}

// ---- Node help -----------------------------------------------------------------------------

hv::String Scene::htmlHelp(hv::String) const
{
    const bool dev = hv::os::getEnv("DIDOD_DEV") == "1";
    Scene* self = const_cast<Scene*>(this);
    self->incRef();
    const hv::StringVector categories = defCategories();
    std::vector<std::pair<hv::String, std::vector<INode*>>> table;
    std::vector<INode*> abstractDefs, internalDefs;
    auto store = [&table](const hv::String& key, const std::vector<INode*>& list) {
        for (auto& entry : table)
            if (entry.first == key) {
                entry.second = list;
                return;
            }
        table.emplace_back(key, list);
    };
    std::vector<INodeIterator*> held; // keep the listed definitions alive while the page is built
    for (const hv::String& category : categories) {
        INodeIterator* it = defs(category);
        held.push_back(it);
        std::vector<INode*> list;
        for (INode* def = it->first(); def; def = it->next()) list.push_back(def);
        for (unsigned long i = list.size(); i-- > 0;)
            if (list[i]->isAbstract()) {
                abstractDefs.push_back(list[i]);
                list.erase(list.begin() + long(i));
            }
        for (unsigned long i = list.size(); i-- > 0;)
            if (list[i]->isInternal()) {
                internalDefs.push_back(list[i]);
                list.erase(list.begin() + long(i));
            }
        store(category, list);
    }
    store("abstract nodes", abstractDefs);
    if (dev) store("internal nodes", internalDefs);
    hv::String page = "<html><head>\n";
    page += nodeHelpCss();
    page += "</head><body>\n";
    page += nodeHelpHeader();
    page += nodeHelpJumpTo(categories, table);
    page += "<div id=help-pane>\n";
    for (const hv::String& category : categories)
        for (const auto& entry : table)
            if (entry.first == category)
                for (INode* def : entry.second) page += nodeHelpHtml(def, false);
    page += "</div>\n";
    page += nodeHelpFooter();
    page += "</body></html>\n";
    for (INodeIterator* it : held) it->decRef();
    self->decRef();
    return page;
}

// On success path is the help file, on failure the reason.
bool Scene::writeHtmlHelp(hv::String& path, hv::String)
{
    hv::String error;
    const hv::String written = writeNodeHelpFile(this, error);
    path = written.isEmpty() ? error : written;
    return !written.isEmpty();
}

bool Scene::showHtmlHelp(hv::String& path, hv::String)
{
    hv::String error;
    if (!showNodeHelpFile(this, error)) {
        path = error;
        return false;
    }
    path = hv::fs::didodNodeHelpPath(false);
    return true;
}

} // namespace hv::didod_sdk::impl
