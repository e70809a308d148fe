#include "hv_core/os/RunClock.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace hv::os {

int64_t monotonicNanoseconds() noexcept
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

namespace {

// The system's account of the watch thread: nanoseconds on a processor and waiting for one.
struct Account {
    int64_t ran = 0;
    int64_t waited = 0;
};

// The watch thread's schedstat file, opened by the watch (so /proc/thread-self names it) and never
// closed; -1 without one.
std::atomic<int> g_accountFd {-1};

bool readAccount(Account* account) noexcept
{
    const int fd = g_accountFd.load();
    char text[96];
    const ssize_t got = fd < 0 ? -1 : ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return false;
    text[got] = '\0';
    int64_t fields[2] = {0, 0};
    const char* p = text;
    for (int64_t& field : fields) {
        while (*p == ' ') ++p;
        if (*p < '0' || *p > '9') return false;
        for (; *p >= '0' && *p <= '9'; ++p) field = field * 10 + (*p - '0');
    }
    account->ran = fields[0];
    account->waited = fields[1];
    return true;
}

// The watch's last wake, its account then and the time stopped up to it, written by the watch alone;
// the version is odd while they change, so that a reader takes the values of one wake.
std::atomic<uint32_t> g_version {0};
std::atomic<int64_t> g_lastWake {0};
std::atomic<int64_t> g_ranAtWake {0};
std::atomic<int64_t> g_waitedAtWake {0};
std::atomic<int64_t> g_stoppedAtWake {0};
std::atomic<bool> g_watching {false};

// The part of the interval since the last wake, beyond the allowance, that the watch spent neither on
// a processor nor waiting for one: stopped. It is never more than what a reader counted while the
// watch was late, so that the run time never goes back.
int64_t stoppedSince(int64_t lastWake, const Account& atWake, int64_t now, const Account& account) noexcept
{
    const int64_t other
        = now - lastWake - kRunGapAllowanceNs - (account.ran - atWake.ran) - (account.waited - atWake.waited);
    return std::max<int64_t>(0, other);
}

void noteWake(int64_t now, const Account& account) noexcept
{
    const Account atWake {g_ranAtWake.load(), g_waitedAtWake.load()};
    const int64_t stopped = stoppedSince(g_lastWake.load(), atWake, now, account);
    g_version.fetch_add(1);
    g_stoppedAtWake.store(g_stoppedAtWake.load() + stopped);
    g_lastWake.store(now);
    g_ranAtWake.store(account.ran);
    g_waitedAtWake.store(account.waited);
    g_version.fetch_add(1);
}

// Opens the watch's own account and takes its first reading; false where the system keeps none.
bool startAccount() noexcept
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    g_accountFd.store(fd);
    Account account;
    if (!readAccount(&account)) {
        g_accountFd.store(-1);
        ::close(fd);
        return false;
    }
    g_lastWake.store(monotonicNanoseconds());
    g_ranAtWake.store(account.ran);
    g_waitedAtWake.store(account.waited);
    return true;
}

struct WatchStart {
    std::atomic<int> state {0}; // 0 starting, 1 watching, 2 no account
};

void* watch(void* argument)
{
    auto* start = static_cast<WatchStart*>(argument);
    const bool accounted = startAccount();
    g_watching.store(accounted);
    start->state.store(accounted ? 1 : 2);
    if (!accounted) return nullptr;
    for (;;) {
        timespec pause {0, long(kRunWatchPeriodNs)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) != 0) { }
        const int64_t now = monotonicNanoseconds();
        Account account;
        if (readAccount(&account)) noteWake(now, account);
    }
    return nullptr;
}

// The watch's stack: it calls only the clock and reads, but the system adds the program's
// thread-local data to what a stack must hold, so larger sizes are tried when a small one is refused.
constexpr size_t kWatchStacks[] = {size_t(64) << 10, size_t(1) << 20, size_t(8) << 20};

bool startWatch() noexcept
{
    static WatchStart start;
    for (const size_t stack : kWatchStacks) {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return false;
        pthread_t thread;
        const bool started = ::pthread_attr_setstacksize(&attributes, stack) == 0
            && ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0
            && ::pthread_create(&thread, &attributes, &watch, &start) == 0;
        ::pthread_attr_destroy(&attributes);
        if (!started) continue;
        // The caller's clock counts stops from here on: the watch has its first account when this
        // returns.
        while (start.state.load() == 0) {
            timespec pause {0, 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
        return start.state.load() == 1;
    }
    return false;
}

} // namespace

bool watchSuspensions() noexcept
{
    static std::atomic<int> state {0}; // 0 not tried, 1 starting, 2 done
    int expected = 0;
    if (!state.compare_exchange_strong(expected, 1)) return g_watching.load();
    startWatch();
    state.store(2);
    return g_watching.load();
}

int64_t stoppedNanoseconds() noexcept
{
    if (!g_watching.load()) return 0;
    const int64_t now = monotonicNanoseconds();
    for (;;) {
        const uint32_t version = g_version.load();
        if ((version & 1u) != 0) continue;
        const int64_t last = g_lastWake.load();
        const int64_t stopped = g_stoppedAtWake.load();
        if (g_version.load() != version) continue;
        // A late watch is stopped with the process or starved: until it wakes and tells which, the
        // clock waits at the allowance.
        return stopped + std::max<int64_t>(0, now - last - kRunGapAllowanceNs);
    }
}

int64_t runNanoseconds() noexcept { return monotonicNanoseconds() - stoppedNanoseconds(); }

} // namespace hv::os
