#pragma once
// How the per-pass set-up makes its two solver kinds, each through a hook that tests may replace.
// The built-in ziziro hook makes the path tracer's adapter; the built-in legacy hook makes the
// legacy solver.
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class SolverOld;

using LegacySolverFactory = SolverOld* (*)(const hv::didod_sdk::Node& pass);
using ZiziroSolverFactory
    = SolverOld* (*)(bool interactive, const hv::didod_sdk::Node& settings, const hv::didod_sdk::Node& pass);

// Installs a factory; null restores the built-in one. Returns the factory it replaced.
LegacySolverFactory setLegacySolverFactory(LegacySolverFactory factory);
ZiziroSolverFactory setZiziroSolverFactory(ZiziroSolverFactory factory);

// A new solver of the kind for the pass, or null (the reason is logged).
SolverOld* createLegacySolver(const hv::didod_sdk::Node& pass);
SolverOld* createZiziroSolver(
    bool interactive, const hv::didod_sdk::Node& settings, const hv::didod_sdk::Node& pass);

} // namespace hv::didod
