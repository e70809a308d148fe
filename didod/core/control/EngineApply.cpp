// The apply step of an interactive render (stop, merge every recorded edit and changed file into
// the core scene, update the render scene once, start again) and the re-render of one pass.
#include <vector>

#include "didod/core/control/Didod.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"

namespace hv::didod_sdk::impl {

void Engine::applyChanges()
{
    if (eventGroupDepth.load() != 0 || closing.load()) return;
    const bool interactive = interactiveModeEnabled();
    const bool watch = interactive && fileChangeCount.load() > 0 && running.load() && !paused.load()
        && fileWatcherFlag.load() > 0 && interactiveModeEnabled();

    std::vector<ChangeRecord> records;
    DependencyLists deps;
    deps.kept = &deformedMeshes;
    bool restart = false, requested = false;
    int64_t taken = 0;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        if (changes.empty() && !restartPending.load() && !watch) return;
        // Raised before the records leave the list, so no reader under pendingMutex sees the
        // edits neither pending nor being applied.
        applying.store(true);
        taken = pendingEdits.load() - editsInApply;
        editsInApply += taken;
        records = changes;
        deps.scatter = pathIndex.scatterDependencies.dup();
        deps.surface = pathIndex.surfaceDependencies.dup();
        requested = restartPending.load();
        restart = requested || applyState.load();
        restartPending.store(false);
        changes.clear();
        changes.shrink_to_fit();
    }
    hv::didod::UpdateFlags flags;

    waitForRefreshEnd();

    std::lock_guard<std::recursive_mutex> engineLock(engineMutex);
    if (!running.load() || paused.load() || closing.load()) {
        // A stop or pause came first: nothing restarts; the records wait for the next run (a
        // start drops them with the rest of the pending changes).
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            changes.insert(changes.begin(), records.begin(), records.end());
            if (requested) restartPending.store(true);
            editsInApply -= taken;
        }
        applying.store(false);
        wakeTimers();
        return;
    }
    didod->stop(true, true);
    bool success = false;
    {
        std::lock_guard<std::mutex> updateLock(updateMutex);
        if (watch) {
            std::vector<hv::didod_sdk::Node> nodes;
            {
                std::lock_guard<std::recursive_mutex> lock(fileMutex);
                for (unsigned long i = 0; i < watchedNodes.size(); ++i) nodes.push_back(watchedNodes[i]);
            }
            for (hv::didod_sdk::Node& node : nodes) {
                const hv::String path = node.asPath();
                if (!takeFileChange(path)) continue;
                node.setDirty(true);
                if (node.isTypeOf("reference")) {
                    flags.instances = true;
                    flags.references = true;
                }
                hv::logInfo("File changed: %s", path.c_str());
            }
            fileChangeCount.store(0);
        }
        hv::didod::Scene* rs = renderScene();
        const hv::didod_sdk::Scene core = rs->sdkScene;
        const hv::didod_sdk::Path camPath = core.cameraPath();
        const hv::didod_sdk::Node camera = core.camera();
        const hv::didod_sdk::NodeVector camDeps
            = camera.isNullHandle() ? hv::didod_sdk::NodeVector() : camera.dependencies(false, false);
        {
            hv::LogProgress progress(hv::String("Merge changes"), records.size(), 100, true);
            for (const ChangeRecord& r : records) {
                progress.step(-1);
                mergeChange(r, deps, core, camDeps, camPath, flags);
            }
            progress.end();
        }
        if (flags.passes) prunePostedImages(core);
        const bool ok = rs->updateFromSdk(flags, restart);
        const bool started = didod->start(flags, 0);
        success = started && ok;
        clearDirtyFlags();
        for (const ChangeRecord& r : records) {
            if (r.node.isTypeOf("inputPath") && !r.input.isNullHandle()
                && (r.input.name() == "dir" || r.input.name() == "file" || r.input.name() == "ext")) {
                refreshWatchedFiles();
                break;
            }
        }
    }
    applyState.store(!success);
    // Edits recorded meanwhile stay pending for the next pass.
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pendingEdits.fetch_sub(taken);
        editsInApply -= taken;
    }
    applying.store(false);
    wakeTimers();
}

bool Engine::reRender(hv::String pass)
{
    const RefreshHold hold(*this);
    std::lock_guard<std::recursive_mutex> engineLock(engineMutex);
    if (!running.load()) {
        hv::logError("Cannot re-render: engine is not enabled.");
        return false;
    }
    {
        std::lock_guard<std::mutex> updateLock(updateMutex);
        const hv::didod_sdk::Node userPass = scene.findNode(pass);
        if (userPass.isNullHandle()) {
            hv::logError("Cannot re-render: pass '%s' not found.", pass.c_str());
            return false;
        }
        const hv::didod_sdk::Scene core = renderScene()->sdkScene;
        const hv::didod_sdk::Node corePass = core.findNode(pass);
        if (corePass.isNullHandle()) {
            hv::logError("Cannot re-render: (internal) pass '%s' not found.", pass.c_str());
            return false;
        }
        copyNodeInputs(core, userPass, corePass, false);
    }
    const uint64_t sceneHash = interactiveModeEnabled() ? 0 : scene.hash(hv::StringVector());
    const bool ok = didod->findOrCreatePassSolver(pass, sceneHash);
    if (!ok) hv::logError("Failed to re-render pass '%s'.", pass.c_str());
    return ok;
}

} // namespace hv::didod_sdk::impl
