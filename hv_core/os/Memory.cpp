#include "hv_core/os/Memory.h"

#include <atomic>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <sys/mman.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace hv::os {

namespace {

// The value of a "Name:   123 kB" line in bytes; false when the line is not there.
bool meminfoValue(std::string_view text, std::string_view name, uint64_t& bytes)
{
    for (size_t at = 0; at < text.size();) {
        size_t const end = std::min(text.find('\n', at), text.size());
        std::string_view const line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':')
            continue;
        uint64_t value = 0;
        size_t i = name.size() + 1;
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size() || line[i] < '0' || line[i] > '9') return false;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            if (value > (UINT64_MAX - 9) / 10) return false;
            value = value * 10 + uint64_t(line[i] - '0');
        }
        bool const kilo = line.substr(i).find("kB") != std::string_view::npos;
        if (kilo && value > UINT64_MAX / 1024) return false;
        bytes = kilo ? value * 1024 : value;
        return true;
    }
    return false;
}

// Reads the whole of a small system file into out (null-terminated) without allocating, so that it
// can be read where memory has run out; its length, or 0 when it cannot be read.
size_t readSmallFile(const char* path, char* out, size_t room)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t got = 0;
    while (got + 1 < room) {
        const ssize_t n = ::read(fd, out + got, room - 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    out[got] = '\0';
    return got;
}

// The first `count` page counts of /proc/self/statm; false when they cannot be read.
bool statmPages(unsigned long long* pages, int count)
{
    char text[256];
    if (readSmallFile("/proc/self/statm", text, sizeof text) == 0) return false;
    char* at = text;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        pages[i] = std::strtoull(at, &end, 10);
        if (end == at) return false;
        at = end;
    }
    return true;
}

// A child's whole life: it shares the memory and returns at once (the clone wrapper then ends it).
[[maybe_unused]] int endAtOnce(void*) noexcept { return 0; }

constexpr size_t kChildStack = 4096;

} // namespace

uint64_t availableFromMeminfo(std::string_view text)
{
    uint64_t available = 0, swap = 0;
    if (!meminfoValue(text, "MemAvailable", available)) return 0;
    if (!meminfoValue(text, "SwapFree", swap)) swap = 0;
    return available > UINT64_MAX - swap ? UINT64_MAX : available + swap;
}

uint64_t availableMemory()
{
    char text[16384];
    if (readSmallFile("/proc/meminfo", text, sizeof text) > 0)
        if (uint64_t const bytes = availableFromMeminfo(text)) return bytes;
    const uint64_t physical = physicalMemory();
    return physical ? physical : UINT64_MAX;
}

uint64_t addressSpaceLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return uint64_t(limit.rlim_cur);
}

int arenasForAddressSpace(uint64_t limit) { return int(std::clamp<uint64_t>(limit >> 30, 1, INT_MAX)); }

void fitArenasToAddressSpace()
{
    const uint64_t limit = addressSpaceLimit();
    if (limit != UINT64_MAX) mallopt(M_ARENA_MAX, arenasForAddressSpace(limit));
}

uint64_t addressSpaceLeft()
{
    const uint64_t limit = addressSpaceLimit();
    if (limit == UINT64_MAX) return limit;
    const uint64_t used = mappedMemory().addressSpace;
    return limit > used ? limit - used : 0;
}

uint64_t availableToProcess() { return std::min(availableMemory(), addressSpaceLeft()); }

uint64_t threadStackBytes()
{
    size_t stack = 8u << 20, guard = 4096;
    pthread_attr_t attr;
    if (::pthread_getattr_default_np(&attr) == 0) {
        (void)::pthread_attr_getstacksize(&attr, &stack);
        (void)::pthread_attr_getguardsize(&attr, &guard);
        ::pthread_attr_destroy(&attr);
    }
    return uint64_t(stack) + guard;
}

uint32_t threadsWithinAddressSpace(uint32_t want, uint64_t each, uint64_t keep)
{
    const uint64_t left = addressSpaceLeft();
    if (left == UINT64_MAX) return want;
    const uint64_t room = left > keep ? left - keep : 0;
    const uint64_t stack = threadStackBytes();
    const uint64_t perThread = each > UINT64_MAX - stack ? UINT64_MAX : each + stack;
    return uint32_t(std::min<uint64_t>(want, room / perThread));
}

uint64_t physicalMemory()
{
    long const pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

MappedMemory mappedMemory()
{
    MappedMemory out;
    unsigned long long pages[6] = {};
    const long page = sysconf(_SC_PAGESIZE);
    if (statmPages(pages, 6) && page > 0)
        out = {uint64_t(pages[0]) * uint64_t(page), uint64_t(pages[5]) * uint64_t(page)};
    return out;
}

uint64_t residentMemory()
{
    unsigned long long pages[2] = {};
    const long page = sysconf(_SC_PAGESIZE);
    return statmPages(pages, 2) && page > 0 ? uint64_t(pages[1]) * uint64_t(page) : 0;
}

namespace {
std::atomic<uint64_t> g_shortagesSaid {0};
} // namespace

uint64_t memoryShortagesSaid() noexcept { return g_shortagesSaid.load(std::memory_order_relaxed); }

void describeMemoryLeft(char* out, size_t room) noexcept
{
    g_shortagesSaid.fetch_add(1, std::memory_order_relaxed);
    if (!out || room == 0) return;
    constexpr uint64_t kMB = uint64_t(1) << 20;
    const uint64_t left = addressSpaceLeft();
    if (left != UINT64_MAX) {
        std::snprintf(
            out, room, "%llu MB are left under the address-space limit", (unsigned long long)(left / kMB));
        return;
    }
    const uint64_t available = availableMemory();
    if (available != UINT64_MAX)
        std::snprintf(out, room, "%llu MB of memory are available", (unsigned long long)(available / kMB));
    else
        std::snprintf(out, room, "the system does not tell what memory is available");
}

int startableThreads(int want, int* failure) noexcept
{
    if (want <= 0) return 0;
#if defined(__SANITIZE_THREAD__)
    // The thread checker cannot follow a raw clone's child (it runs without the checker's state): its
    // builds take every thread asked for as startable.
    (void)failure;
    return want;
#else
    // The children's ids first, then one stack each.
    const size_t idBytes = (size_t(want) * sizeof(pid_t) + kChildStack - 1) / kChildStack * kChildStack;
    const size_t bytes = idBytes + size_t(want) * kChildStack;
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        if (failure) *failure = errno;
        return 0;
    }
    auto* ids = static_cast<pid_t*>(block);
    char* stacks = static_cast<char*>(block) + idBytes;
    int started = 0;
    // No exit signal: the program sees no SIGCHLD, and an ignored SIGCHLD does not reap the children
    // behind the count's back; __WCLONE waits for such children.
    for (; started < want; ++started) {
        const pid_t id = ::clone(endAtOnce, stacks + size_t(started + 1) * kChildStack, CLONE_VM, nullptr);
        if (id < 0) {
            if (failure) *failure = errno;
            break;
        }
        ids[started] = id;
    }
    for (int i = 0; i < started; ++i) {
        int status = 0;
        while (::waitpid(ids[i], &status, __WCLONE) < 0 && errno == EINTR) { }
    }
    ::munmap(block, bytes);
    return started;
#endif
}

} // namespace hv::os
