#pragma once
// The threads the system still lets the process start (the user's process limit, the control
// group's), asked before a library that cannot survive a refused thread starts its own.

#include <cstdint>

namespace hv::didod_cli {

// The error box for a thread the system refused with the error number failure: "Out of memory: ..."
// for EAGAIN and ENOMEM, else "The system refused ..."; the system's reason either way; no allocation.
void printThreadRefused(int failure) noexcept;

// False, with the error box "Out of memory: the address-space limit of N MB leaves M MB beside the
// program's own K MB, and <what> needs at least <need> MB.", when the address-space limit leaves less
// than need bytes beside what the process has mapped. No allocation: safe before any library's
// initialiser has run.
bool addressSpaceRoom(const char* what, uint64_t need) noexcept;

// Starts the image library's shared workers (didod::startImageLibraryWorkers) once the address-space
// limit leaves room for a render. False, with the error box, when it does not or not one can start.
bool startImageWorkers();

} // namespace hv::didod_cli
