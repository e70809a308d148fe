#pragma once
// The stop a signal asked the program for (SIGINT, SIGTERM, SIGHUP, SIGXCPU): the program's handler
// records it, and a long wait in any layer (the model read's child) looks at it to end early.

namespace hv::os {

// Records the stop's signal number. Returns the number recorded before (0 for the first stop).
// Safe in a signal handler.
int requestStop(int signal) noexcept;
// The latest stop's signal number; 0 while none was asked for.
int stopSignal() noexcept;
// The signal the stop is taken for (what a program that it ends reports): the latest one, except
// that an interrupt (SIGINT, a user's Ctrl-C) never takes the place of another kind, so that a stop
// in which a termination request, a hang-up or the CPU limit took part is taken for the latest of
// those. 0 while none was asked for.
int stopCause() noexcept;

} // namespace hv::os
