#pragma once
// The vector exponentials of the system's vector mathematics library (glibc's AVX2 variants), for
// inclusion by *Avx2.cpp files only.

#include <immintrin.h>

#include "didod/core/simd/Simd.h"

extern "C" {
// Eight single-precision exponentials.
__m256 _ZGVdN8v_expf(__m256) HV_SIMD_AVX2;
// Four double-precision exponentials.
__m256d _ZGVdN4v_exp(__m256d) HV_SIMD_AVX2;
}
