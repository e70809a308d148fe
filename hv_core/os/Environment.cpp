#include "hv_core/os/Environment.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Error.h"

#include <cstdlib>
#include <mutex>

extern char** environ;

namespace hv::os {

namespace {
// Taken before the error lock whenever both are held.
std::mutex& envLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

StringVector env()
{
    StringVector entries;
    std::lock_guard guard(envLock());
    for (char** e = environ; e && *e; ++e) entries.push_back(String(*e));
    return entries;
}

String getEnv(const String& name)
{
    if (name.isEmpty()) return String();
    std::lock_guard guard(envLock());
    clearCurrentError();
    const char* value = std::getenv(name.c_str());
    captureCurrentError("getEnv");
    return value ? String(value) : String();
}

int64_t setEnv(const String& name, const String& value, bool overwrite)
{
    if (name.isEmpty()) return -1;
    String current = getEnv(name);
    if (!current.isEmpty() && !overwrite) return 0;
    std::lock_guard guard(envLock());
    clearCurrentError();
    int rc = value.isEmpty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    captureCurrentError("setEnv");
    return rc;
}

int64_t unsetEnv(const String& name) { return setEnv(name, String(), true); }

int64_t putEnv(const String& assignment)
{
    String name = assignment.toFirst('=', false);
    String value = assignment.fromFirst('=', false);
    if (name.isEmpty()) {
        logError("Expected 'name=value' input for putEnv, got '%s'.", assignment.c_str());
        return -1;
    }
    return value.isEmpty() ? unsetEnv(name) : setEnv(name, value, true);
}

String getPath() { return getEnv("PATH"); }

int64_t setPath(const String& value) { return setEnv("PATH", value, true); }

} // namespace hv::os
