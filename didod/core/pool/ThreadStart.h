#pragma once
// Threads the system may refuse, and exceptions that must not end the process unreported: a thread
// that cannot be started is an answer (false), not an exception, and what escapes a thread's body
// becomes the program's error text.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>

#include "hv_core/os/Failures.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// The program's text for an exception and its logging (hv_core's, used here by name).
using hv::os::exceptionText;
using hv::os::logExceptionText;

// Starts t (not joinable) on f; false, with t left as it was, when the system cannot start a thread
// (or the copy of f cannot be made).
template <class F>
bool tryStartThread(std::thread& t, F&& f) noexcept
{
    try {
        t = std::thread(std::forward<F>(f));
        return true;
    } catch (...) {
        return false;
    }
}

// The error line for threads the system refused for want of memory ("Out of memory: <what> could
// not be started (...)"): what a thread's stack needs and what the address-space limit leaves.
hv::String threadsRefused(const char* what);
// threadsRefused for a render's control thread.
hv::String controlThreadRefused();
// The refusal of a render none of whose threads could be started: "Out of memory: no render thread
// could be started (...)".
hv::String renderThreadsRefused();
// "Out of memory: only <started> of <wanted> render threads could be started, and the render goes on
// with them (...)", the warning of a pool that renders with fewer threads than it asked for.
hv::String someRenderThreadsRefused(uint32_t started, uint32_t wanted);

// Runs body(); an exception that escapes it is caught and its text (exceptionText) written into why
// (n bytes). True when the body returned.
template <class F>
bool runCatching(F&& body, char* why, size_t n) noexcept
{
    try {
        body();
        return true;
    } catch (...) {
        exceptionText(std::current_exception(), why, n);
        return false;
    }
}

} // namespace hv::didod
