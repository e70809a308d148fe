#pragma once
// When a time-limited render stops: the limit is checked between cycles, and a cycle takes as long
// as the picture's size and the machine's load make it (seconds at a large size on a busy machine),
// so the stop comes at the cycle end nearest the limit rather than at the first one past it.

namespace hv::didod::ziziro::cpu {

// True when the render should stop after a cycle that ended `elapsed` seconds into a render limited
// to `limit` seconds, the last cycle having taken `lastCycle` seconds: at the limit or past it, or
// when the next cycle, if as long as the last, would end farther past the limit than the render now
// stands before it.
inline bool timeLimitReached(double elapsed, double limit, double lastCycle)
{
    if (elapsed >= limit) return true;
    return lastCycle > 0.0 && elapsed + 0.5 * lastCycle > limit;
}

} // namespace hv::didod::ziziro::cpu
