#pragma once
// Progress of the lens effects and the production pictures, posted to the owning solver.

namespace hv::didod {

class SolverOld;

// The solver's render-image progress (fraction of one step of `steps`); nothing without a solver.
void postLensProgress(SolverOld* solver, float fraction, unsigned step, unsigned steps);
// The solver's current progress; nothing without a solver.
void showSolverProgress(SolverOld* solver);

} // namespace hv::didod
