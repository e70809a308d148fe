#include "didod/core/solvers/SolverOld.h"

#include "didod/core/pool/ThreadStart.h"

#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/solvers/RenderCounter.h"
#include "didod/core/solvers/RenderMemory.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/scene/Scene.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

double levelToSamples(double level)
{
    return (std::exp(0.11090129024636576 * level) - 1.0517644668592305) * 15.262480865371288;
}

double samplesToLevel(double samples)
{
    return 9.017027644840859 * std::log(0.065520147662814 * samples + 1.0517644668592305);
}

uint32_t levelThreshold(int level) { return uint32_t(std::ceil(levelToSamples(double(level)))); }

SolverOld::SolverOld(hv::didod_sdk::Node pass) : dev(&processDevSwitches()), passNode(pass)
{
    // Observers ask for pictures from inside any notification (imageMutex): every notification
    // takes imageMutex before the list's mutex, as the picture hand-over does.
    outerMutex = &imageMutex;
}

SolverOld::~SolverOld()
{
    if (solverThread.joinable()) solverThread.join();
    clearObservers();
}

hv::String SolverOld::outputSuffix(bool) { return hv::String(); }

uint2 SolverOld::cameraResolution() const { return camera ? camera->sensor.resolution : uint2 {0, 0}; }

uint4 SolverOld::cameraRegion() const { return camera ? camera->sensor.region : uint4 {0, 0, 0, 0}; }

double SolverOld::samplesPerPixel(uint64_t samples) const
{
    const uint4 region = cameraRegion();
    const double pixels = double(region.z) * double(region.w);
    return pixels > 0.0 ? double(samples) / pixels : 0.0;
}

// ---- Lifecycle ------------------------------------------------------------------------------

void SolverOld::init(Scene* scene_)
{
    // A picture or write request served after the previous end reads these under the same lock.
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    renderScene = scene_;
    camera = scene_ ? scene_->camera : nullptr;
    scene = scene_ ? scene_->sdkScene : hv::didod_sdk::Scene();
    threadCount = uint32_t(std::max(1l, scene.numThreads(interactive)));
    if (interactive) {
        hostSeed = 0;
        const uint2 res = cameraResolution();
        if (res.x * res.y < 4096u) threadCount = 1;
    } else {
        hostSeed = fixedHostSeed ? *fixedHostSeed : uint64_t(nowNanoseconds());
        if (dev->devMode()) {
            hostSeed = 0;
            hv::logWarning("Forcing SolverOld iHost to 0.");
        }
    }
    if (qsiOld) qsiOld->updateFromScene(scene);
    outputPath = passNode.isNullHandle() ? hv::String() : scene.outputPath(passNode);
    computeDenoisedOutputPath();
    if (qsiOld) qsiOld->updateFromScene(hv::didod_sdk::Scene());
    pauseRequested = false;
    stopRequested = false;
    stopRequestNs = 0;
    endReached = false;
    // The levels this render publishes are its own: a picture of the last render's level is not one.
    publishedLevel = 0;
    nextImageSaveSamples = 0;
    nextQsiSaveSamples = 0xFFFFFFFFu;
    sceneHash = 0;
    qsiPath = hv::String();
    qsiPathOwn = false;
    failed = false;
    rendered = false;
    resumed = false;
    finished = false;
}

void SolverOld::start(Scene* scene_, uint64_t hash)
{
    resetAssertions();
    init(scene_);
    // A render the machine cannot hold is refused before its render image, sampler and threads are
    // made: with overcommit their allocations would succeed and fill the memory as they are written.
    const uint2 res = cameraResolution();
    memoryError = renderMemoryShortage(res, renderBytes(res), heldRenderBytes());
    resume(memoryError.isEmpty() ? hash : 0);
    settings.renderId = 0;
    if (!interactive && dev->devMode()) advanceRenderId();
    pauseRequested = false;
    finished = false;
    stopRequested = false;
    stopRequestNs = 0;
    abortRequested = false;
    nextImageSaveSamples = uint32_t(saveImageSamples());
    nextQsiSaveSamples = uint32_t(saveQsiSamples());
    startTimer.start();
    invWidth = res.x ? 1.0f / float(res.x) : 0.0f;
    invHeight = res.y ? 1.0f / float(res.y) : 0.0f;
    if (memoryError.isEmpty()) {
        prepareSampling();
        createThreads(threadCount);
    }
    // Before launch: the control thread the launch starts may restart both.
    qsiSaveTimer.start();
    imageSaveTimer.start();
    launch();
}

