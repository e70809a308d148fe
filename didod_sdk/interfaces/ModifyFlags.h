#pragma once
// The word a geometry modifier's Modify callback receives: change bits laid out like the render
// scene's change mask, which the callback sets for the parts of the scene it affects.
#include <cstdint>

#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

struct ModifyFlags {
    uint32_t bits = 0;
};

} // namespace hv::didod_sdk::interfaces
