#pragma once
// The render scene's record of the SDK scene's default or override material.
#include <cstdint>

#include "didod_sdk/api/Handles.h"

namespace hv::didod {

struct MaterialSelection {
    hv::didod_sdk::Node node; // empty when none is set
    int32_t index = -1;       // the node's position in the material list; -1 without one
    bool found = false;       // index >= 0
    bool changed = false;     // node differs from the one the previous resolution saw
};

} // namespace hv::didod
