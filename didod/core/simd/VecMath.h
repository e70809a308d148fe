#pragma once
// Vector cosines: 8 floats or 4 doubles per call, and single lanes with the same formulas.
// The scalar lanes and the AVX2 kernels (VecMathAvx2.h) perform the same operations in the same
// order, so they give identical bits. Accuracy: a few ulp for |x| below about 1e5 (floats) or 1e9
// (doubles); the reduction by pi/2 uses a three-part constant with fused multiply-adds.

#include <cmath>
#include <cstdint>

namespace hv::didod::simd {

namespace cosf_c {
inline constexpr float kTwoOverPi = 0.636619772f;
inline constexpr float kP1 = 1.57079637e+00f;  // float(pi/2)
inline constexpr float kP2 = -4.37113883e-08f; // float(pi/2 - kP1)
inline constexpr float kP3 = -1.71512451e-15f; // float(pi/2 - kP1 - kP2)
inline constexpr float kS1 = -1.66666546e-01f;
inline constexpr float kS2 = 8.33216087e-03f;
inline constexpr float kS3 = -1.95152959e-04f;
inline constexpr float kC1 = 4.16666456e-02f;
inline constexpr float kC2 = -1.38873163e-03f;
inline constexpr float kC3 = 2.44331571e-05f;
} // namespace cosf_c

namespace cosd_c {
inline constexpr double kTwoOverPi = 6.36619772367581382433e-01;
inline constexpr double kP1 = 1.57079632679489655800e+00;  // double(pi/2)
inline constexpr double kP2 = 6.12323399573676603587e-17;  // pi/2 - kP1
inline constexpr double kP3 = -1.49738490485916983903e-33; // remainder
inline constexpr double kS1 = -1.66666666666666324348e-01;
inline constexpr double kS2 = 8.33333333332248946124e-03;
inline constexpr double kS3 = -1.98412698298579493134e-04;
inline constexpr double kS4 = 2.75573137070700676789e-06;
inline constexpr double kS5 = -2.50507602534068634195e-08;
inline constexpr double kS6 = 1.58969099521155010221e-10;
inline constexpr double kC1 = 4.16666666666666019037e-02;
inline constexpr double kC2 = -1.38888888888741095749e-03;
inline constexpr double kC3 = 2.48015872894767294178e-05;
inline constexpr double kC4 = -2.75573143513906633035e-07;
inline constexpr double kC5 = 2.08757232129817482790e-09;
inline constexpr double kC6 = -1.13596475577881948265e-11;
} // namespace cosd_c

// cos(x) for one float lane.
inline float cosLane(float x)
{
    using namespace cosf_c;
    float q = std::nearbyint(x * kTwoOverPi);
    float r = std::fma(-q, kP1, x);
    r = std::fma(-q, kP2, r);
    r = std::fma(-q, kP3, r);
    float z = r * r;
    float ps = std::fma(z, kS3, kS2);
    ps = std::fma(z, ps, kS1);
    float s = std::fma(r * z, ps, r);
    float pc = std::fma(z, kC3, kC2);
    pc = std::fma(z, pc, kC1);
    float c = std::fma(z * z, pc, std::fma(-0.5f, z, 1.0f));
    int32_t k = int32_t(q) & 3;
    float v = (k & 1) ? s : c;
    return (k == 1 || k == 2) ? -v : v;
}

// cos(x) for one double lane.
inline double cosLane(double x)
{
    using namespace cosd_c;
    double q = std::nearbyint(x * kTwoOverPi);
    double r = std::fma(-q, kP1, x);
    r = std::fma(-q, kP2, r);
    r = std::fma(-q, kP3, r);
    double z = r * r;
    double ps = std::fma(z, kS6, kS5);
    ps = std::fma(z, ps, kS4);
    ps = std::fma(z, ps, kS3);
    ps = std::fma(z, ps, kS2);
    ps = std::fma(z, ps, kS1);
    double s = std::fma(r * z, ps, r);
    double pc = std::fma(z, kC6, kC5);
    pc = std::fma(z, pc, kC4);
    pc = std::fma(z, pc, kC3);
    pc = std::fma(z, pc, kC2);
    pc = std::fma(z, pc, kC1);
    double c = std::fma(z * z, pc, std::fma(-0.5, z, 1.0));
    int64_t k = int64_t(q) & 3;
    double v = (k & 1) ? s : c;
    return (k == 1 || k == 2) ? -v : v;
}

// out[i] = cos(x[i]), i < 8 (floats) or i < 4 (doubles); scalar path.
void cos8Scalar(float const* x, float* out);
void cos4Scalar(double const* x, double* out);
// The same on AVX2+FMA; call only when avx2Fma() is true.
void cos8Avx2(float const* x, float* out);
void cos4Avx2(double const* x, double* out);

// The version chosen for this processor.
using Cos8Fn = void (*)(float const*, float*);
using Cos4Fn = void (*)(double const*, double*);
Cos8Fn cos8();
Cos4Fn cos4();

} // namespace hv::didod::simd
