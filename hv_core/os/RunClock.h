#pragma once
// The time the process has run: the monotonic clock less the time the process was suspended (a
// SIGSTOP, Ctrl-Z, a frozen control group, a paused machine). A watch thread wakes every
// kRunWatchPeriodNs; the clock moves on at most kRunGapAllowanceNs beyond the watch's last wake, so a
// suspension longer than that counts only that much, at once on every thread that reads the clock
// after it (the watch need not have woken first). Without the watch the clock is the monotonic one.
#include <cstdint>

namespace hv::os {

constexpr int64_t kRunWatchPeriodNs = 50'000'000;
constexpr int64_t kRunGapAllowanceNs = 250'000'000;

// Starts the watch once per process (later calls do nothing); false when the system refused its
// thread, the clock then being the monotonic one.
bool watchSuspensions() noexcept;
// The nanoseconds the process was found suspended since the watch started; never decreases.
int64_t suspendedNanoseconds() noexcept;

} // namespace hv::os
