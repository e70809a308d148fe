// The navigation phase: each cycle of the render threads is followed at once by an interactive picture.

#include <cmath>

#include "didod/core/base/Atomics.h"
#include "didod/core/camera/Camera.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/Stages.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"

namespace hv::didod::ziziro::cpu {

void Solver::preparePixelSource()
{
    ziziro::cpu::preparePixelSource(*this);
    relaxedStore(abortRender, uint8_t(adapter && adapter->abortRequested ? 1 : 0));
}

bool Solver::startNavigation(RegionPool& pool)
{
    ZiziroCpuDummy& owner = *adapter;
    Solver* const self = this;
    startRasterPreview();
    gpuAccumulation = false;
    __atomic_store_n(&workCursor, 0u, __ATOMIC_SEQ_CST);
    preparePixelSource();
    renderThreadPool.runAll([self](Thread& w) { self->renderJob(*self, w); });
    // The start cycle has ended (the first cycle samples its level again, which the GPU's additions
    // would count twice): the GPU accumulation starts after it.
    startGpuNavigation();

    Timer& ipr = timers[Timers::kIpr];
    ipr.stopwatch.reset();
    ipr.enabled = true;
    ipr.count = 1;
    ipr.stopwatch.resume();

    auto report = [&] {
        float value = 0.0f;
        if (interactive) {
            float const seconds = ipr.stopwatch.seconds();
            value = ipr.count == 0 ? -INFINITY : -float(ipr.count) / seconds;
        }
        owner.showZiziroProgress(value, 0, int32_t(targetNoise()));
    };

    for (;;) {
        __atomic_store_n(&workCursor, 0u, __ATOMIC_SEQ_CST);
        preparePixelSource();
        if (renderThreadPool.dispatch())
            while (!renderThreadPool.waitFor(std::chrono::milliseconds(1))) drainGpuRing(false);
        drainGpuRing(!renderThreadPool.waiting);

        hv::didod_sdk::Scene const sdk = scene ? scene->sdkScene : owner.scene;
        hv::didod_sdk::Node const settingsNode
            = sdk.isNullHandle() ? hv::didod_sdk::Node() : sdk.settings(true);
        bool const gpu = !settingsNode.isNullHandle() && settingsNode["useGpu"].asBool(false, nullptr);
        renderImage.qsiCamera.readLensEffects();

        if (!liveLightImages.empty()) {
            hv::didod_sdk::InputVector const entries
                = scene ? readLiveLights(scene->lights) : hv::didod_sdk::InputVector();
            for (uint32_t i = 0; i < liveLightImages.size; ++i)
                liveLightImages[i].multiplier = liveLightMultiplier(entries, i);
            recombineLiveLights(pool);
        }

        if (phaseTracker.phaseIterations >= phaseTracker.firstImageIteration) {
            if (phaseTracker.phaseIterations != phaseTracker.firstImageIteration
                && (owner.stopRequested || owner.abortRequested))
                return false;
            drawRasterFrame();
            float const exposure = cameraExposure();
            Camera* const camera = owner.camera;
            if (camera && !camera->sensor.tonemapping) readTonemapping();
            if (camera && camera->sensor.tonemapping) {
                uint4 const r = camera->sensor.region;
                hv::String const colourSpace = sdk.isNullHandle() ? hv::String() : sdk.colorSpace();
                if (gpuAccumulation)
                    gpuNavigationPicture(
                        *camera->sensor.tonemapping, colourSpace, {r.x, r.y}, {r.z, r.w}, exposure);
                else
                    renderImage.generateImageFromIPR_CPU(gpu, colourSpace, *camera->sensor.tonemapping,
                        phaseTracker.phaseIterations, accumulation, {r.x, r.y}, {r.z, r.w}, exposure);
            }
            owner.notify(renderImage, hv::String());
        }
        owner.publishedLevel = uint32_t(std::trunc(samplesToLevel(1.0)));
        report();
        if (owner.stopRequested || owner.abortRequested) return false;
        if (reportAssertions()) resetAssertions();
        phaseTracker.step();
        if (phaseTracker.phase != Phase::NAVIGATION) break;
        ipr.stopwatch.stop();
        ipr.count += 1;
        ipr.stopwatch.resume();
    }
    ipr.stopwatch.stop();
    report();
    return true;
}

} // namespace hv::didod::ziziro::cpu
