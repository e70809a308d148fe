#pragma once
// Keeps the calling thread's processor set across a call that may pin it to one core (the
// high-priority ray-tracing device's creation, which pins the threads it starts and its caller).
#include <sched.h>

namespace hv::didod {

class KeepThreadAffinity {
public:
    KeepThreadAffinity() : m_saved(sched_getaffinity(0, sizeof m_set, &m_set) == 0) { }
    ~KeepThreadAffinity()
    {
        if (m_saved) (void)sched_setaffinity(0, sizeof m_set, &m_set);
    }
    KeepThreadAffinity(const KeepThreadAffinity&) = delete;
    KeepThreadAffinity& operator=(const KeepThreadAffinity&) = delete;

private:
    cpu_set_t m_set;
    bool m_saved;
};

} // namespace hv::didod
