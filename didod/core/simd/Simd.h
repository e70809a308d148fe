#pragma once
// Run-time SIMD dispatch of the renderer.
//
// How to use it:
// - Write each kernel twice with the same formulas: a scalar version, and an AVX2+FMA version in its
//   own source file (FooAvx2.cpp) whose functions carry HV_SIMD_AVX2 (the target attribute). Only
//   those functions are compiled for AVX2; the rest of the library stays baseline x86-64, so no
//   AVX2 instruction runs on a processor without it. Use std::fma in the scalar version wherever the
//   vector version uses a fused multiply-add, so both give the same bits (the library is built with
//   -ffp-contract=off: no other multiply-add is fused).
// - Collect the kernel pointers of a module in a small struct and choose once, at first use:
//       static Kernels const k = simd::avx2Fma() ? avx2Kernels() : scalarKernels();
//   or with simd::choose(scalarFn, avx2Fn) for one function.
// - Tests call both versions directly (skipping the AVX2 one when simd::avx2Fma() is false) and
//   compare them.
// The vector cosines of VecMath.h follow this pattern.

namespace hv::didod::simd {

#define HV_SIMD_AVX2 __attribute__((target("avx2,fma")))

// True when the processor and the operating system support AVX2 and FMA; detected once.
bool avx2Fma();

// The AVX2 version when it can run here, else the scalar one. A null AVX2 version means "none".
template <class Fn>
Fn choose(Fn scalar, Fn avx2)
{
    return (avx2 && avx2Fma()) ? avx2 : scalar;
}

} // namespace hv::didod::simd
