#pragma once
// The path tracer's table of 38 named stopwatches: one per solver, one per render thread. Entries are
// addressed by position (kIpr is the one the iteration driver times).

#include <cstdint>

#include "didod/core/base/Clock.h"
#include "didod/core/base/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod::ziziro::cpu {

struct Timer {
    hv::String name;
    Stopwatch stopwatch; // a stop stamp of 0 means running
    uint32_t count = 0;
    bool enabled = true;
};

class Timers {
public:
    static constexpr uint32_t kEntries = 38;
    static constexpr uint32_t kIpr = 19; // "IPR"; 20..28 "IPR1".."IPR9", 29..37 "AUX1".."AUX9"

    // The 38 entries, stopwatches not running, counts 0, all enabled.
    Timers();

    Vector<Timer, false> entries;

    uint64_t size() const { return entries.size; }
    Timer& operator[](uint64_t i) { return entries[i]; }
    Timer const& operator[](uint64_t i) const { return entries[i]; }

    // Adds a render thread's table into this one (the solver's, whose watches are never started):
    // per position the counts, and stop minus start of every stopped entry into this entry's stop
    // stamp. A table of another length, and entries never started, add nothing.
    void accumulate(Timers const& thread);
};

class Thread;

// The timing table of the calling thread: its own table on a render thread of the path tracer, a
// thread-local table (built on the first request, destroyed at the thread's exit) on any other.
Timers& threadTimers();

} // namespace hv::didod::ziziro::cpu
