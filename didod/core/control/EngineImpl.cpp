#include "didod/core/control/EngineImpl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <time.h>

#include "didod/core/control/Didod.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/pool/ImageWorkers.h"
#include "didod/core/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"
#include "hv_core/os/RunClock.h"

namespace hv::didod_sdk::impl {

namespace {

constexpr unsigned long kApplyPeriodUs = 10;
constexpr unsigned long kImagePeriodUs = 10'000;
constexpr unsigned long kRefreshPeriodUs = 10;
constexpr unsigned long kFilePeriodUs = 250'000;

void sleepMicroseconds(long us)
{
    timespec want {us / 1'000'000, (us % 1'000'000) * 1000}, left {};
    while (nanosleep(&want, &left) != 0) want = left;
}

// The engine whose refresh this thread runs (its refresh timer's thread, inside refreshImages).
thread_local const Engine* t_refreshingEngine = nullptr;

} // namespace

Engine::Engine() : scene(), didod(new hv::didod::Didod())
{
    // An engine's threads are many and mostly idle: under an address-space limit their allocation
    // arenas must not take what the program's engines and renders need (fitted before any starts).
    hv::os::fitArenasToAddressSpace();
    // The image library's workers are started while the engine is made, where a refusal is an answer:
    // the library cannot survive one it meets later, inside a render.
    int refused = 0;
    if (!hv::didod::startImageLibraryWorkers(&refused))
        throw std::system_error(refused, std::generic_category(), "the image library's workers cannot start");
    scene.subscribe(static_cast<hv::didod_sdk::SceneObserver*>(this));
    didod->subscribe(static_cast<hv::didod::DidodObserver*>(this));
    // The render timers (time limits, periodic saves) count the time the process ran.
    hv::os::watchSuspensions();
    // An engine without all its timers cannot be made: those started are stopped before the members
    // they read go, and the refusal goes to the caller.
    try {
        applyTimer = std::make_unique<Timer>(kApplyPeriodUs, true, [this] { return applyTick(); });
        imageTimer = std::make_unique<Timer>(kImagePeriodUs, false, [this] {
            deliverImages();
            return Timer::Next::Poll;
        });
        refreshTimer = std::make_unique<Timer>(kRefreshPeriodUs, true, [this] {
            refreshImages();
            if (refreshReady()) return Timer::Next::Poll;
            // Only a refresh request (which wakes the timer) makes work when none is asked for.
            return refreshRequests.load() > 0 && !closing.load() ? Timer::Next::BackOff
                                                                 : Timer::Next::Dormant;
        });
        fileTimer = std::make_unique<Timer>(kFilePeriodUs, false, [this] {
            pollWatchedFiles(false);
            return Timer::Next::Poll;
        });
    } catch (...) {
        closing.store(true);
        for (std::unique_ptr<Timer>* timer : {&applyTimer, &imageTimer, &refreshTimer, &fileTimer})
            timer->reset();
        scene.unsubscribe(static_cast<hv::didod_sdk::SceneObserver*>(this));
        didod->unsubscribe(static_cast<hv::didod::DidodObserver*>(this));
        throw;
    }
}

Engine::~Engine()
{
    closing.store(true);
    joinCopyRelease();
    {
        std::lock_guard<std::recursive_mutex> lock(fileMutex);
        watchedNodes.clear();
        watchedFiles = hv::ds::Vector<hv::Path>();
        changedFiles = hv::ds::Vector<hv::Path>();
    }
    imageTimer->stop();
    applyTimer->stop();
    refreshTimer->stop();
    fileTimer->stop();
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        changes.clear();
        changes.shrink_to_fit();
    }
    {
        std::lock_guard<std::mutex> lock(filterMutex);
        filter.clear();
    }
    scene.unsubscribeAll();
    replaceScene(hv::didod_sdk::Scene());
    didod->unsubscribe(static_cast<hv::didod::DidodObserver*>(this));
    hv::didod::Scene* rs = didod->scene();
    if (rs) rs->sdkScene.unsubscribeAll();
    {
        std::lock_guard<std::recursive_mutex> lock(engineMutex);
        didod->stop(true, true);
    }
    didod->deleteSolvers();
    if (rs) rs->setSdkScene(hv::didod_sdk::Scene());
    fileTimer.reset();
    refreshTimer.reset();
    imageTimer.reset();
    applyTimer.reset();
    didod.reset();
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        observers.clear();
    }
}

// ---- Render-side access --------------------------------------------------------------------

hv::didod::Didod* Engine::renderFront() { return didod.get(); }
hv::didod::Scene* Engine::renderScene() { return didod->scene(); }
hv::didod::SpacePartition* Engine::spacePartition() { return didod->spacePartition(); }
bool Engine::interactiveModeEnabled() const { return didod->interactiveModeEnabled(); }
bool Engine::displayTransformEnabled() const { return didod->displayTransformEnabled(); }

hv::didod_sdk::Scene Engine::currentScene() const
{
    std::lock_guard<std::mutex> lock(sceneMutex);
    return scene;
}

