// The node library "StopHook.qnl" that the end-to-end tests put in the built program's nodes folder:
// it defines no node kind; its libInit places the stop that "DIDOD_TEST_STOP_AT" names ("SIGNAL
// EVENT ...": TERM, INT, HUP or XCPU, then the point as parseStopPoint reads it), whose sender
// sends that signal to the program itself. With "DIDOD_TEST_SECOND_STOP_AT" (a part of a name, such
// as "plane.png.didod-save-"), the first temporary listed whose path holds it, after that stop, gets the same
// signal again, once more than the second in which a repeat is the same stop has passed; the
// saving thread then waits there for the end of the process.
#include <signal.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hv_core/fs/Fs.h"

#include "tests/didod_cli/stophook/StopPoint.h"

namespace {

int g_signal = SIGTERM;
std::atomic<int64_t> g_sentNs {0};
std::string g_secondAt;

int64_t monotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void pauseMs(long ms)
{
    timespec pause {0, ms * 1'000'000};
    ::nanosleep(&pause, nullptr);
}

void sendSignal()
{
    g_sentNs = monotonicNs();
    ::kill(::getpid(), g_signal);
}

void onLockStep(hv::fs::LockStep step, const char* path)
{
    if (step != hv::fs::LockStep::TemporaryListed || g_sentNs.load() == 0
        || !std::strstr(path, g_secondAt.c_str()))
        return;
    while (monotonicNs() - g_sentNs.load() < 1'200'000'000) pauseMs(10);
    ::kill(::getpid(), g_signal);
    for (int waited = 0; waited < 12000; ++waited) pauseMs(10);
}

int signalNamed(const std::string& name)
{
    if (name == "TERM") return SIGTERM;
    if (name == "INT") return SIGINT;
    if (name == "HUP") return SIGHUP;
    if (name == "XCPU") return SIGXCPU;
    return 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char* qndText()
{
    return R"({
        "libInfo": {
            "name": "Stop hook",
            "author": "Didod tests",
            "prefix": "stophook",
            "version": "1.0",
            "sdkVersion": "26.4"
        }
    })";
}

__attribute__((visibility("default"))) int libInit()
{
    const char* text = std::getenv("DIDOD_TEST_STOP_AT");
    if (!text) return 0;
    const std::string all(text);
    const size_t space = all.find(' ');
    g_signal = signalNamed(all.substr(0, space));
    didod_cli_test::StopPoint point;
    if (g_signal == 0 || space == std::string::npos
        || !didod_cli_test::parseStopPoint(all.substr(space + 1), point))
        return 1;
    didod_cli_test::installStopPoint(point, sendSignal);
    if (const char* second = std::getenv("DIDOD_TEST_SECOND_STOP_AT")) {
        g_secondAt = second;
        hv::fs::setLockStepCallForTesting(onLockStep);
    }
    return 0;
}

__attribute__((visibility("default"))) int libFree() { return 0; }

} // extern "C"
