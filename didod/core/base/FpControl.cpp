#include "didod/core/base/FpControl.h"

#include "hv_core/os/System.h"

#include <pthread.h>
#include <xmmintrin.h>

namespace hv::didod {

void setFlushDenormals(bool on)
{
    unsigned const ftz = 0x8000u, daz = 0x40u;
    if (on) {
        _mm_setcsr(_mm_getcsr() | ftz);
        _mm_setcsr(_mm_getcsr() | daz);
    } else {
        _mm_setcsr(_mm_getcsr() & ~ftz);
        _mm_setcsr(_mm_getcsr() & ~daz);
    }
}

// Fixed points of the thread bodies; intentionally empty.
void threadStartHook() { }
void threadFpHook() { }
void solverFpHook() { }
void spareHook1() { }
void spareHook2() { }

void exitCurrentThread() { pthread_exit(nullptr); }

bool useHighPriority() { return hv::os::useHighPriority(); }

} // namespace hv::didod
