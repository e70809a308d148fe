// Image generation (exposure, tone mapping, sharpness, noise and grain, the production picture, the
// display picture) and the energy convergence that ends the convergence phase.

#include <cmath>
#include <mutex>

#include "didod/core/camera/Camera.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/lens/QsiCamera.h"
#include "didod/core/qsi/PixelRuns.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"
#include "didod_sdk/api/AcceptedNodes.h"

namespace hv::didod::ziziro::cpu {

float Solver::cameraExposure()
{
    QsiCamera& lens = renderImage.qsiCamera;
    float const iso = effectiveIso(lens);
    float const shutter = effectiveShutter(lens);
    return (lens.ndFactor() * iso) * (0.01f / shutter);
}

Tonemapping const* Solver::readTonemapping()
{
    Camera* const camera = adapter ? adapter->camera : nullptr;
    if (!camera) return nullptr;
    hv::didod_sdk::Node const cameraNode
        = camera->cameraPath.isNullHandle() ? hv::didod_sdk::Node() : camera->cameraPath.leaf();
    if (!cameraNode.isNullHandle())
        camera->sensor.readTonemapping(hv::didod_sdk::acceptedNode(cameraNode, "sensor"));
    return camera->sensor.tonemapping;
}

bool Solver::generateImage(RegionPool& pool, EnumGenerateMode mode, bool denoise, bool display)
{
    return generateImage(
        pool, nullptr, liveLightImages.empty() ? nullptr : &mergedColor, mode, denoise, display);
}

bool Solver::generateImage(RegionPool& pool, ImageFloat const* illuminance, ImageFloat3 const* colour,
    EnumGenerateMode mode, bool denoise, bool display)
{
    Camera* const camera = adapter ? adapter->camera : nullptr;
    if (!camera) return true; // nothing to make
    hv::didod_sdk::Scene const sdk = adapter->scene;

    renderImage.qsiCamera.readLensEffects();
    float const exposure = cameraExposure();

    Tonemapping const* const tonemapping = readTonemapping();

    hv::didod_sdk::Node const sdkCamera = sdk.isNullHandle() ? hv::didod_sdk::Node() : sdk.camera();
    double sharpness = 0.0;
    if (!sdkCamera.isNullHandle()) {
        hv::didod_sdk::Node const sensor = hv::didod_sdk::acceptedNode(sdkCamera, "sensor");
        if (!sensor.isNullHandle()) sharpness = sensor["sharpness"].asReal(true, nullptr);
    }
    renderImage.setSharpness(float(std::isnan(sharpness) ? 0.0 : std::clamp(sharpness, 0.0, 100.0)));

    renderImage.setImageNoise(false, hv::String(), 0.0f, 0.0f);
    renderImage.setFilmGrain(false, 0.0f, 0.0f, 0.0f);
    hv::didod_sdk::Node const settingsNode = sdk.isNullHandle() ? hv::didod_sdk::Node() : sdk.settings(false);
    hv::didod_sdk::Node const grain = hv::didod_sdk::acceptedNode(settingsNode, "noiseAndGrain");
    if (!grain.isNullHandle() && grain.isTypeOf("sensorNoise")) {
        renderImage.setImageNoise(true, grain["type"].asString(false, nullptr),
            float(grain["weight"].asReal(false, nullptr)),
            float(grain["chromaticity"].asReal(false, nullptr)));
    } else if (!grain.isNullHandle() && grain.isTypeOf("filmGrain")) {
        renderImage.setFilmGrain(true, float(grain["averageRadius"].asReal(false, nullptr) * 0.125),
            float(grain["deviation"].asReal(false, nullptr) * 0.25),
            float(grain["chromaticity"].asReal(false, nullptr)));
    }

    renderImage.denoise = denoise;
    bool const gpu = !settingsNode.isNullHandle() && settingsNode["useGpu"].asBool(false, nullptr);
    qsi::EnumTonemappingMode const toneMode = mode == GENERATE_FINAL_FLOAT
        ? qsi::EnumTonemappingMode::Unclamped
        : qsi::EnumTonemappingMode::Clamped;
    bool whole = true;
    if (tonemapping && gpuAccumulation && renderImage.gpu) {
        // A picture the GPU side cannot make as the processor would is made on the processor from
        // the GPU's accumulation.
        if (!renderImage.gpuGenerates(*tonemapping, toneMode)) pullGpuImages();
        whole = renderImage.generateImageFromPRO(gpu, *tonemapping, accumulation, mergedIlluminance,
            {regionX, regionY}, {regionWidth, regionHeight}, exposure, toneMode, mode == GENERATE_EARLY);
    } else if (tonemapping) {
        whole = renderImage.generateImageFromPRO_CPU(gpu, *tonemapping, colour ? *colour : accumulation,
            illuminance ? *illuminance : mergedIlluminance, {regionX, regionY}, {regionWidth, regionHeight},
            exposure, toneMode, mode == GENERATE_EARLY);
    }

    if (phaseTracker.phase == Phase::PRODUCTION_ENERGY_CONVERGING && phaseTracker.phaseIterations != 0)
        recordEnergy(measureEnergy(pool));

    if (mode == GENERATE_FINAL || mode == GENERATE_FINAL_FLOAT) renderImage.applyFilmGrainOrNoise();
    if (display)
        renderImage.generateDisplayImage(adapter->passNode, adapter->outputColorSpace(), nullptr, true);
    return whole;
}

float Solver::measureEnergy(RegionPool& pool)
{
    uint64_t const pixels = uint64_t(regionWidth) * regionHeight;
    Vector2d<float3, true> const& picture = renderImage.picture;
    if (pixels == 0 || picture.empty() || regionEndX > picture.width || regionEndY > picture.height)
        return 0.0f;
    float total = 0.0f;
    std::mutex totalLock;
    uint32_t const x0 = regionX, y0 = regionY;
    pool.run({0, 0}, {regionWidth, regionHeight}, false, [&](ThreadRegion& w) {
        float part = 0.0f;
        forEachSpanInRuns(w, kPixelRun, [&](uint32_t xs, uint32_t y, uint32_t count) {
            float3 const* row = picture.data + uint64_t(y + y0) * picture.width + x0;
            for (uint32_t x = xs; x < xs + count; ++x) {
                float const e = row[x].x + row[x].y + row[x].z;
                if (std::isfinite(e)) part += e;
            }
        });
        std::lock_guard<std::mutex> lock(totalLock);
        total += part;
    });
    return total / float(pixels);
}

void Solver::recordEnergy(float e)
{
    PhaseTracker& t = phaseTracker;
    bool stable = false;
    if (t.energy >= 1e-24f) {
        float const r = e / t.energy;
        float const change = (r - 1.0f) * 100.0f;
        logInfoTsDev("Energy: %g -> %g | Percentage : %g -> %g %%", double(t.energy), double(e),
            double(t.energyChange), double(change));
        t.energy = e;
        t.energyChange = change;
        stable = r < 1.005f;
        if (!stable) t.stableSteps = 0;
    } else if (t.energyChange != FLT_MAX && e < 1e-24f) {
        // A black picture twice in a row has settled.
        t.energy = e;
        t.energyChange = 0.0f;
        stable = true;
    } else {
        logInfoTsDev("First Energy: %g", double(e));
        t.energyChange = 100.0f;
        t.energy = e;
        t.stableSteps = 0;
    }
    if (stable && ++t.stableSteps > 3) {
        if (t.adaptive) {
            t.phase = Phase::PRODUCTION_ADAPTATIVE;
            logInfoDev("START PRODUCTION_ADAPTATIVE %d", int(t.productionIterations));
        } else {
            t.phase = Phase::PRODUCTION_UNIFORM;
            logInfoDev("START PRODUCTION_UNIFORM %d", int(t.productionIterations));
        }
        t.phaseIterations = 0;
    }
}

} // namespace hv::didod::ziziro::cpu
