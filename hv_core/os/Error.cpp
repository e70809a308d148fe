#include "hv_core/os/Error.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace hv::os {

namespace {

struct ErrorState {
    std::mutex lock;
    ErrorRecord record;
};

ErrorState& state()
{
    static ErrorState s;
    return s;
}

// Constructed before main so that the record exists from the start.
[[maybe_unused]] const ErrorState& g_errorStateAtStartup = state();

} // namespace

ErrorRecord currentError()
{
    std::lock_guard guard(state().lock);
    return state().record;
}

int64_t currentErrorCode()
{
    std::lock_guard guard(state().lock);
    return state().record.code;
}

String currentErrorCaller()
{
    std::lock_guard guard(state().lock);
    return state().record.caller;
}

String currentErrorMessage()
{
    std::lock_guard guard(state().lock);
    return state().record.message;
}

void setCurrentError(int64_t code, const String& caller, const String& message)
{
    String trimmed = message.trim(true, true);
    std::lock_guard guard(state().lock);
    state().record.code = code;
    state().record.caller = caller;
    state().record.message = trimmed;
}

void captureCurrentError(const String& caller)
{
    int saved = errno;
    int64_t e = int64_t(int32_t(saved));
    String message;
    if (e != 0) {
        char buffer[256];
        message = String(strerror_r(saved, buffer, sizeof buffer));
    }
    const char* loader = dlerror();
    if (loader && *loader) {
        if (message.isEmpty())
            message = String(loader);
        else
            message = message + " [" + loader + "]";
    }
    setCurrentError(e, caller, message);
    errno = saved;
}

void clearCurrentError()
{
    std::lock_guard guard(state().lock);
    state().record = ErrorRecord();
    dlerror();
    errno = 0;
}

} // namespace hv::os
