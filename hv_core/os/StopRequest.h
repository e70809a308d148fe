#pragma once
// The stop a signal asked the program for (SIGINT, SIGTERM, SIGHUP, SIGXCPU): the program's handler
// records it, and a long wait in any layer (the model read's child) looks at it to end early.

namespace hv::os {

// Records the stop's signal number: the latest one decides what the stop is taken for (its exit
// code). Returns the number recorded before (0 for the first stop). Safe in a signal handler.
int requestStop(int signal) noexcept;
// The latest stop's signal number; 0 while none was asked for.
int stopSignal() noexcept;

} // namespace hv::os
