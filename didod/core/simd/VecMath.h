#pragma once
// Vector cosines (8 floats or 4 doubles per call) and exponentials (8 floats), and single lanes with
// the same formulas.
// The scalar lanes and the AVX2 kernels (VecMathAvx2.h) perform the same operations in the same
// order, so they give identical bits. Accuracy: a few ulp for |x| below about 1e5 (floats) or 1e9
// (doubles); the reduction by pi/2 uses a three-part constant with fused multiply-adds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hv::didod::simd {

// The constants of both precisions: 2/pi, pi/2 in three parts, and the sine (x + x^3 s(x^2)) and
// cosine (1 - x^2/2 + x^4 c(x^2)) polynomials on [-pi/4, pi/4], highest coefficient first.
template <class T>
struct CosConstants;

template <>
struct CosConstants<float> {
    static constexpr float kTwoOverPi = 0.636619772f;
    // float(pi/2), float(pi/2 - first), float(pi/2 - first - second)
    static constexpr float kPiOverTwo[3] = {1.57079637e+00f, -4.37113883e-08f, -1.71512451e-15f};
    static constexpr float kSin[3] = {-1.95152959e-04f, 8.33216087e-03f, -1.66666546e-01f};
    static constexpr float kCos[3] = {2.44331571e-05f, -1.38873163e-03f, 4.16666456e-02f};
};

template <>
struct CosConstants<double> {
    static constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    static constexpr double kPiOverTwo[3]
        = {1.57079632679489655800e+00, 6.12323399573676603587e-17, -1.49738490485916983903e-33};
    static constexpr double kSin[6]
        = {1.58969099521155010221e-10, -2.50507602534068634195e-08, 2.75573137070700676789e-06,
            -1.98412698298579493134e-04, 8.33333333332248946124e-03, -1.66666666666666324348e-01};
    static constexpr double kCos[6]
        = {-1.13596475577881948265e-11, 2.08757232129817482790e-09, -2.75573143513906633035e-07,
            2.48015872894767294178e-05, -1.38888888888741095749e-03, 4.16666666666666019037e-02};
};

namespace detail {

// c[0] z^(N-1) + ... + c[N-1] in fused Horner steps (hornerAvx2 in VecMathAvx2.h: the same on
// vectors).
template <class T, size_t N>
inline T horner(T z, const T (&c)[N])
{
    T p = std::fma(z, c[0], c[1]);
    for (size_t i = 2; i < N; ++i) p = std::fma(z, p, c[i]);
    return p;
}

} // namespace detail

// cos(x) for one lane: x - q pi/2 in three fused steps (q = round(x 2/pi)), then the sine or the
// cosine polynomial by quadrant.
template <class T, class Quadrant>
inline T cosLaneOf(T x)
{
    using K = CosConstants<T>;
    const T q = std::nearbyint(x * K::kTwoOverPi);
    T r = std::fma(-q, K::kPiOverTwo[0], x);
    r = std::fma(-q, K::kPiOverTwo[1], r);
    r = std::fma(-q, K::kPiOverTwo[2], r);
    const T z = r * r;
    const T s = std::fma(r * z, detail::horner(z, K::kSin), r);
    const T c = std::fma(z * z, detail::horner(z, K::kCos), std::fma(T(-0.5), z, T(1)));
    const Quadrant k = Quadrant(q) & 3;
    const T v = (k & 1) ? s : c;
    return (k == 1 || k == 2) ? -v : v;
}

inline float cosLane(float x) { return cosLaneOf<float, int32_t>(x); }
inline double cosLane(double x) { return cosLaneOf<double, int64_t>(x); }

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

// The exponential for one lane, with the argument clamped to [-87.3, 88.37626]: x = n ln 2 + r
// (two-part ln 2 with fused steps), a degree-6 polynomial for e^r on [-ln2/2, ln2/2], and 2^n applied
// in two halves so that every n of the range is representable. Relative error below 1e-6.
struct ExpConstants {
    static constexpr float kMin = -87.3f;
    static constexpr float kMax = 88.37626f;
    static constexpr float kInvLn2 = 1.44269504f;
    static constexpr float kLn2[2] = {0.693359375f, -2.12194440e-4f};
    static constexpr float kPoly[7] = {1.0f / 720, 1.0f / 120, 1.0f / 24, 1.0f / 6, 0.5f, 1.0f, 1.0f};
};

inline float powerOfTwo(int32_t n)
{
    uint32_t const bits = uint32_t(n + 127) << 23;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline float expLane(float x)
{
    using K = ExpConstants;
    x = std::fmin(std::fmax(x, K::kMin), K::kMax);
    float const n = std::nearbyint(x * K::kInvLn2);
    float r = std::fma(-n, K::kLn2[0], x);
    r = std::fma(-n, K::kLn2[1], r);
    int32_t const ni = int32_t(n), half = ni >> 1;
    return detail::horner(r, K::kPoly) * powerOfTwo(half) * powerOfTwo(ni - half);
}

// out[i] = e^x[i] for 8 floats (clamped as expLane), scalar and AVX2+FMA forms with identical bits.
void exp8Scalar(float const* x, float* out);
void exp8Avx2(float const* x, float* out);
using Exp8Fn = void (*)(float const*, float*);
Exp8Fn exp8();

} // namespace hv::didod::simd
