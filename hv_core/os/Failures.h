#pragma once
// Failures that come as exceptions (memory run out, a thread or another resource the system refused)
// turned into the program's messages, and the guard that keeps them from a caller that takes answers,
// not exceptions. Nothing here allocates on the way to a message: it is written where memory ran out.
#include <cstddef>
#include <exception>
#include <utility>

#include "hv_core/log/Log.h"

namespace hv::os {

// The program's text for an exception, written into out (n bytes, always terminated) without
// allocating: "Out of memory: ..." for a failed allocation and for a thread or another resource the
// system refused for want of memory, each with what memory is left (describeMemoryLeft), else the
// exception's own text. Returns out.
const char* exceptionText(std::exception_ptr e, char* out, size_t n) noexcept;

// Logs the text as an error (logText: on the console when the log cannot take it).
void logExceptionText(const char* text) noexcept;

// Logs the text of the exception being handled (exceptionText) as an error.
void logCaughtException() noexcept;

// Logs "Out of memory: <what> (<what memory is left>)." at the level given; what is formatted as
// printf does. Allocates nothing beyond what the log does.
void logOutOfMemory(LogType type, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// The same message written into out (n bytes, always terminated); returns out.
const char* outOfMemoryText(char* out, size_t n, const char* what) noexcept;

// Runs body and answers what it returns. An exception that escapes it is logged as the program's
// error text (logCaughtException) and answered with fallback(), which must not throw: a guard for
// the entries of an interface whose callers take answers (false, an empty value, a null handle).
template <class Body, class Fallback>
auto answerOrFallback(Body&& body, Fallback&& fallback) noexcept -> decltype(body())
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        logCaughtException();
    }
    return std::forward<Fallback>(fallback)();
}

} // namespace hv::os
