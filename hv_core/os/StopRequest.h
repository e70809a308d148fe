#pragma once
// The stop a signal asked the program for (SIGINT, SIGTERM, SIGHUP): the program's handler records
// it, and a long wait in any layer (the model read's child) looks at it to end early.

namespace hv::os {

// Records the stop's signal number; the first one stays. Safe in a signal handler.
void requestStop(int signal) noexcept;
// The first stop's signal number; 0 while none was asked for.
int stopSignal() noexcept;

} // namespace hv::os
