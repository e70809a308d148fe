#pragma once
// The developer render counter: "/idRender.txt" under the per-user output directory holds the
// number of the last developer-mode production render.
#include <cstdint>

namespace hv::didod {

class DevSwitches;

// Advances the counter file and answers the new value, at most 1000000. 0 when developer mode
// is off or the file does not open; the file is never created here. Text that is not a number
// is written back as 0.
uint32_t nextRenderId();
// The same with the caller's developer switches.
uint32_t nextRenderId(DevSwitches& dev);

} // namespace hv::didod
