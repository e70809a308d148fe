#pragma once
// The cores this process may run on (its taskset), else all of the machine's: the "all threads"
// of the benchmarks that compare thread counts.
#include <algorithm>
#include <thread>

#include <sched.h>

namespace bench {

inline int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace bench
