// The check of the files named by a scene's path nodes.
#include "didod_sdk/files/SceneFilesInternal.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::files {

bool resolveInputPaths(Scene scene, bool update) { return resolveInputPathsOf(scene, update, nullptr); }

namespace {

// A path node whose file is to be checked: it has a path and a non-empty "file".
bool namesAFile(Node node, UpgradeSkipSet* skip)
{
    if (skip && skip->find(node)) return false;
    if (node.asPath().isEmpty()) return false;
    return node.hasInput("file", AttrType::Null) && !node.input("file").asString(true, nullptr).isEmpty();
}

} // namespace

bool resolveInputPathsOf(Scene scene, bool update, UpgradeSkipSet* skip)
{
    if (scene.isNullHandle()) return false;
    NodeVector chosen;
    for (Node node : scene.nodes(hv::String("inputPath"), false))
        if (namesAFile(node, skip)) chosen.push_back(node);
    // A minimal scene checks only the files its state depends on; the walk is needed only when
    // there is a file to check, and it keeps the walk's order for the messages.
    Node global = scene.global(false);
    Node state = scene.state(false);
    const bool minimal = !global.isNullHandle() && global.hasInput("writeMinimalQsz", AttrType::Null)
        && global.input("writeMinimalQsz").asBool(false, nullptr);
    if (minimal && !state.isNullHandle() && !chosen.empty()) {
        chosen.clear();
        for (Node node : scene.stateDependencies(hv::StringVector {"inputPath"}, false))
            if (namesAFile(node, skip)) chosen.push_back(node);
    }

    hv::StringVector missing, messages;
    for (Node node : chosen) {
        const hv::String own = node.asPath();
        hv::String found = scene.resolveInputPath(node, update);
        if (found.isEmpty()) found = own;
        // A file that cannot be read counts as a missing one.
        const char* problem = nullptr;
        switch (hv::fs::examineEntry(found)) {
        case hv::fs::Entry::Regular:
            if (hv::Path::size(found) == 0) problem = "File is empty for %s: '%s'";
            break;
        case hv::fs::Entry::NotRegular:
            problem = hv::Path::isDir(found, true) ? "Path is a folder, not a file, for %s: '%s'"
                                                   : "Path is not a regular file for %s: '%s'";
            break;
        case hv::fs::Entry::Missing:
            problem = "Path not found for %s: '%s'";
            break;
        }
        if (!problem) continue;
        missing.push_back(found);
        messages.push_back(hv::String::format(problem, node.id().buf(), found.buf()));
    }
    for (const hv::String& m : messages) hv::logError("%s", m.buf());
    return missing.empty();
}

} // namespace hv::didod_sdk::files
