// Watching the files of the scene's "inputPath" nodes: the watch list, the poll that reports
// changes and the apply step's take of one file's reports.
#include <vector>

#include "didod/core/control/EngineImpl.h"

namespace hv::didod_sdk::impl {

namespace {

bool sameFile(const hv::Path& a, const hv::Path& b)
{
    return a.normalized().compareNoCase(b.normalized()) == 0;
}

} // namespace

void Engine::watchInputPaths(hv::didod_sdk::NodeVector nodes)
{
    std::lock_guard<std::recursive_mutex> lock(fileMutex);
    for (unsigned long i = 0; i < nodes.size(); ++i) {
        const hv::didod_sdk::Node node = nodes[i];
        if (node.isTypeOf(hv::String("inputPath")) && !watchedNodes.contains(node))
            watchedNodes.push_back(node);
    }
    refreshWatchedFiles();
}

void Engine::refreshWatchedFiles()
{
    std::lock_guard<std::recursive_mutex> lock(fileMutex);
    if (interactiveModeEnabled()) pollWatchedFiles(true);
    watchedFiles = hv::ds::Vector<hv::Path>();
    for (unsigned long i = 0; i < watchedNodes.size(); ++i)
        watchedFiles.push_back(hv::Path(watchedNodes[i].asPath(), true));
}

void Engine::reportChangedFile(const hv::Path& fresh)
{
    for (unsigned long i = 0; i < changedFiles.size; ++i)
        if (sameFile(changedFiles.data[i], fresh)) return;
    changedFiles.push_back(fresh);
}

void Engine::pollWatchedFiles(bool force)
{
    if (!force
        && (!running.load() || paused.load() || fileWatcherFlag.load() <= 0 || !interactiveModeEnabled()))
        return;
    std::lock_guard<std::recursive_mutex> lock(fileMutex);
    std::vector<hv::Path> appeared, vanished, modified;
    for (unsigned long i = 0; i < watchedFiles.size; ++i) {
        const hv::Path& entry = watchedFiles.data[i];
        const hv::Path fresh(entry.input(), true);
        if (fresh.isFile() != entry.isFile())
            (fresh.isFile() ? appeared : vanished).push_back(fresh);
        else if (fresh.stamp() != entry.stamp())
            modified.push_back(fresh);
    }
    // A vanished file keeps its old watched state, so its return with a new time is a change.
    for (const hv::Path& p : vanished) reportChangedFile(p);
    auto take = [&](const hv::Path& p) {
        for (unsigned long i = 0; i < watchedFiles.size; ++i)
            if (sameFile(watchedFiles.data[i], p)) watchedFiles.data[i] = p;
        reportChangedFile(p);
    };
    for (const hv::Path& p : appeared) take(p);
    for (const hv::Path& p : modified) take(p);
    // An appeared file is a change to take like a modified one (the node must be reloaded).
    if (!appeared.empty() || !modified.empty()) {
        fileChangeCount.fetch_add(1);
        wakeTimers();
    }
}

bool Engine::takeFileChange(hv::String path)
{
    if (!running.load() || paused.load() || fileWatcherFlag.load() <= 0 || !interactiveModeEnabled())
        return false;
    std::lock_guard<std::recursive_mutex> lock(fileMutex);
    const hv::Path fresh(path, true);
    bool removed = false;
    for (unsigned long i = changedFiles.size; i-- > 0;) {
        if (sameFile(changedFiles.data[i], fresh)) {
            changedFiles.removeAt(i);
            removed = true;
        }
    }
    return removed && fresh.isFile();
}

} // namespace hv::didod_sdk::impl
