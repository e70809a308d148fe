#pragma once
// Stacks of a size the program sets, whatever the stack limit (RLIMIT_STACK) it was started under:
// the system makes a thread's default stack and the main thread's room that size, and a limit of a
// few hundred KB would overflow in the render.
#include <cstddef>

namespace hv::os {

// The stack every thread of the program may need: the size of the usual limit.
constexpr size_t kProgramStackBytes = size_t(8) << 20;

// Makes the default stack of the threads started from now on (by the program or a library) at least
// the given size. Plain system calls only: safe before any library's initialiser has run.
void raiseDefaultThreadStack(size_t least) noexcept;
// Runs body(argument) on a thread whose stack has at least the given size when the main thread's
// stack limit is smaller, and on the calling thread otherwise (or when no such thread can start);
// returns body's result.
int runWithStack(size_t least, int (*body)(void*), void* argument) noexcept;

} // namespace hv::os
