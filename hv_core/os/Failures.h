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

// True when the exception is one that exceptionText calls memory run out (a failed allocation, a
// thread or another resource the system refused for want of memory).
bool isOutOfMemory(std::exception_ptr e) noexcept;

// Logs the text as an error (logText: on the console when the log cannot take it), also when it
// repeats the message before it unless repeats is false: each failure says why.
void logExceptionText(const char* text, bool repeats = true) noexcept;

// Logs the text of the exception being handled (exceptionText) as an error (logExceptionText).
void logCaughtException(bool repeats = true) noexcept;

// Logs "Out of memory: <what> (<what memory is left>)." at the level given; what is formatted as
// printf does. Allocates nothing beyond what the log does.
void logOutOfMemory(LogType type, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// The same message written into out (n bytes, always terminated); returns out.
const char* outOfMemoryText(char* out, size_t n, const char* what) noexcept;

// "no memory for <what> (<what memory is left>)", the reason within a message that names the step
// that failed, written into out (n bytes, always terminated); returns out.
const char* noMemoryText(char* out, size_t n, const char* what) noexcept;

// Runs body and answers what it returns. An exception that escapes it is logged as the program's
// error text (logCaughtException; a text repeating the message before it only when repeats) and
// answered with fallback(): a guard for the entries of an interface whose callers take answers
// (false, an empty value, a null handle). A fallback that throws too (its answer needs memory) is
// answered with the empty value of the type.
template <class Body, class Fallback>
auto answerOrFallback(Body&& body, Fallback&& fallback, bool repeats = true) noexcept -> decltype(body())
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        logCaughtException(repeats);
    }
    try {
        return std::forward<Fallback>(fallback)();
    } catch (...) { }
    return decltype(body())();
}

} // namespace hv::os
