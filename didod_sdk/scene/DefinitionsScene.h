#pragma once
// The scene that holds only the built-in node definitions, from which the scenes read for
// references are cloned: a clone costs a fraction of loading the definitions again.
#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk {

// A clone of the scene that holds only the node definitions (loaded once); the set-up and each
// clone hold one process-wide mutex. The scene lives until the process ends.
Scene cloneOfDefinitionsScene();

} // namespace hv::didod_sdk
