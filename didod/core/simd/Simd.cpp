#include "didod/core/simd/Simd.h"

namespace hv::didod::simd {

bool avx2Fma() {
  static bool const supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return supported;
}

}  // namespace hv::didod::simd
