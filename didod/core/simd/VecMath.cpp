#include "didod/core/simd/VecMath.h"

#include "didod/core/simd/Simd.h"

namespace hv::didod::simd {

void cos8Scalar(float const* x, float* out)
{
    for (int i = 0; i < 8; ++i) out[i] = cosLane(x[i]);
}

void cos4Scalar(double const* x, double* out)
{
    for (int i = 0; i < 4; ++i) out[i] = cosLane(x[i]);
}

Cos8Fn cos8()
{
    static Cos8Fn const fn = choose<Cos8Fn>(cos8Scalar, cos8Avx2);
    return fn;
}

Cos4Fn cos4()
{
    static Cos4Fn const fn = choose<Cos4Fn>(cos4Scalar, cos4Avx2);
    return fn;
}

void exp8Scalar(float const* x, float* out)
{
    for (int i = 0; i < 8; ++i) out[i] = expLane(x[i]);
}

Exp8Fn exp8()
{
    static Exp8Fn const fn = choose<Exp8Fn>(exp8Scalar, exp8Avx2);
    return fn;
}

} // namespace hv::didod::simd
