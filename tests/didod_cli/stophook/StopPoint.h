#pragma once
// A stop placed at a point of a render rather than at a time: solver factories whose solvers, at the
// point, call the sender once (a signal to the process, or a request through the SDK) and then hold
// there until the stop has reached them. Built into the test program (for SDK renders) and into the
// node library that the built program loads from its nodes folder (libStopHook.qnl).
#include <cstdint>
#include <string>

namespace didod_cli_test {

struct StopPoint {
    enum class Event {
        Claim,    // a ziziro render thread's claim of new samples, the claim-th of the cycle
        Sample,   // a dudiv render thread's sample, the claim-th of the start (over every thread)
        Start,    // the pass's start, before its first sample
        End,      // the pass's end, after its saves
        Progress, // the pass's first progress report while its render timer runs
        Hold,     // as Claim, but no stop: held there until the time limit has passed, then until the
                  // render stops itself (a line on the standard error when it has not in 30 s)
    };
    Event event = Event::Claim;
    std::string pass;   // the pass whose solver stops there
    uint32_t cycle = 1; // Claim: the production cycle (1 the first; 0 the navigation)
    uint32_t claim
        = 1; // Claim: the claim of that cycle, counted over every render thread; Sample: the sample
    // Claim and Progress: held there until the render timer has passed the pass's time limit, and
    // only then the stop.
    bool late = false;
};

// "claim PASS CYCLE CLAIM", "hold PASS CYCLE CLAIM", "sample PASS SAMPLE", "start PASS", "end PASS"
// or "progress PASS", the first and the last
// followed by "late" for a stop once the time limit has passed; false when the text is none of them.
bool parseStopPoint(const std::string& text, StopPoint& point);

// From now on, the passes the render front object makes solvers for stop at the point: the sender
// is called once there, and the solver then waits until its stop is requested (Event::End: until
// the process has taken a stop signal), giving up after two minutes.
void installStopPoint(const StopPoint& point, void (*send)());

// Gives back the factories installStopPoint replaced and frees what it added to the solvers made since,
// which must have gone.
void removeStopPoint();

// True once the sender has been called.
bool stopPointReached();

} // namespace didod_cli_test
