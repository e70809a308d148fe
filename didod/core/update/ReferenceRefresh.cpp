// The reference tables of the render scene kept current with the SDK scene: where each reference
// node occurs, which referenced scenes are stale or must be read again, and the composed paths
// that reach through a reference node into its scene's geometry.
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/api/DefinitionsScene.h"
#include "didod_sdk/graph/Path.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"

namespace hv::didod {

namespace {

using hv::didod_sdk::Node;

// True when the file the referenced scene was read from is no longer the node's file, or changed
// (its modification time, to the nanosecond), or a file that read took in (the file itself and those
// it references, in turn: their stamps) changed since.
bool referencedFileChanged(const Node& reference, const Node& world)
{
    const hv::String recorded = world.hasInput(hv::String("_path"), hv::didod_sdk::AttrType::Null)
        ? world[hv::String("_path")].asString(false, nullptr)
        : hv::String();
    const uint64_t recordedTime = world.hasInput(hv::String("_mtime"), hv::didod_sdk::AttrType::Null)
        ? world[hv::String("_mtime")].asUInt(false, nullptr)
        : 0;
    const hv::Path current(reference.asPath(), true);
    if (recordedTime != static_cast<uint64_t>(current.stamp().modified)) return true;
    if (hv::Path::normalize(recorded) != current.normalized()) return true;
    return hv::didod_sdk::referencedReadsChanged(world);
}

} // namespace

bool Scene::refreshReferences(UpdateFlags& flags)
{
    bool allRead = true;
    allReferencePaths.clear();
    visibleReferencePaths.clear();
    const hv::didod_sdk::PathVector occurrences = sdkScene.paths(hv::String("reference"), false);
    for (unsigned long i = 0; i < occurrences.size(); ++i) {
        const hv::didod_sdk::Path p = occurrences[i];
        const Node n = p.leaf();
        allReferencePaths[n].push_back(p);
        if (p.visible()) visibleReferencePaths[n].push_back(p);
    }
    const hv::didod_sdk::NodeVector loaded = referenceScenes.keys();
    for (unsigned long i = 0; i < loaded.size(); ++i) {
        const Node n = loaded[i];
        if (allReferencePaths.contains(n)) continue;
        referenceScenes.erase(n);
        allReferencePaths.erase(n);
        visibleReferencePaths.erase(n);
        composedReferencePaths.erase(n);
    }
    const hv::didod_sdk::NodeVector present = allReferencePaths.keys();
    for (unsigned long i = 0; i < present.size(); ++i) {
        const Node n = present[i];
        bool needsPaths = visibleReferencePaths.contains(n);
        bool reloaded = false;
        bool load = true;
        if (const hv::didod_sdk::Scene* scene = referenceScenes.find(n)) {
            load = false;
            const Node world = scene->world(false);
            if (!world.isNullHandle()) {
                if (!world.isTypeOf("reference"))
                    hv::logError("Expected reference for %s, found %s %s.", n.name().buf(),
                        world.type().buf(), world.name().buf());
                else
                    load = referencedFileChanged(n, world);
            }
        }
        if (load) {
            prepareReferenceNodes(n, reloaded, needsPaths, flags);
            if (needsPaths) composeReferencePaths(n, n, reloaded);
            flags.instances = true;
        } else if (needsPaths) {
            composeReferencePaths(n, n, reloaded);
            flags.instances = true;
        } else if (n.dirty(true)) {
            flags.instances = true;
        }
        const hv::didod_sdk::Scene* scene = referenceScenes.find(n);
        const Node world = scene && !scene->isNullHandle() ? scene->world(false) : Node();
        if (!world.isNullHandle() && world.hasInput(hv::String("_unread"), hv::didod_sdk::AttrType::Null))
            allRead = false;
    }
    return allRead;
}

void Scene::appendComposedPaths(hv::didod_sdk::PathVector& paths)
{
    const hv::didod_sdk::NodeVector visible = visibleReferencePaths.keys();
    for (unsigned long i = 0; i < visible.size(); ++i) {
        const hv::didod_sdk::PathVector* composed = composedReferencePaths.find(visible[i]);
        if (!composed) continue;
        for (unsigned long k = 0; k < composed->size(); ++k) paths.push_back((*composed)[k]);
    }
}

void Scene::composeReferencePaths(const Node& reference, const Node& messageNode, const bool& reloaded)
{
    hv::didod_sdk::Scene& referenced = referenceScenes.findOrInsert(reference);
    const Node world = referenced.isNullHandle() ? Node() : referenced.world(false);
    if (!world.isTypeOf("reference")) {
        hv::logError("Expected reference for %s, found %s %s.", messageNode.name().buf(), world.type().buf(),
            world.name().buf());
        return;
    }
    const hv::didod_sdk::PathVector outer = visibleReferencePaths[reference];
    hv::didod_sdk::PathVector composed = composedReferencePaths[reference];
    composed.clear();
    world[hv::String("visibility")].set(reference[hv::String("visibility")]);
    const hv::didod_sdk::PathVector inner = referenced.paths(hv::String("geometry"), true);
    const bool relink = reloaded && !instanceTable.empty();
    hv::LogProgress progress(hv::String("Find visible paths"), inner.size(), 0, true);
    for (unsigned long o = 0; o < outer.size(); ++o) {
        progress.step(-1);
        const hv::didod_sdk::NodeVector head = outer[o].nodes();
        for (unsigned long q = 0; q < inner.size(); ++q) {
            const hv::didod_sdk::NodeVector tail = inner[q].nodes();
            const auto raw
                = hv::Ref<hv::didod_sdk::impl::Path>::adopt(hv::newCounted<hv::didod_sdk::impl::Path>());
            for (unsigned long k = 0; k < head.size(); ++k) raw->append(head[k].impl());
            for (unsigned long k = 0; k < tail.size(); ++k) raw->append(tail[k].impl());
            raw->updateText();
            const hv::didod_sdk::Path path(raw.get());
            composed.push_back(path);
            if (!relink) continue;
            if (Instance* const* known = instanceTable.find(path.hash()); known && *known)
                (*known)->setPath(path);
        }
    }
    progress.end();
}

} // namespace hv::didod
