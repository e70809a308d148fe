// The facade's members: each forwards to the engine implementation.
#include "didod/core/control/Engine.h"

#include <atomic>

#include "didod/core/control/Didod.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/control/EngineObserver.h"

namespace hv::didod_sdk {

namespace {

impl::Engine* engineOf(hv::IRefCounted* p) { return static_cast<impl::Engine*>(p); }

} // namespace

Engine::Engine() : RefersTo(new impl::Engine()) { }

#define HV_ENGINE engineOf(m_impl)

bool Engine::subscribe(EngineObserver* observer) { return HV_ENGINE->subscribe(observer); }
bool Engine::unsubscribe(EngineObserver* observer) { return HV_ENGINE->unsubscribe(observer); }
bool Engine::unsubscribeAll() { return HV_ENGINE->unsubscribeAll(); }

Scene Engine::scene() { return HV_ENGINE->currentScene(); }

bool Engine::loadScene(Scene scene) { return HV_ENGINE->loadScene(scene); }
bool Engine::loadScene(hv::String path, SceneProgress* progress)
{
    return HV_ENGINE->loadScene(path, progress);
}
bool Engine::subscribeTo(Scene scene) { return scene.subscribe(static_cast<SceneObserver*>(HV_ENGINE)); }
bool Engine::unsubscribeFrom(Scene scene)
{
    return scene.unsubscribe(static_cast<SceneObserver*>(HV_ENGINE));
}

bool Engine::start() { return HV_ENGINE->start(); }

bool Engine::stop(bool wait, bool abort)
{
    HV_ENGINE->stopRender(wait, abort, false);
    return true;
}

bool Engine::abort(bool wait)
{
    HV_ENGINE->stopRender(wait, true, false);
    return true;
}

bool Engine::pause(bool wait, bool abort)
{
    HV_ENGINE->stopRender(wait, abort, true);
    return true;
}

bool Engine::resume() { return HV_ENGINE->resume(); }

bool Engine::reRender(hv::String pass) { return HV_ENGINE->reRender(pass); }

bool Engine::writeImage(hv::String pass, hv::String outputPath, uint64_t bitDepth, hv::String colorSpace)
{
    return HV_ENGINE->renderFront()->writeImage(pass, outputPath, bitDepth, colorSpace);
}

void Engine::setFilter(NodeVector nodes)
{
    impl::Engine* e = HV_ENGINE;
    std::lock_guard<std::mutex> lock(e->filterMutex);
    e->filter.clear();
    for (unsigned long i = 0; i < nodes.size(); ++i) e->filter.push_back(nodes[i]);
}

bool Engine::running() const { return HV_ENGINE->running.load(); }
bool Engine::paused() const { return HV_ENGINE->paused.load(); }
bool Engine::rendering() const { return HV_ENGINE->renderFront()->rendering(); }
bool Engine::stopping() const { return HV_ENGINE->renderFront()->stopping(); }
bool Engine::aborting() const { return HV_ENGINE->renderFront()->aborting(); }
bool Engine::stopped() const { return HV_ENGINE->renderFront()->stopped(); }
bool Engine::failed() const { return HV_ENGINE->renderFront()->failed(); }
bool Engine::rendered() const { return HV_ENGINE->renderFront()->rendered(); }

void Engine::enableInteractiveMode() { HV_ENGINE->enableInteractiveMode(); }
void Engine::disableInteractiveMode() { HV_ENGINE->disableInteractiveMode(); }
bool Engine::interactiveModeEnabled() const { return HV_ENGINE->interactiveModeEnabled(); }
void Engine::enableDisplayTransform() { HV_ENGINE->enableDisplayTransform(); }
void Engine::disableDisplayTransform() { HV_ENGINE->disableDisplayTransform(); }
bool Engine::displayTransformEnabled() const { return HV_ENGINE->displayTransformEnabled(); }

void Engine::enableFileWatcher() { HV_ENGINE->fileWatcherFlag.store(1); }

void Engine::disableFileWatcher() { HV_ENGINE->fileWatcherFlag.store(0); }

bool Engine::fileWatcherEnabled() const { return HV_ENGINE->fileWatcherFlag.load() > 0; }

#undef HV_ENGINE

} // namespace hv::didod_sdk