void SolverOld::advanceRenderId()
{
    settings.renderId = nextRenderId(*dev);
    // A second step: each developer start advances the counter twice.
    if (const uint32_t again = nextRenderId(*dev)) settings.renderId = again;
}

// ---- Requests and notifications -------------------------------------------------------------

hv::String SolverOld::passName() const { return passNode.isNullHandle() ? hv::String() : passNode.name(); }

void SolverOld::pauseRequest()
{
    if (finished || !pauseRequested.raise()) return;
    const hv::String name = passName();
    forEachObserver([&](DidodObserver* o) { o->onPauseRequest(name); });
}

void SolverOld::stopRequest()
{
    if (finished || stopRequested) return;
    // The time first, so that the render, which reads it once it sees the flag, finds it.
    int64_t none = 0;
    stopRequestNs.compare_exchange_strong(none, nowNanoseconds());
    if (!stopRequested.raise()) return;
    const hv::String name = passName();
    forEachObserver([&](DidodObserver* o) { o->onStopRequest(name); });
}

bool SolverOld::stopCameAfterTimeLimit() const
{
    const int64_t at = stopRequestNs.load();
    return at != 0 && hasTimeLimit() && renderTimer.running()
        && renderTimer.seconds(at) >= settings.renderSeconds;
}

void SolverOld::abortRequest()
{
    if (finished || !abortRequested.raise()) return;
    const hv::String name = passName();
    forEachObserver([&](DidodObserver* o) { o->onAbortRequest(name); });
}

void SolverOld::notifyStart()
{
    const hv::String name = passName();
    forEachObserver([&](DidodObserver* o) { o->onStart(name); });
}

void SolverOld::finishAndServe()
{
    // A request tests `finished` and records under the same mutex, so each is served once:
    // here when it was recorded before, by its caller when after.
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    markFinished();
    WriteRequest request;
    if (takeWriteRequest(request)) writeFinishedImage(request);
    if (takeImageRequest()) updateImage(true, denoiseWanted(true));
}

bool SolverOld::writeFinishedImage(const WriteRequest& request)
{
    if (!rendered) {
        hv::logError("The picture %s is not written: the render ended before its first sample, so it has "
                     "no picture; the file is left as it is.",
            request.path.c_str());
        return false;
    }
    return writeImage(request.node, request.path, request.depth, request.colorSpace, nullptr);
}

void SolverOld::notifyEnd()
{
    // The observers hear of the end before the render queue sees the solver finished, so that a
    // caller who waits for the queue to go idle has had every report of the render.
    if (!interactive) {
        const hv::String name = passName();
        forEachObserver([&](DidodObserver* o) { o->onEnd(name); });
    }
    finishAndServe();
}

void SolverOld::markFinished()
{
    {
        std::lock_guard<std::mutex> lock(endMutex);
        finished.publish();
        if (endListener) endListener();
    }
    endSignal.notify_all();
}

void SolverOld::setEndListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(endMutex);
    endListener = std::move(listener);
}

void SolverOld::notifyFailed() noexcept
{
    failed = true;
    // Finished first, whatever serving the requests then meets (memory run out).
    char why[512];
    if (!runCatching([this] { finishAndServe(); }, why, sizeof why)) logExceptionText(why);
}

void SolverOld::reportFailure(const char* why) noexcept
{
    char again[512];
    if (!runCatching([&] { reportError(hv::String(why)); }, again, sizeof again)) logExceptionText(why);
}

bool SolverOld::waitFinished(std::chrono::microseconds timeout)
{
    std::unique_lock<std::mutex> lock(endMutex);
    return endSignal.wait_for(lock, timeout, [&] { return finished.acquire(); });
}

