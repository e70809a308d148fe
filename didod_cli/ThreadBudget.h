#pragma once
// The threads the system still lets the process start (the user's process limit, the control
// group's), asked before a library that cannot survive a refused thread starts its own.

namespace hv::didod_cli {

// How many of want threads the system would start now, found by starting as many children that end
// at once and reaping them before the answer (so that they no longer count); failure, when fewer,
// receives the system's error number. Plain system calls only, no allocation: safe before any
// library's initialiser has run.
int startableThreads(int want, int* failure = nullptr) noexcept;

// The error box for a thread the system refused with the error number failure: "Out of memory: ..."
// for EAGAIN and ENOMEM, else "The system refused ..."; the system's reason either way; no allocation.
void printThreadRefused(int failure) noexcept;

// Starts the image library's shared workers, as many as it wants or as the system lets start when
// fewer (the library cannot survive a worker it fails to start: it hangs or aborts). False, with the
// error box, when not one can start.
bool startImageWorkers();

} // namespace hv::didod_cli
