#include "hv_core/os/Failures.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "hv_core/os/Memory.h"

namespace hv::os {

namespace {

// The C library loads what it needs to carry an exception through its own frames (a std::call_once's,
// whose body threw) the first time it needs it; where memory has run out by then, the load fails and
// the library ends the program ("libgcc_s.so.1 must be installed for unwinding to work"). One
// exception through such a frame as the program loads has it loaded while there is memory.
bool unwindingThroughTheCLibrary()
{
    std::once_flag never; // the body throws: the flag stays unset
    try {
        std::call_once(never, [] { throw 0; });
    } catch (...) { }
    return true;
}

[[maybe_unused]] const bool g_unwindingReady = unwindingThroughTheCLibrary();

} // namespace

const char* exceptionText(std::exception_ptr e, char* out, size_t n) noexcept
{
    if (!out || n == 0) return out;
    out[0] = '\0';
    if (!e) return out;
    // What is left, for the messages of memory run out.
    char left[96];
    describeMemoryLeft(left, sizeof left);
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

bool isOutOfMemory(std::exception_ptr e) noexcept
{
    char text[512];
    static constexpr char kPrefix[] = "Out of memory:";
    return std::strncmp(exceptionText(e, text, sizeof text), kPrefix, sizeof kPrefix - 1) == 0;
}

void logExceptionText(const char* text, bool repeats) noexcept { hv::logText(LogType::Error, text, repeats); }

void logCaughtException(bool repeats) noexcept
{
    char why[512];
    logExceptionText(exceptionText(std::current_exception(), why, sizeof why), repeats);
}

namespace {

// form with what and what memory is left, written into out.
const char* withMemoryLeft(char* out, size_t n, const char* form, const char* what) noexcept
{
    if (!out || n == 0) return out;
    char left[96];
    describeMemoryLeft(left, sizeof left);
    std::snprintf(out, n, form, what, left);
    return out;
}

} // namespace

const char* outOfMemoryText(char* out, size_t n, const char* what) noexcept
{
    return withMemoryLeft(out, n, "Out of memory: %s (%s).", what);
}

const char* noMemoryText(char* out, size_t n, const char* what) noexcept
{
    return withMemoryLeft(out, n, "no memory for %s (%s)", what);
}

void logOutOfMemory(LogType type, const char* format, ...) noexcept
{
    char what[384];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    char text[512];
    hv::logText(type, outOfMemoryText(text, sizeof text, what));
}

} // namespace hv::os
