// Loading a scene into the engine, starting a render, and the stop shared by them and the
// facade.
#include <atomic>
#include <vector>

#include "didod/core/control/Didod.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/control/RenderFiles.h"
#include "didod/core/pool/ThreadStart.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod/core/texture/ImageLoad.h"
#include "didod_sdk/api/QsiSources.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "didod_sdk/interfaces/IScene.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"
#include "hv_core/os/Memory.h"

namespace hv::didod_sdk::impl {

namespace {

const char* const kSharedSceneType = "__cli__shared__scene__";

// Sets the dirty flag of every node of the scene, or clears it on every node but the geometry.
// Nodes of one type come in runs, so the type test is made once per run of a type.
void setDirtyFlags(const hv::didod_sdk::Scene& scene, bool dirty)
{
    if (scene.isNullHandle()) return;
    const auto nodes = hv::Ref<interfaces::INodeIterator>::adopt(scene.impl()->nodes(hv::String(), false));
    if (!nodes.get()) return;
    const hv::String geometry("geometry");
    hv::String runType;
    bool runIsGeometry = false;
    for (interfaces::INode* node = nodes->first(); node; node = nodes->next()) {
        if (dirty) {
            node->setDirty(true);
            continue;
        }
        const hv::String type = node->type();
        if (runType.isEmpty() || !(type == runType)) {
            runType = type;
            runIsGeometry = node->isTypeOf(geometry);
        }
        if (!runIsGeometry) node->setDirty(false);
    }
}

} // namespace

void Engine::stopStep()
{
    storeFlag(running, false);
    {
        std::lock_guard<std::recursive_mutex> lock(engineMutex);
        didod->stop(true, false);
    }
    if (didod->interactiveModeEnabled() && !closing.load())
        notifyAll([](EngineObserver* o) { o->onStopped(hv::String()); });
}

void Engine::stopRender(bool wait, bool abort, bool pause)
{
    if (pause)
        storeFlag(paused, true);
    else
        storeFlag(running, false);
    {
        std::lock_guard<std::recursive_mutex> lock(engineMutex);
        didod->stop(wait, abort);
    }
    if (didod->interactiveModeEnabled() && !closing.load())
        notifyAll([](EngineObserver* o) { o->onStopped(hv::String()); });
}

bool Engine::resume()
{
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (!paused.load()) return false;
    storeFlag(paused, false);
    refreshWatchedFiles();
    storeFlag(restartPending, true);
    return true;
}

bool Engine::loadScene(hv::didod_sdk::Scene newScene)
{
    const RefreshHold hold(*this);
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (newScene.impl() == scene.impl()) return true;
    stopStep();
    didod->deleteSolvers();
    if (!closing.load()) resetPostedImages();
    const hv::didod_sdk::Scene outgoing = scene;
    notifyAll([&](EngineObserver* o) { o->onSceneUnloading(outgoing); });
    scene.unsubscribe(static_cast<hv::didod_sdk::SceneObserver*>(this));
    replaceScene(newScene);
    scene.subscribe(static_cast<hv::didod_sdk::SceneObserver*>(this));
    {
        std::lock_guard<std::mutex> updateLock(updateMutex);
        renderScene()->setSdkScene(scene);
    }
    resetPendingChanges();
    clearDirtyFlags();
    const hv::didod_sdk::Scene loaded = scene;
    notifyAll([&](EngineObserver* o) { o->onSceneLoaded(loaded); });
    return true;
}

bool Engine::loadScene(hv::String path, hv::didod_sdk::SceneProgress* progress)
{
    // A render usually follows: its tables are built while the scene is read.
    tablePrefetch.start();
    const RefreshHold hold(*this);
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    stopStep();
    didod->deleteSolvers();
    if (!closing.load()) resetPostedImages();
    const hv::didod_sdk::Scene outgoing = scene;
    notifyAll([&](EngineObserver* o) { o->onSceneUnloading(outgoing); });

    const bool shared = !outgoing.findDef(hv::String(kSharedSceneType)).isNullHandle();
    const hv::didod_sdk::Node outgoingGlobal = outgoing.global(true);
    const bool hasTempDir = !outgoingGlobal.isNullHandle()
        && outgoingGlobal.hasInput(hv::String("usdzTempDir"), hv::didod_sdk::AttrType::Null);
    const hv::String usdzTempDir = hasTempDir
        ? outgoingGlobal.input(hv::String("usdzTempDir")).asString(false, nullptr)
        : hv::String();

    scene.unsubscribe(static_cast<hv::didod_sdk::SceneObserver*>(this));
    replaceScene(hv::didod_sdk::Scene());
    scene.subscribe(static_cast<hv::didod_sdk::SceneObserver*>(this));
    if (!scene.loadDefs(hv::String())) return false;
    if (shared) scene.defineNode(hv::String(kSharedSceneType));
    if (!usdzTempDir.isEmpty()) {
        hv::didod_sdk::Node global = scene.global(true);
        if (global.hasInput(hv::String("usdzTempDir"), hv::didod_sdk::AttrType::Null))
            global.input(hv::String("usdzTempDir")).setString(usdzTempDir);
        else
            global.createInput(hv::String("usdzTempDir"), hv::didod_sdk::AttrType::String)
                .setString(usdzTempDir);
    }
    if (scene.read(path, false, progress).isNullHandle()) return false;
    resetPendingChanges();
    const hv::didod_sdk::Scene loaded = scene;
    notifyAll([&](EngineObserver* o) { o->onSceneLoaded(loaded); });
    return true;
}

void Engine::resetPendingChanges()
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    changes.clear();
    changes.shrink_to_fit();
    // An apply step that took its records before this reset subtracts its own edits when it ends.
    pendingEdits.store(editsInApply);
    pathIndex = PathIndex();
}

