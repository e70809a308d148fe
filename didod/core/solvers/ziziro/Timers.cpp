#include "didod/core/solvers/ziziro/Timers.h"

#include <cstdio>

#include "didod/core/solvers/ziziro/Thread.h"

namespace hv::didod::ziziro::cpu {

namespace {
char const* const kNames[20] = {"OnInitialize", "OnClearBuffer", "Primary", "TraceRay", "Miss", "Hit", "DL",
    "Material Sample", "Only Render", "Show Image", "Image Merge Luminances", "Image Update samples",
    "Image Generation Production", "Image Copy XYZ1x1", "Render Threads", "Render Threads Inactivity",
    "Deferred Add Samples Inactivity", "Iteration excluding render", "BuildSDtree", "IPR"};
} // namespace

Timers::Timers()
{
    if (!entries.allocate(kEntries)) return;
    for (uint32_t i = 0; i < kEntries; ++i) {
        char name[8];
        if (i < 20) {
            entries[i].name = hv::String(kNames[i]);
        } else {
            std::snprintf(name, sizeof name, "%s%u", i < 29 ? "IPR" : "AUX", i < 29 ? i - 19 : i - 28);
            entries[i].name = hv::String(name);
        }
    }
}

void Timers::accumulate(Timers const& thread)
{
    if (thread.size() != size()) return;
    for (uint64_t i = 0; i < size(); ++i) {
        Timer const& t = thread[i];
        if (t.stopwatch.startTime == 0) continue;
        entries[i].count += t.count;
        if (!t.stopwatch.running())
            entries[i].stopwatch.stopTime += t.stopwatch.stopTime - t.stopwatch.startTime;
    }
}

Timers& threadTimers()
{
    if (Thread* w = dynamic_cast<Thread*>(hv::didod::Thread::current())) return w->timerTable;
    thread_local Timers own;
    return own;
}

} // namespace hv::didod::ziziro::cpu
