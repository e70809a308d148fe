#include "didod/core/lens/LensProgress.h"

namespace hv::didod {

// Stand-in until the solver base lands.
void postLensProgress(SolverOld*, float, unsigned, unsigned) { }
void showSolverProgress(SolverOld*) { }

} // namespace hv::didod
