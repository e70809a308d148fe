// The node library "StopHook.qnl" that the end-to-end tests put in the built program's nodes folder:
// it defines no node kind; its libInit places the stop that "DIDOD_TEST_STOP_AT" names ("SIGNAL
// EVENT ...": TERM, INT, HUP or XCPU, then the point as parseStopPoint reads it), whose sender
// sends that signal to the program itself.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/didod_cli/stophook/StopPoint.h"

namespace {

int g_signal = SIGTERM;

void sendSignal() { ::kill(::getpid(), g_signal); }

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
    return 0;
}

__attribute__((visibility("default"))) int libFree() { return 0; }

} // extern "C"
