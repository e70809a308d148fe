#pragma once
// Per-thread floating-point control of the render threads, the fixed hook points of the thread
// bodies, and the high-priority query.

namespace hv::didod {

// true sets flush-to-zero (MXCSR bit 15) and then denormals-are-zero (bit 6) on the calling
// thread; false clears both. Other bits are kept.
void setFlushDenormals(bool on);

void threadStartHook();
void threadFpHook();
void solverFpHook();
void spareHook1();
void spareHook2();

// Ends the calling thread at once.
[[noreturn]] void exitCurrentThread();

// The process-wide high-priority flag.
bool useHighPriority();

} // namespace hv::didod
