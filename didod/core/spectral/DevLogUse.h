#pragma once
// Developer log of the renderer, while its header is not yet in the tree.
#if __has_include("didod/core/devlog/DevLog.h")
#include "didod/core/devlog/DevLog.h"
#else
namespace hv::didod {
inline void logInfoDev(char const*, ...) {}
inline void recordAssertion(char const*) {}
}  // namespace hv::didod
#endif
