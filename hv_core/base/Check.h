#pragma once
// Checked contracts: HV_DCHECK(condition) states a precondition of the caller's side.
//
// On (HV_DCHECK_ON 1) in Debug builds and in the sanitizer and fuzzing builds: a false condition
// prints the condition and its place on standard error and aborts. Off in optimised builds
// (NDEBUG): the condition is still compiled, so it stays valid code, but never evaluated.

#ifndef HV_DCHECK_ON
#ifdef NDEBUG
#define HV_DCHECK_ON 0
#else
#define HV_DCHECK_ON 1
#endif
#endif

namespace hv {

// Reports a failed check and aborts.
[[noreturn]] void dcheckFailed(const char* condition, const char* file, int line) noexcept;

} // namespace hv

#if HV_DCHECK_ON
#define HV_DCHECK(condition)                                                                                 \
    do {                                                                                                     \
        if (!(condition)) [[unlikely]]                                                                       \
            ::hv::dcheckFailed(#condition, __FILE__, __LINE__);                                              \
    } while (false)
#else
#define HV_DCHECK(condition)                                                                                 \
    do {                                                                                                     \
        if (false) (void)(condition);                                                                        \
    } while (false)
#endif
