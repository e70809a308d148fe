#pragma once
// The frame-time report: one line per enabled timer and a total.

#include <cstdint>

#include "didod/core/base/Clock.h"
#include "didod/core/base/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod {

struct TimingEntry {
    hv::String name;
    Stopwatch watch;
    uint32_t count = 0; // frames or calls timed
    bool enabled = false;
};

void logFrameTiming(Vector<TimingEntry, true> const& entries, hv::String title);

} // namespace hv::didod
