#pragma once
// The time the process has run: the monotonic clock (which stands still while the machine sleeps, so
// that a machine's sleep or pause is left out) less the time the process was stopped (a SIGSTOP,
// Ctrl-Z or a debugger's stop, then continued; a frozen control group). Time the process was runnable
// but not running (starved by other processes, throttled by a control group's quota) counts.
//
// A watch thread wakes every kRunWatchPeriodNs and reads the system's account of itself
// (/proc/thread-self/schedstat: the time it spent on a processor and waiting for one). While the watch
// is more than kRunGapAllowanceNs late, every thread that reads the clock finds it standing at the
// allowance (the watch need not have woken first for a stop to count at once); when the watch wakes,
// the part of the late time that it spent neither running nor waiting to run is kept as stopped, and
// the clock moves on by the rest (starved time counts). Of a stop, the allowance at most counts as
// run time. Without the watch, or where the system keeps no such account, the clock is the monotonic one.
#include <cstdint>

namespace hv::os {

constexpr int64_t kRunWatchPeriodNs = 50'000'000;
constexpr int64_t kRunGapAllowanceNs = 100'000'000;

// CLOCK_MONOTONIC in nanoseconds. Async-signal-safe.
int64_t monotonicNanoseconds() noexcept;

// Starts the watch once per process (later calls do nothing); false when the system refused its
// thread or keeps no account of a thread's waiting, the clock then being the monotonic one.
bool watchSuspensions() noexcept;
// The nanoseconds the process was found stopped since the watch started; never decreases.
int64_t stoppedNanoseconds() noexcept;
// monotonicNanoseconds() less stoppedNanoseconds(): the clock of a render's time.
int64_t runNanoseconds() noexcept;

} // namespace hv::os
