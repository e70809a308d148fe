#pragma once
// A test's hold on the process's address space, so that allocations past a point fail instead of
// taking the machine's memory.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

// Keeps the process's address space within `extra` bytes of what it has now, so that a start
// that allocated after all fails its allocations instead of taking the machine's memory. Not under
// the sanitizers, whose shadow memory needs the whole address space.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t extra)
    {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        uint64_t vm = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) vm = std::stoull(line.substr(7)) * 1024;
        if (vm == 0 || getrlimit(RLIMIT_AS, &m_old) != 0) return;
        rlimit limit = m_old;
        limit.rlim_cur = std::min<rlim_t>(m_old.rlim_max, rlim_t(vm + extra));
        m_set = setrlimit(RLIMIT_AS, &limit) == 0;
#else
        (void)extra;
#endif
    }
    ~AddressSpaceLimit()
    {
        if (m_set) setrlimit(RLIMIT_AS, &m_old);
    }
    AddressSpaceLimit(AddressSpaceLimit const&) = delete;
    AddressSpaceLimit& operator=(AddressSpaceLimit const&) = delete;

private:
    rlimit m_old {};
    bool m_set = false;
};
