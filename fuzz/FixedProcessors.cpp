// Linked into every fuzz target: the process sees one processor, the first one it may run on. The
// code under test sizes its thread fan-outs from the processor count (the scene's hashing of
// large node lists, the worker pools), and work shared out to helper threads reaches other
// coverage with every schedule; the count also differs from machine to machine. These definitions
// in the executable take the place of the C library's for the program and the libraries it loads.
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

extern "C" {

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) noexcept
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (syscall(SYS_sched_getaffinity, pid, sizeof allowed, &allowed) < 0) return -1;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
    std::memset(set, 0, size);
    if (first < CPU_SETSIZE && size_t(first) < size * 8) CPU_SET_S(first, size, set);
    return 0;
}

int get_nprocs() noexcept { return 1; }

int get_nprocs_conf() noexcept { return 1; }
}