void Engine::replaceScene(hv::didod_sdk::Scene next)
{
    hv::didod_sdk::Scene old;
    {
        std::lock_guard<std::mutex> lock(sceneMutex);
        old = scene;
        scene = next;
    }
    // The outgoing scene is released here, outside the lock.
}

// ---- Observers -------------------------------------------------------------------------------

bool Engine::subscribe(EngineObserver* observer)
{
    if (!observer) return false;
    std::lock_guard<std::mutex> lock(observerMutex);
    if (std::find(observers.begin(), observers.end(), observer) != observers.end()) return false;
    observers.push_back(observer);
    return true;
}

bool Engine::unsubscribe(EngineObserver* observer)
{
    std::lock_guard<std::mutex> lock(observerMutex);
    const auto it = std::find(observers.begin(), observers.end(), observer);
    if (it == observers.end()) return false;
    observers.erase(it);
    return true;
}

bool Engine::unsubscribeAll()
{
    std::lock_guard<std::mutex> lock(observerMutex);
    const bool had = !observers.empty();
    observers.clear();
    observers.shrink_to_fit();
    return had;
}

std::vector<EngineObserver*> Engine::observerCopy() const
{
    std::lock_guard<std::mutex> lock(observerMutex);
    return observers;
}

// ---- Renderer events -------------------------------------------------------------------------

void Engine::onStart(hv::String pass)
{
    notifyAll([&](EngineObserver* o) { o->onRenderStart(pass); });
}
void Engine::onStatus(hv::String pass, hv::String text)
{
    notifyAll([&](EngineObserver* o) { o->onStatus(pass, text); });
}
void Engine::onError(hv::String pass, hv::String text)
{
    notifyAll([&](EngineObserver* o) { o->onError(pass, text); });
}
void Engine::onProgress(hv::String pass, hv::didod_sdk::Progress progress)
{
    notifyAll([&](EngineObserver* o) { o->onProgress(pass, progress); });
}
void Engine::onPauseRequest(hv::String) { }
void Engine::onStopRequest(hv::String pass)
{
    notifyAll([&](EngineObserver* o) { o->onStopping(pass); });
}
void Engine::onAbortRequest(hv::String) { }
void Engine::onEnd(hv::String pass)
{
    notifyAll([&](EngineObserver* o) { o->onStopped(pass); });
}
void Engine::onIdle()
{
    notifyAll([&](EngineObserver* o) { o->onIdle(); });
}

// ---- Scene events ----------------------------------------------------------------------------

void Engine::onEventGroupBegin() { eventGroupDepth.fetch_add(1); }
void Engine::onEventGroupEnd()
{
    eventGroupDepth.fetch_sub(1);
    wakeTimers();
}

// ---- Timers ----------------------------------------------------------------------------------

void Engine::wakeTimers()
{
    if (applyTimer) applyTimer->wake();
    if (refreshTimer) refreshTimer->wake();
}

void Engine::storeFlag(std::atomic<bool>& flag, bool value)
{
    flag.store(value); // sequentially consistent: the timers' next load sees it
    wakeTimers();
}

// Dormant while no apply can happen: every store of running, paused and the interactive mode wakes it.
Timer::Next Engine::applyTick()
{
    if (closing.load() || !running.load() || paused.load()) return Timer::Next::Dormant;
    if (!interactiveModeEnabled()) return Timer::Next::Dormant;
    if (currentScene().inEventGroup()) return Timer::Next::Poll;
    applyChanges();
    return Timer::Next::Poll;
}

bool Engine::refreshReady() const
{
    return !closing.load() && refreshRequests.load() > 0 && eventGroupDepth.load() == 0
        && pendingEdits.load() <= 0 && !applying.load() && refreshHolds.load() == 0;
}

void Engine::waitForRefreshEnd() const
{
    // On the refresh thread itself (an observer's onIdle that starts or loads from there), the
    // refresh cannot end first: its request in flight, the one reader of the render that finished,
    // is waited for instead, and the refresh ends on the hold when the observer returns.
    if (t_refreshingEngine == this) {
        while (!didod->imageRequestDone()) sleepMicroseconds(10);
        return;
    }
    while (refreshing.load()) sleepMicroseconds(10);
}

Engine::RefreshHold::RefreshHold(Engine& engine) : m_engine(engine)
{
    // Raised before `refreshing` is read, as a refresh raises `refreshing` before it reads the
    // holds (both sequentially consistent): one side sees the other.
    m_engine.refreshHolds.fetch_add(1);
    m_engine.waitForRefreshEnd();
    m_engine.refreshRequests.store(0);
}

Engine::RefreshHold::~RefreshHold()
{
    m_engine.refreshHolds.fetch_sub(1);
    m_engine.wakeTimers();
}

