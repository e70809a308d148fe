#pragma once
// How many times longer than a release build a checked build may take: the sanitizers' builds
// stretch the limits that tell a hung test from a long render by this factor.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HV_CHECKED_TSAN 1
#elif __has_feature(address_sanitizer)
#define HV_CHECKED_ASAN 1
#endif
#endif

namespace checkedbuild {

#if defined(__SANITIZE_THREAD__) || defined(HV_CHECKED_TSAN)
constexpr int kSlowdown = 4;
#elif defined(__SANITIZE_ADDRESS__) || defined(HV_CHECKED_ASAN)
constexpr int kSlowdown = 2;
#else
constexpr int kSlowdown = 1;
#endif

} // namespace checkedbuild
