#pragma once
// The files a render of a scene reads, for the solvers that record them (a render image names what
// it was made from). The render control, which owns that list, answers it; the solvers below it ask
// through this hook.
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod {

using SceneReadsLister = std::vector<hv::String> (*)(const hv::didod_sdk::Scene& scene);

// Sets the one lister (the render control's, at the start of the process). True, for a static
// initialiser.
bool setSceneReadsLister(SceneReadsLister lister);

// The real path of each file a render of the scene reads, each once; empty without a lister.
std::vector<hv::String> filesARenderReads(const hv::didod_sdk::Scene& scene);

} // namespace hv::didod
