#include "didod/core/solvers/ziziro/Solver.h"

#include "didod/core/denoise/RenderImageDenoise.h"

namespace hv::didod::ziziro::cpu {

bool Qsi::prepareDenoiseAuxCells()
{
    if (denoise) fillDenoiseAuxCells(denoiseAlbedo, denoiseNormal, albedoSum, normalSum, sampleCounts);
    return denoise;
}

bool Qsi::prepareDenoiseAuxPixels()
{
    if (denoise) fillDenoiseAuxPixels(denoiseAlbedo, denoiseNormal, albedoSum, normalSum, sampleCounts);
    return denoise;
}

Solver::Solver(bool interactiveRender, hv::didod_sdk::Node settingsNode, hv::didod_sdk::Node pass)
    : SolverPtCpu<Thread>(pass)
{
    interactive = interactiveRender;
    settings = settingsNode;
    beautyPass = pass;
}

Solver::~Solver()
{
    // No GPU object is ever made; the pointers stay null.
    gpuImageOps = gpuClear = raster = nullptr;
    // The render threads go first: a thread woken by the stop may still be inside its job, which reads
    // the solver's members.
    renderThreadPool.shutdown();
    passes.destroyPasses();
}

void Solver::run() { applySettings(); }

void Solver::applySettings() { engineSettings.read(beautyPass, settings); }

bool Solver::denoiseWanted(bool atEnd) const
{
    if (interactive) return settings["iprDenoise"].asBool(true, nullptr);
    hv::String const mode = beautyPass["denoiseImage"].asString(true, nullptr);
    if (mode.compareNoCase(hv::String("never")) == 0) return false;
    if (mode.compareNoCase(hv::String("atEachUpdate")) == 0) return true;
    return atEnd;
}

uint32_t Solver::targetNoise() const
{
    if (interactive) return 8;
    long const v = beautyPass["targetNoise"].asInt(true, nullptr);
    return v < 0 ? 0u : v > 10 ? 10u : uint32_t(v);
}

} // namespace hv::didod::ziziro::cpu
