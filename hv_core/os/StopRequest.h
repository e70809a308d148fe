#pragma once
// The stop a signal asked the program for (SIGINT, SIGTERM, SIGHUP, SIGXCPU): the program's handler
// records it, and a long wait in any layer (the model read's child) or a long read looks at it to end
// early.
#include <cstdint>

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

// Whether a stop was asked for (stopSignal() != 0), as a long read or computation looks at it while it
// goes: the readers of model, stage and scene files every so many lines, items or bytes (StopLook).
// Its cost is two relaxed loads.
bool stopAsked() noexcept;

// A loop's look at the stop at its first step and every `every`-th step after it: true once a stop
// was asked for, looked at then.
class StopLook {
public:
    explicit StopLook(uint32_t every) noexcept : m_every(every ? every : 1), m_left(1) { }
    bool operator()() noexcept
    {
        if (--m_left != 0) return false;
        m_left = m_every;
        return stopAsked();
    }

private:
    uint32_t m_every, m_left;
};

// Tests: the look (stopAsked) that is the given number from now asks for a stop with the signal, as a
// stop signal during a long read would; 0 looks turn it off. clearStopForTesting undoes every stop
// asked for, so that later tests of the process read on.
void stopAtLookForTesting(uint64_t looks, int signal) noexcept;
void clearStopForTesting() noexcept;

} // namespace hv::os
