#pragma once
// What a render's buffers take against what the machine can give: the check that refuses a render
// before its allocations would have the kernel end the process. Both solvers ask it at their start,
// each with its own buffers' bytes.

#include <cstdint>
#include <string_view>

#include "didod/core/base/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// Renders below this estimate are not checked.
constexpr uint64_t kMemoryCheckFloor = uint64_t(1) << 30;

// MemAvailable + SwapFree (kB lines of /proc/meminfo) in bytes; 0 without a MemAvailable line.
uint64_t availableFromMeminfo(std::string_view text);
// The bytes the machine can give now: /proc/meminfo, else the physical memory size.
uint64_t availableMemory();

// The error line for a render of `size` needing `needed` bytes when `available` does not hold them
// with a margin of 1/16; empty when they fit or when the estimate is below kMemoryCheckFloor.
hv::String memoryShortage(uint2 size, uint64_t needed, uint64_t available);

// The check of a render start, made before any of its buffers: memoryShortage against what the
// machine can give now plus `held`, the bytes the solver holds for its last render and frees as it
// makes the new buffers. Empty, without reading the machine's figures, below kMemoryCheckFloor or
// when the render needs no more than it holds.
hv::String renderMemoryShortage(uint2 size, uint64_t needed, uint64_t held = 0);

} // namespace hv::didod
