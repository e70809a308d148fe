// The control thread: run (settings, start-up, preparation, camera media, constants), the main loop of
// render cycles with its limits, adaptive updates and progress reports, the end sequence, and the
// serving of picture and write requests while a cycle runs.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "didod/core/base/Clock.h"
#include "didod/core/base/FpControl.h"
#include "didod/core/camera/Camera.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/RenderMemory.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/TimeLimit.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"

namespace hv::didod::ziziro::cpu {

namespace {

uint32_t truncatedRate(float value)
{
    if (!(value > 0.0f)) return 0;
    return value >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(value);
}

} // namespace

uint32_t samplesLimitFor(double thousands, uint32_t noise)
{
    if (!(thousands > 9.999999974752428e-10)) {
        if (noise < 1) return 0xFFFFFFFFu;
        return (11u - std::min(noise, 10u)) * 100000u;
    }
    double const samples = std::max(thousands * 1000.0, 1.0);
    return samples >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(samples);
}

float noiseFactorOf(uint32_t n)
{
    return std::exp(-2.207275f * std::pow(1.0f / (1.015f + 0.01f * float(n)), float(n)));
}

void Solver::run()
{
    if (!adapter) {
        // Nothing to render without the adapter's scene: settings, start-up and counters only.
        applySettings();
        if (!startupDone) {
            initGpuAndSpectra();
            startupDone = true;
        }
        probeGpuWhenWanted();
        statistics.reset();
        return;
    }
    ZiziroCpuDummy& owner = *adapter;
    owner.settings.renderId = 0;
    scene = owner.renderScene;
    renderCamera = owner.camera;
    spacePartition = scene ? &scene->spacePartition : nullptr;
    applySettings();
    if (!startupDone) {
        initGpuAndSpectra();
        startupDone = true;
    }
    probeGpuWhenWanted();
    // A preparation that fails says why in memoryError; the loop's buffers are part of what the
    // preparation estimated.
    auto outOfMemory = [&] {
        uint2 const size = renderCamera ? renderCamera->sensor.resolution : uint2 {0, 0};
        owner.reportError(
            !memoryError.isEmpty() ? memoryError : renderAllocationFailure(size, preparedBytes));
        owner.notifyFailed();
    };
    if (!prepare()) {
        outOfMemory();
        return;
    }
    renderImage.denoise = denoiseWanted(false);
    findCameraMedia();
    findOcclusionLights();
    uint64_t const emitters = scene ? scene->lights.sampled.size : 0;
    lightPickWeight = emitters == 0 ? 0.0f : float(1.0 / double(emitters));
    sampleLights = emitters != 0;
    std::fill(std::begin(unitWeights), std::end(unitWeights), 1.0f);
    statistics.reset();
    if (renderLoop())
        owner.notifyEnd();
    else
        outOfMemory();
}

bool Solver::renderLoop()
{
    ZiziroCpuDummy& owner = *adapter;
    renderImage.qsiCamera.readAperture(owner.scene);
    loopBeautyPass = limitsPass();
    setFlushDenormals(true);
    timeLimited = !interactive && owner.hasTimeLimit();
    setRenderConstants();
    renderStart = true;
    uint32_t const noise = targetNoise();
    setSampleTargets(noise);

    owner.renderTimer.start();
    owner.qsiSaveTimer.start();
    owner.imageSaveTimer.start();
    phaseTracker.init(true, 0);

    RegionPool& pool = renderImage.regionPool;
    if (!startNavigation(pool)) {
        // Navigation keeps nothing: a stop there leaves the render without a sample.
        if (!interactive && !owner.abortRequested) owner.reportEnd(EndCondition::Stopped, 0);
        loopBeautyPass = hv::didod_sdk::Node();
        return true;
    }
    // A render that is not interactive navigates once: its preview lists go before production
    // touches its buffers (the next preparation builds them again).
    if (!interactive)
        for (PreviewOrder& order : phaseTracker.previewOrders) order = PreviewOrder {};
    uint32_t const threads = clearProductionBuffers();
    if (!startSamplingGuide(noise)) {
        owner.renderTimer.stop();
        loopBeautyPass = hv::didod_sdk::Node();
        return false;
    }
    resetLoopState();
    runCycles(pool);
    endRenderLoop(pool, noise, threads);
    return true;
}

void Solver::setRenderConstants()
{
    Camera const* const camera = renderCamera;
    if (camera) {
        viewDirection = camera->forward();
        Diaphragm const* const aperture = camera->diaphragm();
        apertureMeasure = aperture ? float(aperture->apertureArea) : 0.0f;
        // A camera sample's throughput is about regionFraction x sensorArea / f^2 and the integrator's Y
        // is luminance / 683 (the luminous efficacy, lm / W): the scale makes the recorded values
        // sensor-plane illuminance in lux (L_v pi / (4 N^2)), which the picture's exposure expects.
        constexpr float kLuminousEfficacy = 683.0f;
        float const area = float(camera->renderedFilmArea());
        float const scale = area > 0.0f ? kLuminousEfficacy * apertureMeasure / area : 0.0f;
        std::fill(std::begin(exposureScale), std::end(exposureScale), scale);
        float const clamp = engineSettings.clampGlossyInd * 100.0f / (camera->exposureTime() * camera->iso());
        glossyClamp = std::isnan(clamp) ? 1e24f : std::clamp(clamp, 1e-24f, 1e24f);
    }
    std::fill(std::begin(sceneTables), std::end(sceneTables), 0);
    std::fill(std::begin(bounceLimits), std::end(bounceLimits), uint8_t(0));
    std::copy(std::begin(engineSettings.bounces), std::end(engineSettings.bounces), bounceLimits);
}

void Solver::setSampleTargets(uint32_t noise)
{
    double const thousands
        = loopBeautyPass.isNullHandle() ? 0.0 : loopBeautyPass["samplesLimit"].asReal(true, nullptr);
    samplesLimit = samplesLimitFor(thousands, noise);
    noiseFactor = noiseFactorOf(noise);
}

uint32_t Solver::clearProductionBuffers()
{
    logInfoDev("renderThreadPool.numThreads()    => %d", int(renderThreadPool.numThreads()));
    logInfoDev("renderThreadPool.numMaxThreads() => %d", int(renderThreadPool.numMaxThreads()));
    uint32_t const threads = renderThreadPool.numMaxThreads();
    for (Passes::Pass* p : passes.all)
        if (p) p->clear();
    for (Passes::Pass* p : passes.pixelPasses)
        if (p) p->setThreadCount(threads);
    for (Passes::Pass* p : passes.shadowPasses)
        if (p) p->setThreadCount(threads);
    renderImage.clear();
    return threads;
}

bool Solver::startSamplingGuide(uint32_t noise)
{
    Camera const* const camera = renderCamera;
    uint2 const resolution = camera ? camera->sensor.resolution : uint2 {0, 0};
    uint4 const region = camera ? camera->sensor.region : uint4 {0, 0, 0, 0};
    uint32_t const emitters
        = scene ? uint32_t(std::min<uint64_t>(scene->lights.sampled.size, UINT32_MAX)) : 0;
    if (!samplingGuide.init(
            resolution, {region.x, region.y}, {region.z, region.w}, emitters, true, true, true))
        return false;
    guiding::SensorNoise& estimator = samplingGuide.sensorNoise;
    estimator.iTargetLevel = noise;
    // Target noise 0 stops no pixel for its noise: the samples limit or the time ends the render, so
    // that more samples keep lowering the error.
    estimator.noiseThreshold
        = noise == 0 ? 0.0f : estimator.noiseTargets[std::min(noise, guiding::kNoiseTargetCount - 1)];
    estimator.nTargetSamples = samplesLimit;
    estimator.nBaseSamples = 0xFFFFFFFFu;
    estimator.levelScale = -0.0f;
    return true;
}

void Solver::resetLoopState()
{
    ZiziroCpuDummy& owner = *adapter;
    Camera const* const camera = renderCamera;
    if (!accumulation.empty()) accumulation.fill({0.0f, 0.0f, 0.0f});
    for (ImageFloat& image : illuminanceImages)
        if (!image.isEmpty()) image.fill(0.0f);
    if (!cellIlluminance.isEmpty()) cellIlluminance.fill(0.0f);
    startGpuAccumulation();
    progressEstimate.reset(
        regionWidth * regionHeight, noiseFactor, timeLimited ? owner.settings.renderSeconds : 1e24f);
    updateStopwatch.start();
    falseColorStopwatch.start();
    statsStopwatch.start();
    progressStopwatch.start();
    scratchImage.allocate(camera ? camera->sensor.resolution : uint2 {0, 0});
    lastProgress = 0.0f;
    progressReportAsked = false;
    ended = EndCondition::None;
    cycleTiming = CycleTiming();
}

void Solver::runCycles(RegionPool& pool)
{
    int64_t cycleEnd = 0;
    double previousCheck = 0.0; // the render timer's seconds at the last limit check
    for (;;) {
        runCycle(pool, cycleEnd);
        if (cycleEndsRender(pool, previousCheck)) break;
        reportCycle();
        saveWhenDue(pool);
    }
}

void Solver::runCycle(RegionPool& pool, int64_t& cycleEnd)
{
    int64_t const released = nowNanoseconds();
    if (cycleTiming.cycles != 0) cycleTiming.controlNanoseconds += released - cycleEnd;
    __atomic_store_n(&workCursor, 0u, __ATOMIC_SEQ_CST);
    if (!renderThreadPool.waiting && !renderThreadPool.isStopping()) {
        preparePixelSource();
        renderThreadPool.dispatch();
    }
    bool completed = !renderThreadPool.waiting;
    for (;;) {
        if (!completed) completed = renderThreadPool.waitFor(std::chrono::milliseconds(1));
        drainGpuRing(completed);
        serveImageRequests(pool);
        if (completed) break;
        endCycleAtTimeLimit();
    }
    cycleEnd = nowNanoseconds();
    cycleTiming.cycleNanoseconds += cycleEnd - released;
    ++cycleTiming.cycles;
}

void Solver::endCycleAtTimeLimit()
{
    ZiziroCpuDummy& owner = *adapter;
    // Once every pixel holds a sample (a cycle of production has completed), a cycle that runs past
    // the limit ends there as a stop ends it, rather than at its end, which can be seconds later.
    if (!timeLimited || owner.stopRequested || phaseTracker.phase == Phase::NAVIGATION
        || phaseTracker.productionIterations == 0)
        return;
    if (owner.renderTimer.seconds() < owner.settings.renderSeconds) return;
    owner.stopRequested = true;
    ended = EndCondition::Time;
}

bool Solver::cycleEndsRender(RegionPool& pool, double& previousCheck)
{
    ZiziroCpuDummy& owner = *adapter;
    // A stop requested during the cycle ended it where the render threads were; the final pictures
    // follow at once, so no progress picture is made before them.
    bool const stopped = owner.stopRequested;
    if (!owner.abortRequested) {
        phaseTracker.step();
        if (!stopped && phaseTracker.shouldUpdate()) progressPictures(pool);
    }
    if (phaseTracker.phase == Phase::PRODUCTION_ADAPTATIVE) {
        adaptiveUpdate(pool);
    } else if (phaseTracker.samplesPerPixel >= samplesLimit) {
        owner.stopRequested = true;
        ended = EndCondition::Samples;
    }
    // In both phases: the adaptive update ends the render once the limit has passed; this
    // stops it at the cycle end nearest the limit.
    if (timeLimited && !owner.stopRequested) {
        double const elapsed = owner.renderTimer.seconds();
        if (timeLimitReached(elapsed, owner.settings.renderSeconds, elapsed - previousCheck)) {
            owner.stopRequested = true;
            ended = EndCondition::Time;
        }
        previousCheck = elapsed;
    }
    if (phaseTracker.phase > Phase::PRODUCTION_ENERGY_CONVERGING && phaseTracker.phaseIterations % 32 == 0)
        phaseTracker.level = uint16_t(std::min<uint32_t>(phaseTracker.level + 1u, 4096u));
    if (!owner.stopRequested && !owner.abortRequested) return false;
    // A stop that came once the time limit had passed ends the render at its limit.
    if (ended == EndCondition::None && !owner.abortRequested)
        ended = timeLimited && owner.stopCameAfterTimeLimit() ? EndCondition::Time : EndCondition::Stopped;
    return true;
}

void Solver::reportCycle()
{
    ZiziroCpuDummy& owner = *adapter;
    if (statsStopwatch.running()) {
        float const samples
            = float(regionWidth) * float(regionHeight) * float(phaseTracker.samplesPerPixel) * 0.001f;
        owner.showZiziroProgress(progressNow(), truncatedRate(samples / statsStopwatch.seconds()), 0);
    } else if (progressReportAsked) {
        owner.showZiziroProgress(lastProgress, 0, 0);
    }
    progressReportAsked = false;
}

void Solver::saveWhenDue(RegionPool& pool)
{
    ZiziroCpuDummy& owner = *adapter;
    if (interactive || loopBeautyPass.isNullHandle()) return;
    long const interval = loopBeautyPass["saveImage"].asInt(false, nullptr);
    if (interval >= 1 && owner.qsiSaveTimer.seconds() >= float(interval) * 600.0f) {
        periodicSave(pool);
        owner.qsiSaveTimer.start();
        owner.imageSaveTimer.start();
    }
}

void Solver::endRenderLoop(RegionPool& pool, uint32_t noise, uint32_t threads)
{
    ZiziroCpuDummy& owner = *adapter;
    owner.renderTimer.stop();
    bool written = true;
    if (!owner.abortRequested) {
        // A stop within the first cycle leaves pixels without a sample, which a picture would show
        // black: such a render saves nothing.
        if (interactive || everyRegionPixelSampled()) {
            written = finalPictures(pool);
            owner.rendered = true;
        }
        if (!interactive) owner.reportEnd(ended, ended == EndCondition::Noise ? noise : samplesLimit);
    }
    if (owner.abortRequested && lastProgress == 0.0f)
        owner.showZiziroProgress(owner.finished ? 1.0f : 3.0f, 0, 0);
    if (devOptionA() && threads != 0) accumulateThreadTimers(timers, renderThreadPool);
    statistics.printZiziroStatistics();
    scratchImage.release();
    loopBeautyPass = hv::didod_sdk::Node();
    // A final picture that could not be written fails the render (set before `finished`).
    if (!written) owner.failed = true;
}

bool Solver::everyRegionPixelSampled() const
{
    Vector2d<uint32_t, true> const& counts = renderImage.sampleCounts;
    if (regionEndX > counts.width || regionEndY > counts.height) return false;
    for (uint32_t y = regionY; y < regionEndY; ++y)
        for (uint32_t x = regionX; x < regionEndX; ++x)
            if (counts(x, y) == 0) return false;
    return true;
}

bool Solver::adaptiveUpdate(RegionPool& pool)
{
    ZiziroCpuDummy& owner = *adapter;
    statsStopwatch.stop();
    renderImage.qsiCamera.readLensEffects();
    QsiCamera& lens = renderImage.qsiCamera;
    float const exposure = lens.ndFactor() * (1.0f / effectiveShutter(lens)) * (effectiveIso(lens) * 0.01f);
    pullGpuImages();
    updateNoiseEstimate(pool, exposure);
    guiding::SensorNoise const& estimator = samplingGuide.sensorNoise;
    Vector<uint32_t, true> const& alive = samplingGuide.vPixelsAlive;
    double const budget
        = double(estimator.nSamplesHot) / (double(estimator.nPixelsHot) * double(samplesLimit));
    progressEstimate.update(uint32_t(std::min<uint64_t>(alive.size, UINT32_MAX)), estimator.nPixelsHot,
        estimator.meanNoiseHot, float(budget), owner.renderTimer.seconds());
    lastProgress = alive.size == 0 ? 1.0f : progressEstimate.progress;
    bool const converged = alive.size == 0 || lastProgress == 1.0f;
    if (progressStopwatch.seconds() > 0.25f) {
        progressStopwatch.start();
        progressReportAsked = true;
    }
    falseColorStep(pool);
    if (converged) {
        // With no pixel left above the noise target below its sample target, the samples limit ended
        // the render when it holds pixels still above the noise target, else the noise target did;
        // with such pixels left, the time limit did, or the noise estimate reached its end.
        bool const outOfTime = timeLimited && owner.renderTimer.seconds() >= owner.settings.renderSeconds;
        ended = estimator.nPixelsHot == 0 && estimator.nPixelsAtSamplesLimit != 0 ? EndCondition::Samples
            : estimator.nPixelsHot != 0 && outOfTime                              ? EndCondition::Time
                                                                                  : EndCondition::Noise;
        owner.stopRequest();
    }
    return converged;
}

float Solver::progressNow() const
{
    if (!statsStopwatch.running()) return lastProgress;
    ZiziroCpuDummy const& owner = *adapter;
    float const time = timeLimited ? owner.renderTimer.seconds() / owner.settings.renderSeconds : 0.0f;
    float const samples = samplesLimit ? float(phaseTracker.samplesPerPixel) / float(samplesLimit) : 0.0f;
    float const larger = std::max(time, samples);
    return larger > 0.0f ? std::min(larger, 0.9999f) : 0.0f;
}

void Solver::updateNoiseEstimate(RegionPool& pool, float exposure)
{
    Tonemapping const* const tonemapping = readTonemapping();
    if (!tonemapping) return;
    samplingGuide.sensorNoise.update(pool, samplingGuide.vPixelsAlive, accumulation, illuminanceImages,
        renderImage.sampleCounts, *tonemapping, exposure);
}

void Solver::serveImageRequests(RegionPool& pool)
{
    ZiziroCpuDummy& owner = *adapter;
    if (!owner.imageRequested && !owner.writeRequestPending) return;
    // While a cycle runs the colour sums are read through a snapshot.
    bool const inFlight = renderThreadPool.waiting;
    mergeIlluminances(pool, inFlight);
    ImageFloat3 const* const colour = (!liveLightImages.empty() || inFlight) ? &mergedColor : nullptr;
    EnumGenerateMode const mode
        = phaseTracker.phase > Phase::PRODUCTION_ENERGY_CONVERGING ? GENERATE_PRODUCTION : GENERATE_EARLY;
    generateImage(pool, nullptr, colour, mode, denoiseWanted(owner.writeRequestPending));
    if (owner.takeImageRequest()) owner.notify(renderImage, hv::String());
    SolverOld::WriteRequest request;
    if (owner.takeWriteRequest(request))
        owner.writeImage(request.node, request.path, request.depth, request.colorSpace, nullptr);
}

} // namespace hv::didod::ziziro::cpu
