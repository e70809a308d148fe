#pragma once
// Vector, quaternion, matrix and camera value types of the stage layer. Matrices act on row
// vectors: a point is transformed as point * matrix, the translation sits in the last row.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace hvusd {

// IEEE 754 binary16, stored as its bits.
struct GfHalf {
    uint16_t bits = 0;
    GfHalf() = default;
    GfHalf(float f);
    operator float() const;
    bool operator==(const GfHalf& o) const { return float(*this) == float(o); }
};

template <class T, int N>
struct GfVec {
    T v[N] = {};
    GfVec() = default;
    template <class... A>
    requires(sizeof...(A) == N && N > 1) GfVec(A... a) : v {T(a)...} { }
    explicit GfVec(T s) requires(N == 1) : v {s} { }
    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }
    const T* data() const { return v; }
    T* data() { return v; }
    static constexpr int dimension = N;
    bool operator==(const GfVec& o) const
    {
        for (int i = 0; i < N; ++i)
            if (!(v[i] == o.v[i])) return false;
        return true;
    }
    GfVec operator-(const GfVec& o) const
    {
        GfVec r;
        for (int i = 0; i < N; ++i) r.v[i] = v[i] - o.v[i];
        return r;
    }
    GfVec operator+(const GfVec& o) const
    {
        GfVec r;
        for (int i = 0; i < N; ++i) r.v[i] = v[i] + o.v[i];
        return r;
    }
};

using GfVec2d = GfVec<double, 2>;
using GfVec3d = GfVec<double, 3>;
using GfVec4d = GfVec<double, 4>;
using GfVec2f = GfVec<float, 2>;
using GfVec3f = GfVec<float, 3>;
using GfVec4f = GfVec<float, 4>;
using GfVec2h = GfVec<GfHalf, 2>;
using GfVec3h = GfVec<GfHalf, 3>;
using GfVec4h = GfVec<GfHalf, 4>;
using GfVec2i = GfVec<int, 2>;
using GfVec3i = GfVec<int, 3>;
using GfVec4i = GfVec<int, 4>;

// Real part and imaginary vector; text order is (real, i, j, k).
template <class T>
struct GfQuat {
    T real = T(1);
    GfVec<T, 3> imaginary {};
    GfQuat() = default;
    GfQuat(T r, T i, T j, T k) : real(r), imaginary(i, j, k) { }
    T GetReal() const { return real; }
    const GfVec<T, 3>& GetImaginary() const { return imaginary; }
    bool operator==(const GfQuat& o) const { return real == o.real && imaginary == o.imaginary; }
};
using GfQuatd = GfQuat<double>;
using GfQuatf = GfQuat<float>;
using GfQuath = GfQuat<GfHalf>;

template <int N>
struct GfMatrixNd {
    double m[N][N] = {};
    GfMatrixNd()
    {
        for (int i = 0; i < N; ++i) m[i][i] = 1;
    }
    double* operator[](int r) { return m[r]; }
    const double* operator[](int r) const { return m[r]; }
    bool operator==(const GfMatrixNd& o) const
    {
        return std::memcmp(m, o.m, sizeof m) == 0 || equalValues(o);
    }
    bool equalValues(const GfMatrixNd& o) const
    {
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c)
                if (m[r][c] != o.m[r][c]) return false;
        return true;
    }
};
using GfMatrix2d = GfMatrixNd<2>;
using GfMatrix3d = GfMatrixNd<3>;

struct GfMatrix4d : GfMatrixNd<4> {
    GfMatrix4d() = default;
    explicit GfMatrix4d(double diagonal);
    GfMatrix4d& SetIdentity();
    GfMatrix4d& SetTranslate(const GfVec3d& t);
    GfMatrix4d& SetScale(const GfVec3d& s);
    // Rotation about a unit axis by degrees, row-vector convention.
    GfMatrix4d& SetRotate(const GfVec3d& axis, double degrees);
    GfMatrix4d& SetRotate(const GfQuatd& q);
    GfMatrix4d operator*(const GfMatrix4d& o) const;
    GfMatrix4d GetInverse(double* det = nullptr, double eps = 0) const;
    double GetDeterminant() const;
    GfVec3d ExtractTranslation() const { return GfVec3d(m[3][0], m[3][1], m[3][2]); }
    GfVec3d Transform(const GfVec3d& p) const;
};

class GfCamera {
public:
    enum Projection { Perspective = 0, Orthographic };
    Projection GetProjection() const { return projection; }
    float GetHorizontalAperture() const { return horizontalAperture; }
    float GetVerticalAperture() const { return verticalAperture; }
    float GetHorizontalApertureOffset() const { return horizontalApertureOffset; }
    float GetVerticalApertureOffset() const { return verticalApertureOffset; }
    float GetFocalLength() const { return focalLength; }
    float GetFStop() const { return fStop; }
    float GetFocusDistance() const { return focusDistance; }
    const GfMatrix4d& GetTransform() const { return transform; }

    GfMatrix4d transform;
    Projection projection = Perspective;
    float horizontalAperture = 20.955f;
    float verticalAperture = 15.2908f;
    float horizontalApertureOffset = 0;
    float verticalApertureOffset = 0;
    float focalLength = 50;
    float fStop = 0;
    float focusDistance = 0;
};

} // namespace hvusd
