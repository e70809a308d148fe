#pragma once
// What a CPU time limit leaves for the save. Where the soft and hard limits are one value (ulimit -t,
// prlimit --cpu=N) the kernel's SIGKILL at the hard limit would end the process without a save: the
// soft limit is lowered, so that SIGXCPU stops the render first and the save has the rest.

#include <cstdint>

#include "didod_sdk/api/Handles.h"

namespace hv::didod_cli {

// Before any library starts: remembers a hard limit that the soft one equals and keeps back a tenth
// of it (1 to 60 CPU seconds) until the render's size is known. No allocation.
void keepCpuTimeForTheStart() noexcept;

// The CPU seconds a stop and save of a picture of this many pixels take, on that many render
// threads: the threads' last work before they see the stop, making the picture from the samples and
// writing it and the render image.
double cpuSecondsToSave(uint64_t pixels, long threads);

// Keeps back cpuSecondsToSave of the scene's picture on its render threads, at most three quarters of
// the hard limit (a render must have time to take its first samples); nothing without such a limit.
void keepCpuTimeForTheSave(const hv::didod_sdk::Scene& scene);

} // namespace hv::didod_cli
