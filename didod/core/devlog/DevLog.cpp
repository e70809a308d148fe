#include "didod/core/devlog/DevLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "didod/core/base/Vector.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/text/String.h"

namespace hv::didod {

namespace {

std::mutex& devLogMutex()
{
    static std::mutex m;
    return m;
}

bool switchOn(char const* name) { return hv::os::getEnv(hv::String(name)) == "1"; }

void devLog(LogType type, bool timestamped, char const* format, va_list args)
{
    if (!logDevEnabled()) return;
    if (timestamped)
        hv::logMessageTsv(type, format, args);
    else
        hv::logMessagev(type, format, args);
}

} // namespace

bool DevSwitches::get(Cached& c, char const* name)
{
    std::lock_guard<std::mutex> lock(devLogMutex());
    if (!c.read) {
        c.on = switchOn(name);
        c.read = true;
    }
    return c.on;
}

bool DevSwitches::logDev() { return get(m_logDev, "DIDOD_LOG_DEV"); }
bool DevSwitches::devMode() { return get(m_devMode, "DIDOD_DEV"); }
bool DevSwitches::optionA() { return devMode() && get(m_optionA, "DIDOD_A"); }
bool DevSwitches::optionO() { return devMode() && get(m_optionO, "DIDOD_O"); }

DevSwitches& processDevSwitches()
{
    static DevSwitches s;
    return s;
}

bool logDevEnabled() { return processDevSwitches().logDev(); }
bool devModeEnabled() { return processDevSwitches().devMode(); }
bool devOptionA() { return processDevSwitches().optionA(); }
bool devOptionO() { return processDevSwitches().optionO(); }

bool isReleaseBuild() { return !devModeEnabled(); }

bool isDevSwitchA() { return devOptionA(); }

#define HV_DEV_LOG(name, type, ts)                                                                           \
    void name(char const* format, ...)                                                                       \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        devLog(type, ts, format, args);                                                                      \
        va_end(args);                                                                                        \
    }

HV_DEV_LOG(logInfoDev, LogType::Info, false)
HV_DEV_LOG(logWarningDev, LogType::Warning, false)
HV_DEV_LOG(logErrorDev, LogType::Error, false)
HV_DEV_LOG(logCustomDev, LogType::Custom, false)
HV_DEV_LOG(logInfoTsDev, LogType::Info, true)
HV_DEV_LOG(logWarningTsDev, LogType::Warning, true)
HV_DEV_LOG(logErrorTsDev, LogType::Error, true)
HV_DEV_LOG(logCustomTsDev, LogType::Custom, true)

#undef HV_DEV_LOG

// Trace buffer.

namespace {

constexpr uint64_t kTraceSize = 65536;

struct Trace {
    Vector<uint8_t, true> buffer;
    uint64_t total = 0;
    int32_t lock = 0;
};

Trace& trace()
{
    static Trace t;
    return t;
}

} // namespace

void traceMessage(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    hv::String const text = hv::String::formatv(format, args);
    va_end(args);
    char const* src = text.buf();
    uint64_t n = text.len();

    Trace& t = trace();
    while (__atomic_exchange_n(&t.lock, 1, __ATOMIC_ACQUIRE) != 0) { }
    if (!t.buffer.data) {
        if (!t.buffer.allocate(kTraceSize)) {
            __atomic_store_n(&t.lock, 0, __ATOMIC_RELEASE);
            return;
        }
        t.total = 0;
    }
    if (n > kTraceSize) { // only the last bytes of an oversized message are kept
        t.total += n - kTraceSize;
        src += n - kTraceSize;
        n = kTraceSize;
    }
    if (n > 0) {
        uint64_t const p = t.total % kTraceSize;
        uint64_t const first = std::min(n, kTraceSize - p);
        std::memcpy(t.buffer.data + p, src, first);
        std::memcpy(t.buffer.data, src + first, n - first);
        t.total += n;
    }
    __atomic_store_n(&t.lock, 0, __ATOMIC_SEQ_CST);
}

void printTrace()
{
    Trace& t = trace();
    if (!t.buffer.data) return;
    char const* b = reinterpret_cast<char const*>(t.buffer.data);
    if (t.total <= kTraceSize) {
        std::printf("%.*s", int(t.total), b);
    } else {
        uint64_t const p = t.total % kTraceSize;
        std::printf("%.*s", int(kTraceSize - p), b + p);
        std::printf("%.*s", int(p), b);
    }
    std::fflush(stdout);
}

// Assertion record.

namespace {

struct AssertionRecord {
    std::mutex mutex;
    uint64_t count = 0;
    char const* first = nullptr;
    char const* second = nullptr;
    char const* third = nullptr;
    char const* last = nullptr;
    bool reported = false;
};

AssertionRecord& assertions()
{
    static AssertionRecord r;
    return r;
}

} // namespace

void recordAssertion(char const* text)
{
    AssertionRecord& r = assertions();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.first)
        r.first = text;
    else if (!r.second)
        r.second = text;
    else if (!r.third)
        r.third = text;
    else
        r.last = text;
    r.count += 1;
}

void resetAssertions()
{
    AssertionRecord& r = assertions();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.count = 0;
    r.first = r.second = r.third = r.last = nullptr;
    r.reported = false;
}

bool reportAssertions()
{
    AssertionRecord& r = assertions();
    if (__atomic_load_n(&r.count, __ATOMIC_RELAXED) <= 2) return false;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.reported) {
        auto text = [](char const* s) { return s ? s : ""; };
        hv::logError("Assertions: %llu, 0: %s, 1: %s, 2: %s, L: %s", (unsigned long long)r.count,
            text(r.first), text(r.second), text(r.third), text(r.last));
        r.reported = true;
    }
    return true;
}

} // namespace hv::didod
