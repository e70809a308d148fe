// The lens effects' progress calls, defined beside the solver they post to.
#include "didod/core/lens/LensProgress.h"

#include "didod/core/solvers/SolverOld.h"

namespace hv::didod {

void postLensProgress(SolverOld* solver, float fraction, unsigned step, unsigned steps)
{
    if (solver) solver->notifyProgressQsi(fraction, step, steps);
}

void showSolverProgress(SolverOld* solver)
{
    if (solver) solver->showProgress();
}

} // namespace hv::didod
