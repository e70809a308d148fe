#pragma once
// How the per-pass set-up makes its two solver kinds. The legacy solver is made through a
// hook: until that solver exists the hook logs why it cannot make one and returns null, and
// tests install a solver of their own through it.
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