void Engine::markAllDirty() { setDirtyFlags(renderScene()->sdkScene, true); }

void Engine::clearDirtyFlags() { setDirtyFlags(renderScene()->sdkScene, false); }

bool Engine::start()
{
    // A start that throws (memory or a thread run out) is refused as any other: the render is stopped
    // and failed, and the caller's guard says why.
    shortagesAtStart = hv::os::memoryShortagesSaid();
    try {
        return startRender();
    } catch (...) {
        refuseStart(true);
        throw;
    }
}

void Engine::refuseStart(bool failed) noexcept
{
    storeFlag(running, false);
    didod->refuseStart(failed || hv::os::memoryShortagesSaid() != shortagesAtStart);
    hv::os::answerOrFallback(
        [&] { notifyAll([](EngineObserver* o) { o->onStopped(hv::String()); }); }, [] {});
}

bool Engine::startRender()
{
    const RefreshHold hold(*this);
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    stopStep();
    notifyAll([](EngineObserver* o) { o->onEngineStarting(); });
    uint64_t sceneHash = 0;
    if (!interactiveModeEnabled()) sceneHash = scene.hash(hv::StringVector());
    hv::didod::Scene* rs = renderScene();
    joinCopyRelease();
    hv::didod_sdk::Scene previous(nullptr);
    {
        std::lock_guard<std::mutex> updateLock(updateMutex);
        previous = rs->sdkScene;
        rs->setSdkScene(scene);
    }
    releaseCopyAside(previous);
    const unsigned long beforeResolving = rs->boundStamp();
    const bool resolved = rs->sdkScene.resolveInputPaths(true);
    // A path found elsewhere is rewritten in the copy; a fresh copy at the next start searches
    // for it again from the scene's own path.
    const bool pathsRewritten = rs->boundStamp() != beforeResolving;
    if (!resolved && !interactiveModeEnabled()) {
        notifyAll([](EngineObserver* o) {
            o->onError(hv::String(), hv::String("Cannot render: failed to resolve one or more input paths."));
        });
        refuseStart(false);
        return false;
    }
    // The render converts its colours with the configuration its settings name, held from before it
    // reads its images to the end of its run: while another render holds another one it is refused.
    rs->colourConfig = rs->sdkScene.ocioConfig();
    hv::String colourRefusal;
    if (!rs->colourHold.take(rs->colourConfig, colourRefusal)) {
        notifyAll([&](EngineObserver* o) { o->onError(hv::String(), colourRefusal); });
        refuseStart(false);
        return false;
    }
    // A render from files (not an interactive session) starts only when its images can be read,
    // those of its referenced scenes too; they stay held until the renderer has taken them from
    // the cache. It replaces no file it reads, nor does a picture written through writeImage.
    std::vector<hv::didod::TextureImage*> images;
    bool imagesRead = true;
    hv::String replaces;
    rs->readNotes = hv::didod_sdk::impl::QsiReadNotes();
    if (!interactiveModeEnabled()) {
        // The files as they are before the render reads them, for the record of its render images.
        std::vector<hv::didod::ReadFile> read = hv::didod::filesTheStartReads(rs->sdkScene);
        bool recorded = false;
        for (const hv::didod_sdk::Node& pass : rs->sdkScene.allPasses())
            recorded = recorded || hv::didod::passWritesRenderImage(pass);
        std::vector<hv::String> paths;
        if (recorded)
            for (const hv::didod::ReadFile& file : read) paths.push_back(file.path);
        rs->readNotes = hv::didod_sdk::impl::qsiSourcesBeforeRead(paths);
        imagesRead = hv::didod::readSceneImages(rs->sdkScene, images);
        for (const hv::didod::FirstPicture& picture : hv::didod::firstPicturesOfReferences(rs->sdkScene))
            imagesRead = hv::didod::readPictureFirst(picture.path, picture.reader, picture.light, images)
                && imagesRead;
        if (hv::didod::Didod* front = renderFront()) {
            if (front->outputsEnabled())
                replaces
                    = hv::didod::whyReplacesRead(read, hv::didod::filesTheRenderWrites(rs->sdkScene, true));
            front->setFilesRead(std::move(read));
        }
    }
    if (!replaces.isEmpty())
        notifyAll([&](EngineObserver* o) {
            o->onError(hv::String(), hv::String("Cannot render: ") + replaces + ".");
        });
    const bool rendering = imagesRead && replaces.isEmpty() && startRenderer(sceneHash);
    // A run that started holds the configuration itself.
    rs->colourHold.release();
    for (hv::didod::TextureImage*& image : images) hv::didod::TextureImage::release(image);
    if (!imagesRead)
        notifyAll([](EngineObserver* o) {
            o->onError(hv::String(), hv::String("Cannot render: failed to read one or more input images."));
        });
    if (!rendering) {
        // A renderer that could not start for memory or threads has its queue failed already.
        refuseStart(imagesRead && replaces.isEmpty() && didod->failed());
        return false;
    }
    // Prepared and rendering: the next start on an unchanged scene binds this copy again.
    if (!pathsRewritten) rs->keepCopyReady();
    storeFlag(paused, false);
    storeFlag(running, true);
    return true;
}

