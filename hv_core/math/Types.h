#pragma once
// Math element types: plain fixed-size records of their components, stored back
// to back with no padding, so that arrays of them are copied and zeroed as bytes.
// matches() is the tolerant element equality that vector searches use.

#include <cmath>
#include <cstdint>

namespace hv::math {

// N components, 0 to N - 1.
template <unsigned long N, typename T>
struct VecT {
    T c[N];
    T& operator[](unsigned long i) { return c[i]; }
    T const& operator[](unsigned long i) const { return c[i]; }
};

// A position: the layout of VecT, a distinct type.
template <unsigned long N, typename T>
struct PosT {
    T c[N];
    T& operator[](unsigned long i) { return c[i]; }
    T const& operator[](unsigned long i) const { return c[i]; }
};

// Quaternion: x, y, z the vector part, w the scalar part (identity 0, 0, 0, 1).
template <typename T>
struct QuatT {
    T x, y, z, w;
};

template <typename T>
struct RgbT {
    T r, g, b;
};

template <typename T>
struct RgbaT {
    T r, g, b, a;
};

// Square matrix, row after row: m[N * i + j] is row i, column j. As a transform a
// 4x4 matrix maps row vectors from the left (p * M); row 3 holds the translation.
template <unsigned long N, typename T>
struct MatT {
    T m[N * N];
    T& operator()(unsigned long i, unsigned long j) { return m[N * i + j]; }
    T const& operator()(unsigned long i, unsigned long j) const { return m[N * i + j]; }
};

// Transform record of ten components.
template <typename T>
struct XformT {
    T c[10];
};

// Axis-aligned box: six components.
template <typename T>
struct AabbT {
    T c[6];
};

// Oriented box: components 0 to 15 a 4x4 matrix (rows 0 to 2 the axes, row 3 the
// centre), 16 to 18 the half-lengths along the three axes.
template <typename T>
struct ObbT {
    T c[19];
};

template <typename T>
struct HsvT {
    T c[3];
};

template <typename T>
struct HslT {
    T c[3];
};

// Packed 32-bit colours, handled as whole words: alpha in the top byte, then
// red, green and blue.
struct Argb8 {
    uint32_t value;
};

// Packed 32-bit colour: red in the low byte, then green and blue.
struct ColorRef {
    uint32_t value;
};

using Vec2f = VecT<2, float>;
using Vec2d = VecT<2, double>;
using Vec2i = VecT<2, int>;
using Vec2u = VecT<2, unsigned int>;
using Vec3f = VecT<3, float>;
using Vec3d = VecT<3, double>;
using Vec3i = VecT<3, int>;
using Vec3u = VecT<3, unsigned int>;
using Vec4f = VecT<4, float>;
using Vec4d = VecT<4, double>;
using Vec4i = VecT<4, int>;
using Vec4u = VecT<4, unsigned int>;
using Pos2f = PosT<2, float>;
using Pos2d = PosT<2, double>;
using Pos2i = PosT<2, int>;
using Pos3f = PosT<3, float>;
using Pos3d = PosT<3, double>;
using Pos3i = PosT<3, int>;
using Quatf = QuatT<float>;
using Quatd = QuatT<double>;
using Rgbf = RgbT<float>;
using Rgbd = RgbT<double>;
using Rgb8 = RgbT<unsigned char>;
using Rgbaf = RgbaT<float>;
using Rgbad = RgbaT<double>;
using Rgba8 = RgbaT<unsigned char>;
using Mat3f = MatT<3, float>;
using Mat3d = MatT<3, double>;
using Mat3i = MatT<3, int>;
using Mat4f = MatT<4, float>;
using Mat4d = MatT<4, double>;
using Mat4i = MatT<4, int>;
using Xformf = XformT<float>;
using Xformd = XformT<double>;
using Xformi = XformT<int>;
using Aabbf = AabbT<float>;
using Aabbd = AabbT<double>;
using Aabbi = AabbT<int>;
using Obbf = ObbT<float>;
using Obbd = ObbT<double>;
using Obbi = ObbT<int>;
using Hsvf = HsvT<float>;
using Hsvd = HsvT<double>;
using Hslf = HslT<float>;
using Hsld = HslT<double>;

// Default precision.
using Vec2 = Vec2d;
using Vec3 = Vec3d;
using Vec4 = Vec4d;
using Pos2 = Pos2d;
using Pos3 = Pos3d;
using Quat = Quatd;
using Rgb = Rgbd;
using Rgba = Rgbad;
using Mat3 = Mat3d;
using Mat4 = Mat4d;
using Xform = Xformd;
using Aabb = Aabbd;
using Obb = Obbd;

namespace detail {

// A component pair matches when both are NaN, or neither is and they differ by
// less than the tolerance (1e-5 in single precision, 1e-12 in double). Equal
// infinities match.
inline bool componentMatches(float stored, float key)
{
    bool sn = std::isnan(stored), kn = std::isnan(key);
    if (sn || kn) return sn && kn;
    return !(std::fabs(key - stored) >= 1e-5f);
}

inline bool componentMatches(double stored, double key)
{
    bool sn = std::isnan(stored), kn = std::isnan(key);
    if (sn || kn) return sn && kn;
    return !(std::fabs(key - stored) >= 1e-12);
}

template <typename T>
inline bool componentMatches(T stored, T key)
{
    return stored == key;
}

template <typename T>
inline bool componentsMatch(T const* stored, T const* key, unsigned long n)
{
    for (unsigned long i = 0; i < n; ++i)
        if (!componentMatches(stored[i], key[i])) return false;
    return true;
}

} // namespace detail

// Element equality of vector searches: every component compared on its own
// (floating-point components within their tolerance), except that an oriented
// box compares only its matrix (components 0 to 15).
template <unsigned long N, typename T>
inline bool matches(VecT<N, T> const& s, VecT<N, T> const& k)
{
    return detail::componentsMatch(s.c, k.c, N);
}
template <unsigned long N, typename T>
inline bool matches(PosT<N, T> const& s, PosT<N, T> const& k)
{
    return detail::componentsMatch(s.c, k.c, N);
}
template <unsigned long N, typename T>
inline bool matches(MatT<N, T> const& s, MatT<N, T> const& k)
{
    return detail::componentsMatch(s.m, k.m, N * N);
}
template <typename T>
inline bool matches(QuatT<T> const& s, QuatT<T> const& k)
{
    using detail::componentMatches;
    return componentMatches(s.x, k.x) && componentMatches(s.y, k.y) && componentMatches(s.z, k.z)
        && componentMatches(s.w, k.w);
}
template <typename T>
inline bool matches(RgbT<T> const& s, RgbT<T> const& k)
{
    using detail::componentMatches;
    return componentMatches(s.r, k.r) && componentMatches(s.g, k.g) && componentMatches(s.b, k.b);
}
template <typename T>
inline bool matches(RgbaT<T> const& s, RgbaT<T> const& k)
{
    using detail::componentMatches;
    return componentMatches(s.r, k.r) && componentMatches(s.g, k.g) && componentMatches(s.b, k.b)
        && componentMatches(s.a, k.a);
}
template <typename T>
inline bool matches(XformT<T> const& s, XformT<T> const& k)
{
    return detail::componentsMatch(s.c, k.c, 10);
}
template <typename T>
inline bool matches(AabbT<T> const& s, AabbT<T> const& k)
{
    return detail::componentsMatch(s.c, k.c, 6);
}
template <typename T>
inline bool matches(ObbT<T> const& s, ObbT<T> const& k)
{
    return detail::componentsMatch(s.c, k.c, 16);
}
template <typename T>
inline bool matches(HsvT<T> const& s, HsvT<T> const& k)
{
    return detail::componentsMatch(s.c, k.c, 3);
}
template <typename T>
inline bool matches(HslT<T> const& s, HslT<T> const& k)
{
    return detail::componentsMatch(s.c, k.c, 3);
}
inline bool matches(Argb8 s, Argb8 k) { return s.value == k.value; }
inline bool matches(ColorRef s, ColorRef k) { return s.value == k.value; }

} // namespace hv::math
