// The check of the files named by a scene's path nodes.
#include "didod_sdk/files/SceneFilesInternal.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::files {

bool resolveInputPaths(Scene scene, bool update) { return resolveInputPathsOf(scene, update, nullptr); }

bool resolveInputPathsOf(Scene scene, bool update, UpgradeSkipSet* skip)
{
    if (scene.isNullHandle()) return false;
    NodeVector chosen;
    Node global = scene.global(false);
    Node state = scene.state(false);
    const bool minimal = !global.isNullHandle() && global.hasInput("writeMinimalQsz", AttrType::Null)
        && global.input("writeMinimalQsz").asBool(false, nullptr);
    if (minimal && !state.isNullHandle())
        chosen = scene.stateDependencies(hv::StringVector {"inputPath"}, false);
    else
        chosen = scene.nodes(hv::String("inputPath"), false);

    hv::StringVector missing, messages;
    for (Node node : chosen) {
        if (skip && skip->find(node)) continue;
        const hv::String own = node.asPath();
        if (own.isEmpty()) continue;
        if (!node.hasInput("file", AttrType::Null) || node.input("file").asString(true, nullptr).isEmpty())
            continue;
        hv::String found = scene.resolveInputPath(node, update);
        if (!found.isEmpty() && hv::Path::isFile(found, true)) continue;
        if (found.isEmpty()) found = own;
        missing.push_back(found);
        messages.push_back(hv::String::format("Path not found for %s: '%s'", node.id().buf(), found.buf()));
    }
    for (const hv::String& m : messages) hv::logError("%s", m.buf());
    return missing.empty();
}

} // namespace hv::didod_sdk::files
