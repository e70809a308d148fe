// The facade's members: each forwards to the engine implementation through the entries' guard.
#include "didod/core/control/Engine.h"

#include <atomic>

#include "didod/core/control/Didod.h"
#include "didod/core/control/EngineForward.h"
#include "didod/core/control/EngineObserver.h"

namespace hv::didod_sdk {

// An engine whose threads or memory cannot be had is a null engine; why is logged.
Engine::Engine()
    : RefersTo(detail::made([] { return static_cast<hv::IRefCounted*>(new impl::Engine()); })) { }

bool Engine::subscribe(EngineObserver* observer) { HV_ENGINE_FORWARD(e && e->subscribe(observer)); }
bool Engine::unsubscribe(EngineObserver* observer) { HV_ENGINE_FORWARD(e && e->unsubscribe(observer)); }
bool Engine::unsubscribeAll() { HV_ENGINE_FORWARD(e && e->unsubscribeAll()); }

Scene Engine::scene() { HV_ENGINE_FORWARD(e ? e->currentScene() : Scene(nullptr)); }

bool Engine::loadScene(Scene scene) { HV_ENGINE_FORWARD(e && e->loadScene(scene)); }
bool Engine::loadScene(hv::String path, SceneProgress* progress)
{
    HV_ENGINE_FORWARD(e && e->loadScene(path, progress));
}
bool Engine::subscribeTo(Scene scene)
{
    HV_ENGINE_FORWARD(e && scene.subscribe(static_cast<SceneObserver*>(e)));
}
bool Engine::unsubscribeFrom(Scene scene)
{
    HV_ENGINE_FORWARD(e && scene.unsubscribe(static_cast<SceneObserver*>(e)));
}

bool Engine::start() { HV_ENGINE_FORWARD(e && e->start()); }

bool Engine::stop(bool wait, bool abort)
{
    HV_ENGINE_FORWARD(e ? (e->stopRender(wait, abort, false), true) : true);
}
bool Engine::abort(bool wait) { HV_ENGINE_FORWARD(e ? (e->stopRender(wait, true, false), true) : true); }
bool Engine::pause(bool wait, bool abort)
{
    HV_ENGINE_FORWARD(e ? (e->stopRender(wait, abort, true), true) : true);
}

bool Engine::resume() { HV_ENGINE_FORWARD(e && e->resume()); }

bool Engine::reRender(hv::String pass) { HV_ENGINE_FORWARD(e && e->reRender(pass)); }

bool Engine::writeImage(hv::String pass, hv::String outputPath, uint64_t bitDepth, hv::String colorSpace)
{
    HV_ENGINE_FORWARD(e && e->renderFront()->writeImage(pass, outputPath, bitDepth, colorSpace));
}

void Engine::setFilter(NodeVector nodes)
{
    return detail::forward(detail::engineOf(m_impl), [&](impl::Engine* e) {
        if (!e) return;
        std::lock_guard<std::mutex> lock(e->filterMutex);
        e->filter.clear();
        for (unsigned long i = 0; i < nodes.size(); ++i) e->filter.push_back(nodes[i]);
    });
}

bool Engine::running() const { HV_ENGINE_FORWARD(e && e->running.load()); }
bool Engine::paused() const { HV_ENGINE_FORWARD(e && e->paused.load()); }
bool Engine::rendering() const { HV_ENGINE_FORWARD(e && e->renderFront()->rendering()); }
bool Engine::stopping() const { HV_ENGINE_FORWARD(e && e->renderFront()->stopping()); }
bool Engine::aborting() const { HV_ENGINE_FORWARD(e && e->renderFront()->aborting()); }
bool Engine::stopped() const { HV_ENGINE_FORWARD(!e || e->renderFront()->stopped()); }
bool Engine::failed() const { HV_ENGINE_FORWARD(!e || e->renderFront()->failed()); }
bool Engine::rendered() const { HV_ENGINE_FORWARD(e && e->renderFront()->rendered()); }

void Engine::enableInteractiveMode() { HV_ENGINE_FORWARD(e ? e->enableInteractiveMode() : void()); }
void Engine::disableInteractiveMode() { HV_ENGINE_FORWARD(e ? e->disableInteractiveMode() : void()); }
bool Engine::interactiveModeEnabled() const { HV_ENGINE_FORWARD(e && e->interactiveModeEnabled()); }
void Engine::enableDisplayTransform() { HV_ENGINE_FORWARD(e ? e->enableDisplayTransform() : void()); }
void Engine::disableDisplayTransform() { HV_ENGINE_FORWARD(e ? e->disableDisplayTransform() : void()); }
bool Engine::displayTransformEnabled() const { HV_ENGINE_FORWARD(e && e->displayTransformEnabled()); }

void Engine::enableFileWatcher() { HV_ENGINE_FORWARD(e ? e->fileWatcherFlag.store(1) : void()); }
void Engine::disableFileWatcher() { HV_ENGINE_FORWARD(e ? e->fileWatcherFlag.store(0) : void()); }
bool Engine::fileWatcherEnabled() const { HV_ENGINE_FORWARD(e && e->fileWatcherFlag.load() > 0); }

} // namespace hv::didod_sdk
