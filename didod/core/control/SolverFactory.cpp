#include "didod/core/control/SolverFactory.h"

#include <atomic>

#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

SolverOld* noLegacySolver(const hv::didod_sdk::Node& pass)
{
    hv::logError("Cannot create a legacy solver for pass '%s': the legacy solver is not available.",
        pass.name().c_str());
    return nullptr;
}

SolverOld* noZiziroSolver(bool, const hv::didod_sdk::Node&, const hv::didod_sdk::Node& pass)
{
    hv::logError("Cannot create a ziziro solver for pass '%s': the ziziro solver is not available.",
        pass.name().c_str());
    return nullptr;
}

std::atomic<LegacySolverFactory> g_legacy {noLegacySolver};
std::atomic<ZiziroSolverFactory> g_ziziro {noZiziroSolver};

} // namespace

LegacySolverFactory setLegacySolverFactory(LegacySolverFactory factory)
{
    return g_legacy.exchange(factory ? factory : noLegacySolver);
}

ZiziroSolverFactory setZiziroSolverFactory(ZiziroSolverFactory factory)
{
    return g_ziziro.exchange(factory ? factory : noZiziroSolver);
}

SolverOld* createLegacySolver(const hv::didod_sdk::Node& pass) { return g_legacy.load()(pass); }

SolverOld* createZiziroSolver(
    bool interactive, const hv::didod_sdk::Node& settings, const hv::didod_sdk::Node& pass)
{
    return g_ziziro.load()(interactive, settings, pass);
}

} // namespace hv::didod
