#include "didod/core/control/SolverFactory.h"

#include <atomic>

#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"

namespace hv::didod {

namespace {

SolverOld* builtinLegacySolver(const hv::didod_sdk::Node& pass) { return new Tiki(pass); }

SolverOld* builtinZiziroSolver(
    bool interactive, const hv::didod_sdk::Node& settings, const hv::didod_sdk::Node& pass)
{
    return ziziro::cpu::createZiziroCpuDummy(interactive, settings, pass);
}

std::atomic<LegacySolverFactory> g_legacy {builtinLegacySolver};
std::atomic<ZiziroSolverFactory> g_ziziro {builtinZiziroSolver};

} // namespace

LegacySolverFactory setLegacySolverFactory(LegacySolverFactory factory)
{
    return g_legacy.exchange(factory ? factory : builtinLegacySolver);
}

ZiziroSolverFactory setZiziroSolverFactory(ZiziroSolverFactory factory)
{
    return g_ziziro.exchange(factory ? factory : builtinZiziroSolver);
}

SolverOld* createLegacySolver(const hv::didod_sdk::Node& pass) { return g_legacy.load()(pass); }

SolverOld* createZiziroSolver(
    bool interactive, const hv::didod_sdk::Node& settings, const hv::didod_sdk::Node& pass)
{
    return g_ziziro.load()(interactive, settings, pass);
}

} // namespace hv::didod
