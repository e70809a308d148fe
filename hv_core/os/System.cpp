#include "hv_core/os/System.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"

#include <cstdarg>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace hv::os {

namespace {

bool g_highPriority = false;

bool developerLogging()
{
    static std::mutex lock;
    static bool read = false;
    static bool on = false;
    std::lock_guard guard(lock);
    if (!read) {
        on = getEnv("DIDOD_LOG_DEV") == "1";
        read = true;
    }
    return on;
}

void developerLog(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
void developerLog(LogType type, const char* format, ...)
{
    if (!developerLogging()) return;
    va_list args;
    va_start(args, format);
    logMessagev(type, format, args);
    va_end(args);
}

// The processors the calling thread may run on, in ascending order.
std::vector<int> threadProcessors()
{
    std::vector<int> out;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) out.push_back(i);
    }
    return out;
}

// The processors the process was started on, read before main: a library that pins the thread it
// runs on (the ray-tracing library's builds in high-priority mode) must not shrink the set later
// thread counts and pins are made from.
const std::vector<int> g_startProcessors = threadProcessors();

const std::vector<int>& allowedProcessors() { return g_startProcessors; }

} // namespace

String currentLocale()
{
    static std::once_flag once;
    static String cached;
    std::call_once(once, [] {
        // The user's locale is not consulted: texts are chosen in English unless asked for.
        String code = String("en");
        static const char* const known[] = {"en", "es", "fr", "de"};
        for (const char* k : known)
            if (code.contains(String(k))) code = k;
        cached = code;
    });
    return cached;
}

String localizedItem(const ds::HashMap<String, String>& texts, const String& language)
{
    if (const String* t = texts.find(language)) return *t;
    if (const String* t = texts.find(currentLocale())) return *t;
    if (const String* t = texts.find(String("en"))) return *t;
    return String();
}

String machineName()
{
    long max = sysconf(_SC_HOST_NAME_MAX);
    if (max <= 0) max = 255;
    std::vector<char> buffer(size_t(max) + 1, '\0');
    if (gethostname(buffer.data(), buffer.size()) != 0) return String();
    buffer.back() = '\0';
    return String(buffer.data());
}

bool runningOnRosetta() { return false; }

void disableAppNap() { }
void enableAppNap() { }

void enableHighPriority() { g_highPriority = true; }

void disableHighPriority() { g_highPriority = false; }

bool useHighPriority() { return g_highPriority; }

int numProcessorGroups() { return 1; }

int numLogicalProcessors(int)
{
    const std::vector<int>& allowed = allowedProcessors();
    if (!allowed.empty()) return int(allowed.size());
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

bool shouldSetThreadAffinity(unsigned int) { return true; }

void setThreadAffinity(std::thread& thread, unsigned int processorIndex)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const std::vector<int>& allowed = allowedProcessors();
    if (processorIndex < allowed.size()) CPU_SET(allowed[processorIndex], &set);
    int rc = pthread_setaffinity_np(thread.native_handle(), sizeof set, &set);
    if (rc != 0)
        developerLog(LogType::Warning, "pthread_setaffinity_np failed: %d", rc);
    else
        developerLog(LogType::Info, "pthread_setaffinity_np succeeded for thread %d", int(processorIndex));
}

} // namespace hv::os
