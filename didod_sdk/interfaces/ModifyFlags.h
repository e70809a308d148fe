#pragma once
// The change word a geometry modifier's Modify callback fills: one bit per part of the render
// scene its change affects (the scene update maps the bits onto its update flags).
#include <cstdint>

namespace hv::didod_sdk::interfaces {

struct ModifyFlags {
    uint32_t bits = 0;
};

} // namespace hv::didod_sdk::interfaces
