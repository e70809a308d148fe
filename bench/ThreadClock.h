#pragma once
// The calling thread's CPU time in seconds: paired benchmarks time alternating blocks by it, so
// that the load of a shared machine falls on both sides alike.
#include <ctime>

namespace bench {

inline double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// The processor time of every thread of the process, in seconds.
inline double processSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

} // namespace bench
