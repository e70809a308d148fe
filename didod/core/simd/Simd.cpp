#include "didod/core/simd/Simd.h"

#include "hv_core/hw/CpuFeatures.h"

namespace hv::didod::simd {

bool avx2Fma()
{
    static bool const supported = hv::hw::osAVX() && hv::hw::hwAVX2() && hv::hw::hwFMA3();
    return supported;
}

} // namespace hv::didod::simd
