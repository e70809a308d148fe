#include "didod/core/pool/ThreadStart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod {

namespace {

// "Out of memory: <what happened> (a thread needs ...; what is left)."
hv::String threadRefusal(const char* happened)
{
    constexpr uint64_t kMB = uint64_t(1) << 20;
    const unsigned long long stack = (hv::os::threadStackBytes() + kMB / 2) / kMB;
    if (hv::os::addressSpaceLimit() == UINT64_MAX)
        return hv::String::format("Out of memory: %s (a thread needs %llu MB of address space for its stack; "
                                  "no address-space limit is set, and the system refused it).",
            happened, stack);
    char left[96];
    hv::os::describeMemoryLeft(left, sizeof left);
    return hv::String::format(
        "Out of memory: %s (a thread needs %llu MB of address space for its stack; %s).", happened, stack,
        left);
}

} // namespace

hv::String threadsRefused(const char* what)
{
    return threadRefusal(hv::String::format("%s could not be started", what).buf());
}

hv::String renderThreadsRefused() { return threadRefusal("no render thread could be started"); }

hv::String controlThreadRefused() { return threadsRefused("the render's control thread"); }

const char* exceptionText(std::exception_ptr e, char* out, size_t n) noexcept
{
    if (!out || n == 0) return out;
    out[0] = '\0';
    if (!e) return out;
    // What is left, for the messages of memory run out.
    char left[96];
    hv::os::describeMemoryLeft(left, sizeof left);
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc& x) {
        std::snprintf(out, n, "Out of memory: an allocation failed (%s; %s).", x.what(), left);
    } catch (const std::system_error& x) {
        const int code = x.code().value();
        const bool memory
            = x.code().category() == std::generic_category() || x.code().category() == std::system_category();
        if (memory && (code == EAGAIN || code == ENOMEM))
            std::snprintf(out, n, "Out of memory: the system refused a thread or another resource (%s; %s).",
                x.what(), left);
        else
            std::snprintf(out, n, "System error: %s.", x.what());
    } catch (const std::exception& x) {
        // A library that reports a refused thread in its own exception (a scheduler's "pthread_create
        // has failed: ..." with the system's reason) ran out of memory too.
        const char* what = x.what();
        if (std::strstr(what, std::strerror(EAGAIN)) || std::strstr(what, std::strerror(ENOMEM)))
            std::snprintf(out, n, "Out of memory: %s (%s).", what, left);
        else
            std::snprintf(out, n, "Unexpected error: %s.", what);
    } catch (...) {
        std::snprintf(out, n, "Unexpected error of an unknown kind.");
    }
    return out;
}

void logExceptionText(const char* text) noexcept
{
    try {
        hv::logError("%s", text);
    } catch (...) {
        std::fprintf(stderr, "%s\n", text);
    }
}

} // namespace hv::didod