void Engine::refreshImages()
{
    if (!refreshReady()) return;
    t_refreshingEngine = this;
    do {
        refreshRequests.store(0);
        refreshing.store(true);
        // An apply step that began after refreshReady saw `refreshing` clear and goes on: no request
        // may overlap it (both flags are sequentially consistent, so one side sees the other).
        if (closing.load() || applying.load() || refreshHolds.load() > 0) break;
        const hv::didod_sdk::Scene current = currentScene();
        const hv::didod_sdk::Node beauty
            = current.nodeCount() != 0 ? current.beautyPass() : hv::didod_sdk::Node();
        std::thread request = didod->requestImage(beauty.name());
        if (request.joinable()) {
            uint64_t waits = 0;
            while (!didod->imageRequestDone()) {
                sleepMicroseconds(10);
                if (closing.load() || pendingEdits.load() != 0 || applying.load()
                    || refreshHolds.load() > 0) {
                    refreshRequests.store(0);
                    break;
                }
                if (++waits % 10'000 == 0 && !closing.load()) onIdle();
            }
            request.join();
        }
    } while (refreshRequests.load() > 0 && !closing.load() && pendingEdits.load() == 0 && !applying.load()
        && refreshHolds.load() == 0);
    refreshing.store(false);
    t_refreshingEngine = nullptr;
}

// ---- Images ----------------------------------------------------------------------------------

void Engine::onImage(hv::String pass, hv::didod_sdk::Image image)
{
    if (closing.load() || !image.isValid()) return;
    const uint64_t w = image.width(), h = image.height();
    // Sizes are checked in 64 bits before anything is read: 2^32 pixels or more cannot be held.
    if (w > UINT32_MAX || h > UINT32_MAX || w * h >= (uint64_t(1) << 32)) return;
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    const ImageSize* previous = postedSizes.find(pass);
    const ImageSize before = previous ? *previous : ImageSize();
    PostedImage& posted = postedImages[pass];
    posted.region = image.region();
    if (!posted.pixels || before.width != w || before.height != h) {
        auto pixels = std::make_shared<PostedPixels>();
        try {
            pixels->rgba8.resize(w * h);
            pixels->rgbf.resize(w * h);
        } catch (const std::bad_alloc&) {
            // The render goes on: only the observers' copy of the picture is given up.
            if (!unheldPasses.contains(pass, false)) {
                unheldPasses.push_back(pass);
                char left[96];
                hv::os::describeMemoryLeft(left, sizeof left);
                hv::logWarning(
                    "Cannot hold a copy of the %llu x %llu picture of pass '%s' for the engine's "
                    "observers (%s): they are not shown it; the render and its saved pictures go on.",
                    (unsigned long long)w, (unsigned long long)h, pass.c_str(), left);
            }
            postedImages.erase(pass);
            postedSizes.erase(pass);
            return;
        }
        pixels->width = uint32_t(w);
        pixels->height = uint32_t(h);
        posted.pixels = pixels;
        postedSizes.set(pass, ImageSize {uint32_t(w), uint32_t(h)});
    }
    std::memcpy(posted.pixels->rgba8.data(), image.rgba8(), w * h * sizeof(hv::math::Rgba8));
    std::memcpy(posted.pixels->rgbf.data(), image.rgbf(), w * h * sizeof(hv::math::Rgbf));
    postedImageCount.fetch_add(1);
}

void Engine::deliverImages()
{
    if (closing.load() || postedImageCount.load() == 0) return;
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    const hv::ds::Vector<hv::String> passes = postedImages.keys();
    for (unsigned long i = 0; i < passes.size && !closing.load(); ++i) {
        const PostedImage* posted = postedImages.find(passes.data[i]);
        if (!posted || !posted->pixels) continue;
        PostedPixels& px = *posted->pixels;
        const hv::didod_sdk::Image image(
            px.width, px.height, posted->region, px.rgba8.data(), px.rgbf.data());
        const hv::String pass = passes.data[i];
        notifyAll([&](EngineObserver* o) { o->onImage(pass, image); });
    }
    postedImageCount.store(0);
}

void Engine::resetPostedImages()
{
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    postedImageCount.store(0);
    for (auto& b : postedSizes.buckets) b = hv::ds::Vector<hv::ds::HashMap<hv::String, ImageSize>::Entry>();
    for (auto& b : postedImages.buckets)
        b = hv::ds::Vector<hv::ds::HashMap<hv::String, PostedImage>::Entry>();
}

void Engine::prunePostedImages(hv::didod_sdk::Scene sceneOfPasses)
{
    if (closing.load()) return;
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    postedImageCount.store(0);
    const hv::ds::Vector<hv::String> keys = postedImages.keys();
    hv::StringVector keep;
    const hv::didod_sdk::NodeVector extras = sceneOfPasses.extraPasses();
    for (unsigned long i = 0; i < extras.size(); ++i) keep.push_back(extras[i].name());
    const hv::String beauty = sceneOfPasses.beautyPass().name();
    for (unsigned long i = 0; i < keys.size; ++i) {
        const hv::String& key = keys.data[i];
        if (keep.contains(key, false) || (!beauty.isEmpty() && key == beauty)) continue;
        postedImages.erase(key);
        postedSizes.erase(key);
    }
}

} // namespace hv::didod_sdk::impl
