#pragma once
// What memory the machine can give this process now, and what the process holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hv::os {

// MemAvailable + SwapFree (kB lines of /proc/meminfo) in bytes; 0 without a MemAvailable line.
uint64_t availableFromMeminfo(std::string_view text);
// The bytes the machine can give now: /proc/meminfo, else the physical memory size.
uint64_t availableMemory();
// availableMemory(), at most what the process's address-space limit (RLIMIT_AS) leaves.
uint64_t availableToProcess();
// The address-space limit (RLIMIT_AS) in bytes, and what it leaves unmapped now; UINT64_MAX for
// both when there is none.
uint64_t addressSpaceLimit();
uint64_t addressSpaceLeft();
// The address space a thread started with the default attributes takes: its stack and guard page.
uint64_t threadStackBytes();
// How many of want threads, each mapping `each` bytes beside its stack, the address-space limit
// leaves room for once `keep` more bytes are mapped; want when there is no limit.
uint32_t threadsWithinAddressSpace(uint32_t want, uint64_t each = 0, uint64_t keep = 0);
// How many of want threads the system would start now, found by starting as many children that end
// at once and reaping them before the answer (so that they no longer count); failure, when fewer,
// receives the system's error number. Plain system calls only, no allocation: safe before any
// library's initialiser has run, and where memory has run out.
int startableThreads(int want, int* failure = nullptr) noexcept;
// Under an address-space limit, at most one allocation arena per GB of it (each arena a thread
// opens reserves 64 MB of address space), so that the threads' arenas leave room for their stacks
// and the render; nothing without a limit. The renderer's threads are many and mostly idle.
void fitArenasToAddressSpace();
// The arenas a limit of so many bytes leaves: one a GB, at least 1, at most INT_MAX.
int arenasForAddressSpace(uint64_t limit);
// The process's resident memory in bytes (/proc/self/statm); 0 when it cannot be read.
uint64_t residentMemory();
// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t physicalMemory();
// What memory is left to the process, as a clause for a message ("N MB are left under the
// address-space limit", or "N MB of memory are available" without one); allocates nothing, so that it
// can describe a failure for want of memory (nor do the readers above).
void describeMemoryLeft(char* out, size_t room) noexcept;
// How many memory shortages the process has said so far: every memory message carries the clause
// above, so each description counts one.
uint64_t memoryShortagesSaid() noexcept;

// The process's mapped memory in bytes (/proc/self/statm): its whole address space, and its data
// and stack mappings, the sizes the address-space (RLIMIT_AS) and data (RLIMIT_DATA) limits
// count. Both 0 when they cannot be read.
struct MappedMemory {
    uint64_t addressSpace = 0;
    uint64_t data = 0;
};
MappedMemory mappedMemory();

} // namespace hv::os
