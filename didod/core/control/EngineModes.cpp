// The interactive-mode and display-transform toggles: a running render is aborted, the mode
// changed and a restart left to the apply step.
#include "didod/core/control/Didod.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/control/EngineObserver.h"

namespace hv::didod_sdk::impl {

template <class Toggle>
void Engine::toggleMode(Toggle&& toggle)
{
    if (!running.load() || paused.load()) {
        toggle();
        wakeTimers(); // the apply timer sleeps while the mode is off
        return;
    }
    // paused marks the toggle under way; a resume or start meanwhile clears it.
    storeFlag(paused, true);
    {
        std::lock_guard<std::recursive_mutex> lock(engineMutex);
        didod->stop(false, true);
    }
    if (didod->interactiveModeEnabled() && !closing.load())
        notifyAll([](EngineObserver* o) { o->onStopped(hv::String()); });
    toggle();
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (!paused.load()) return;
    storeFlag(paused, false);
    refreshWatchedFiles();
    storeFlag(restartPending, true);
}

void Engine::enableInteractiveMode()
{
    toggleMode([this] { didod->enableInteractiveMode(); });
}
void Engine::disableInteractiveMode()
{
    toggleMode([this] { didod->disableInteractiveMode(); });
}
void Engine::enableDisplayTransform()
{
    toggleMode([this] { didod->enableDisplayTransform(); });
}
void Engine::disableDisplayTransform()
{
    toggleMode([this] { didod->disableDisplayTransform(); });
}

} // namespace hv::didod_sdk::impl