void SolverOld::reportStatus(hv::String text) { notifyStatus(passName(), text); }

void SolverOld::reportError(hv::String text) { notifyError(passName(), text); }

void SolverOld::reportEnd(EndCondition ended, uint64_t limit)
{
    const unsigned long long n = limit;
    switch (ended) {
    case EndCondition::None:
        return;
    case EndCondition::Time:
        reportStatus(
            hv::String::format("Ended at its time limit (%g min).", double(settings.renderSeconds) / 60.0));
        return;
    case EndCondition::Samples:
        reportStatus(hv::String::format("Ended at its samples limit (%llu samples per pixel).", n));
        return;
    case EndCondition::Noise:
        reportStatus(hv::String::format("Ended at its noise target (%llu).", n));
        return;
    case EndCondition::Level:
        reportStatus(hv::String::format("Ended at its target level (%llu samples per pixel).", n));
        return;
    case EndCondition::Stopped:
        reportStatus("Stopped on request, before its limits.");
        return;
    }
}

void SolverOld::showZiziroProgress(float progress, uint32_t benchmark, int32_t targetNoise)
{
    const hv::didod_sdk::Progress record(
        "Ziziro", progress, (unsigned long)renderTimer.seconds(), benchmark, targetNoise);
    const hv::String name = passName();
    forEachObserver([&](DidodObserver* o) { o->onProgress(name, record); });
}

void SolverOld::notifyProgressQsi(float progress, uint32_t index, uint32_t count)
{
    const hv::String info
        = count <= 1 ? hv::String("Post-process") : hv::String::format("Post-process %u/%u", index, count);
    const hv::didod_sdk::Progress record(info, double(progress));
    const hv::String name = passName();
    forEachObserver([&](DidodObserver* o) { o->onProgress(name, record); });
}

namespace {
constexpr uint64_t kUnknown = 4294967295ull;

uint64_t roundSeconds(double v) { return uint64_t(std::round(std::max(v, 0.0))); }
} // namespace

void SolverOld::showProgress()
{
    const uint4 region = cameraRegion();
    const double pixels = double(region.z) * double(region.w);
    const double elapsed = double(renderTimer.seconds());
    double current, base;
    if (totalSamples != 0 && pixels > 0.0) {
        current = samplesPerPixel(totalSamples);
        base = samplesPerPixel(totalSamplesAtStart);
    } else {
        current = double(passes);
        base = double(passesAtStart);
    }
    const double done = current - base;
    const double levelF = samplesToLevel(current);
    const double next = levelToSamples(std::trunc(levelF) + 1.0);
    const double renderLevel = double(uint32_t(settings.renderLevel));
    uint64_t remainingEnd = kUnknown;
    if (abortRequested)
        remainingEnd = kUnknown;
    else if (hasTimeLimit())
        remainingEnd = roundSeconds(double(settings.renderSeconds) - elapsed);
    else if (done >= 1.0 && uint32_t(settings.renderLevel) <= 999999u)
        remainingEnd = roundSeconds((renderLevel - base) * elapsed / done - elapsed);
    const uint64_t remainingLevel
        = done >= 1.0 ? roundSeconds((next - base) * elapsed / done - elapsed) : kUnknown;
    const double progress = hasTimeLimit() ? elapsed / double(settings.renderSeconds) : current / renderLevel;
    const uint64_t benchmark = elapsed > 0.0 ? roundSeconds(pixels * 0.001 * done / elapsed) : 0;
    const uint64_t elapsedTotal
        = uint64_t(std::min(std::trunc(std::max(double(resumedSeconds) + elapsed, 0.0)), 4294967295.0));
    const uint64_t level = uint64_t(std::max(std::trunc(levelF + 0.0001), 0.0));
    const hv::didod_sdk::Progress record(
        "Dudiv", progress, level, elapsedTotal, remainingLevel, remainingEnd, benchmark);
    const hv::String name = passName();
    forEachObserver([&](DidodObserver* o) { o->onProgress(name, record); });
}

} // namespace hv::didod
