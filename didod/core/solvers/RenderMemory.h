#pragma once
// What a render's buffers take against what the machine can give: the check that refuses a render
// before its allocations would have the kernel end the process. Both solvers ask it at their start,
// each with its own buffers' bytes.

#include <cstdint>
#include <string_view>

#include "didod/core/base/ByteCount.h"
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
// with a margin of 1/16 kept back; empty when they fit or when the estimate is below
// kMemoryCheckFloor. It states the need, the margin and what is available.
hv::String memoryShortage(uint2 size, uint64_t needed, uint64_t available);
// The error line for a render of `size`, estimated at `needed` bytes, whose buffers could not be
// allocated after the check: the same figures, against what the process can have now.
hv::String renderAllocationFailure(uint2 size, uint64_t needed);

// The least address space kept beside a render's threads and buffers for what it allocates as it
// goes (its control threads, its pictures' conversion and writing among it).
constexpr uint64_t kRenderSlackBytes = uint64_t(64) << 20;

// The render threads of want that the address-space limit leaves room for, each mapping `each`
// bytes beside its stack, once `buffers` more bytes are mapped: they take at most half of what the
// buffers leave, and kRenderSlackBytes stay free. At least 1, with a warning when fewer than want.
uint32_t renderThreadsWithinLimit(uint32_t want, uint64_t each, uint64_t buffers);

// The check of a render start, made before any of its buffers: memoryShortage against what the
// machine can give now plus `held`, the bytes the solver holds for its last render and frees as it
// makes the new buffers; what the machine can give is at most what the address-space limit leaves.
// Empty, without reading the machine's figures, below kMemoryCheckFloor or
// when the render needs no more than it holds.
hv::String renderMemoryShortage(uint2 size, uint64_t needed, uint64_t held = 0);

} // namespace hv::didod
