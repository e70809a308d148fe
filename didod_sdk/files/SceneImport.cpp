// Import: a scene file or scene text read into a fragment scene and merged into the open
// scene as one undoable edit.
#include <mutex>

#include "didod_sdk/files/SceneFilesInternal.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneScopes.h"
#include "hv_core/fs/Path.h"

namespace hv::didod_sdk::files {

namespace {

// The scene whose definitions every fragment starts from; loaded once.
Scene& templateScene()
{
    static Scene scene;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        if (scene.defCount() == 0) scene.loadDefs(hv::String());
    });
    return scene;
}

// A new scene with the template's definitions.
Scene fragmentScene()
{
    Scene& tpl = templateScene();
    Scene copy = tpl.clone();
    if (!copy.isNullHandle()) return copy;
    Scene fresh;
    fresh.loadDefs(hv::String());
    return fresh;
}

} // namespace

Node importScene(Scene scene, hv::String source, SceneProgress* progress, bool uniqueNames)
{
    if (scene.isNullHandle()) return Node();
    impl::Scene* target = static_cast<impl::Scene*>(scene.impl());
    std::lock_guard<std::recursive_mutex> defsLock(target->defsMutex());
    std::lock_guard<std::recursive_mutex> nodesLock(target->nodesMutex());
    if (source.isEmpty()) return Node();
    const bool isFile = hv::Path::isFile(source, true);

    Scene fragment = fragmentScene();
    impl::EditScope edit(target, hv::String::format("Import %s.", isFile ? "file" : "fragment"),
        hv::String::format("Import %s.", isFile ? "file" : "fragment"));

    // Archives read into the fragment expand where the target's would.
    Node targetGlobal = scene.global(false);
    if (!targetGlobal.isNullHandle() && targetGlobal.hasInput("usdzTempDir", AttrType::Null)) {
        Node fragmentGlobal = fragment.global(true);
        if (fragmentGlobal.hasInput("usdzTempDir", AttrType::Null))
            fragmentGlobal.input("usdzTempDir").set(targetGlobal.input("usdzTempDir"));
    }

    Node readResult;
    if (isFile) {
        // The fragment is read at the source's location, and its paths are resolved there
        // before they move into the target.
        readResult = readScene(fragment, source, false, progress);
        resolveInputPaths(fragment, true);
        target->setFilesOpened(static_cast<impl::Scene*>(fragment.impl())->filesOpened(), true);
    } else if (!fragment.parse(source)) {
        return Node();
    }
    Node wanted = isFile ? readResult : fragment.world(false);

    NodeVector list = fragment.nodes(hv::String(), true);
    const unsigned long n = list.size();
    if (progress) progress->progress("Merging nodes", n <= 99 ? -1.0 : 0.0);
    // The nodes are copied one by one in their order, under names indexed once for all of them.
    std::vector<interfaces::INode*> sources;
    std::vector<unsigned long> places; // each source's place in the list
    for (unsigned long i = 0; i < n; ++i)
        if (!list[i].isTypeOf(hv::StringVector {"global", "state"})) {
            sources.push_back(list[i].impl());
            places.push_back(i);
        }
    const std::vector<interfaces::INode*> copies
        = target->cloneEach(sources, uniqueNames, [&](unsigned long k) {
              const unsigned long i = places[k];
              if (progress && n > 99 && i % (n / 100) == 0)
                  progress->progress("Merging nodes", static_cast<double>(i) / static_cast<double>(n));
          });
    Node result;
    for (unsigned long k = 0; k < sources.size(); ++k)
        if (!wanted.isNullHandle() && sources[k] == wanted.impl()) result = Node(copies[k]);
    if (isFile && !result.isNullHandle()) result.setDisplayName(hv::Path::file(source, false, true));
    return result;
}

} // namespace hv::didod_sdk::files