void Engine::releaseCopyAside(hv::didod_sdk::Scene& previous)
{
    // Only a copy this engine made and no longer binds goes to the helper; the user's scene
    // (shared starts) and an empty handle are dropped in place.
    if (previous.isNullHandle() || previous == renderScene()->sdkScene || previous == scene) {
        previous = hv::didod_sdk::Scene(nullptr);
        return;
    }
    // The helper holds the only handle left here, so the copy's last reference (unless a
    // caller keeps one) goes on its thread.
    auto held = std::make_unique<hv::didod_sdk::Scene>(previous);
    previous = hv::didod_sdk::Scene(nullptr);
    // No thread to be had: the handle goes with the unstarted task, released here as before.
    hv::didod::tryStartThread(copyRelease, [held = std::move(held)]() mutable { held.reset(); });
}

void Engine::joinCopyRelease()
{
    if (copyRelease.joinable()) copyRelease.join();
}

void Engine::awaitCopyRelease()
{
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    joinCopyRelease();
}

bool Engine::startRenderer(uint64_t sceneHash)
{
    resetPendingChanges();
    hv::didod::Scene* rs = renderScene();
    markAllDirty();
    if (!closing.load()) resetPostedImages();
    if (!didod->preparePassSolvers()) {
        hv::logError("Failed to create solvers.");
        return false;
    }
    bool anyZiziro = false, anyTiki = false;
    for (hv::didod::SolverOld* s : didod->solverList()) {
        if (s->isZiziro())
            anyZiziro = true;
        else if (s->isTiki())
            anyTiki = true;
    }
    if (anyZiziro && anyTiki) {
        hv::logError("Dudiv & Ziziro may not be mixed in multiple beauty passes.");
        return false;
    }
    const unsigned long unprepared = rs->boundStamp();
    if (!rs->prepareRender(sceneHash, anyZiziro)) return false;
    clearDirtyFlags();
    // What the start listed is what its solvers record, although the preparation moved the stamp.
    hv::didod::keepFilesReadThroughPreparation(rs->sdkScene, unprepared);
    {
        std::lock_guard<std::recursive_mutex> lock(fileMutex);
        watchedNodes.clear();
        watchedFiles = hv::ds::Vector<hv::Path>();
        changedFiles = hv::ds::Vector<hv::Path>();
    }
    watchInputPaths(rs->sdkScene.nodes(hv::String("inputPath"), false));
    hv::didod::UpdateFlags flags;
    flags.instances = true;
    if (!didod->start(flags, sceneHash)) {
        hv::logError("Failed to start renderer.");
        return false;
    }
    return true;
}

} // namespace hv::didod_sdk::impl
