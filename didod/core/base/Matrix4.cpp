#include "didod/core/base/Matrix4.h"

#include <cmath>
#include <cstring>

namespace hv::didod {

namespace {

template <class T>
void identityOf(T* m)
{
    for (int i = 0; i < 16; ++i) m[i] = T(0);
    m[0] = m[5] = m[10] = m[15] = T(1);
}

template <class T>
void multiplyOf(T* out, T const* a, T const* b)
{
    T r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            T s = T(0);
            for (int k = 0; k < 4; ++k) s = std::fma(a[4 * k + row], b[4 * c + k], s);
            r[4 * c + row] = s;
        }
    std::memcpy(out, r, sizeof(r));
}

// Row i of M applied to (x, y, z, w), pairwise fused: (m_i x + m_{4+i} y) + (m_{8+i} z + m_{12+i} w).
template <class T, class M>
T rowOf(M const* m, int i, T x, T y, T z, T w)
{
    return std::fma(T(m[i]), x, T(m[4 + i]) * y) + std::fma(T(m[8 + i]), z, T(m[12 + i]) * w);
}

// The same with w = 1: (m_i x + m_{4+i} y) + (m_{8+i} z + m_{12+i}).
template <class T, class M>
T pointRow(M const* m, int i, T x, T y, T z)
{
    return std::fma(T(m[i]), x, T(m[4 + i]) * y) + std::fma(T(m[8 + i]), z, T(m[12 + i]));
}

// Without translation: (m_i x + m_{4+i} y) + m_{8+i} z.
template <class T, class M>
T vectorRow(M const* m, int i, T x, T y, T z)
{
    return std::fma(T(m[i]), x, T(m[4 + i]) * y) + T(m[8 + i]) * z;
}

// Adjugate entries (cofactors, transposed) in C; the determinant expanded along m0..m3.
template <class C, class M>
void adjugate(M const* m, C* inv)
{
    inv[0] = C(m[5]) * m[10] * m[15] - C(m[5]) * m[11] * m[14] - C(m[9]) * m[6] * m[15]
        + C(m[9]) * m[7] * m[14] + C(m[13]) * m[6] * m[11] - C(m[13]) * m[7] * m[10];
    inv[4] = -C(m[4]) * m[10] * m[15] + C(m[4]) * m[11] * m[14] + C(m[8]) * m[6] * m[15]
        - C(m[8]) * m[7] * m[14] - C(m[12]) * m[6] * m[11] + C(m[12]) * m[7] * m[10];
    inv[8] = C(m[4]) * m[9] * m[15] - C(m[4]) * m[11] * m[13] - C(m[8]) * m[5] * m[15]
        + C(m[8]) * m[7] * m[13] + C(m[12]) * m[5] * m[11] - C(m[12]) * m[7] * m[9];
    inv[12] = -C(m[4]) * m[9] * m[14] + C(m[4]) * m[10] * m[13] + C(m[8]) * m[5] * m[14]
        - C(m[8]) * m[6] * m[13] - C(m[12]) * m[5] * m[10] + C(m[12]) * m[6] * m[9];
    inv[1] = -C(m[1]) * m[10] * m[15] + C(m[1]) * m[11] * m[14] + C(m[9]) * m[2] * m[15]
        - C(m[9]) * m[3] * m[14] - C(m[13]) * m[2] * m[11] + C(m[13]) * m[3] * m[10];
    inv[5] = C(m[0]) * m[10] * m[15] - C(m[0]) * m[11] * m[14] - C(m[8]) * m[2] * m[15]
        + C(m[8]) * m[3] * m[14] + C(m[12]) * m[2] * m[11] - C(m[12]) * m[3] * m[10];
    inv[9] = -C(m[0]) * m[9] * m[15] + C(m[0]) * m[11] * m[13] + C(m[8]) * m[1] * m[15]
        - C(m[8]) * m[3] * m[13] - C(m[12]) * m[1] * m[11] + C(m[12]) * m[3] * m[9];
    inv[13] = C(m[0]) * m[9] * m[14] - C(m[0]) * m[10] * m[13] - C(m[8]) * m[1] * m[14]
        + C(m[8]) * m[2] * m[13] + C(m[12]) * m[1] * m[10] - C(m[12]) * m[2] * m[9];
    inv[2] = C(m[1]) * m[6] * m[15] - C(m[1]) * m[7] * m[14] - C(m[5]) * m[2] * m[15] + C(m[5]) * m[3] * m[14]
        + C(m[13]) * m[2] * m[7] - C(m[13]) * m[3] * m[6];
    inv[6] = -C(m[0]) * m[6] * m[15] + C(m[0]) * m[7] * m[14] + C(m[4]) * m[2] * m[15]
        - C(m[4]) * m[3] * m[14] - C(m[12]) * m[2] * m[7] + C(m[12]) * m[3] * m[6];
    inv[10] = C(m[0]) * m[5] * m[15] - C(m[0]) * m[7] * m[13] - C(m[4]) * m[1] * m[15]
        + C(m[4]) * m[3] * m[13] + C(m[12]) * m[1] * m[7] - C(m[12]) * m[3] * m[5];
    inv[14] = -C(m[0]) * m[5] * m[14] + C(m[0]) * m[6] * m[13] + C(m[4]) * m[1] * m[14]
        - C(m[4]) * m[2] * m[13] - C(m[12]) * m[1] * m[6] + C(m[12]) * m[2] * m[5];
    inv[3] = -C(m[1]) * m[6] * m[11] + C(m[1]) * m[7] * m[10] + C(m[5]) * m[2] * m[11]
        - C(m[5]) * m[3] * m[10] - C(m[9]) * m[2] * m[7] + C(m[9]) * m[3] * m[6];
    inv[7] = C(m[0]) * m[6] * m[11] - C(m[0]) * m[7] * m[10] - C(m[4]) * m[2] * m[11] + C(m[4]) * m[3] * m[10]
        + C(m[8]) * m[2] * m[7] - C(m[8]) * m[3] * m[6];
    inv[11] = -C(m[0]) * m[5] * m[11] + C(m[0]) * m[7] * m[9] + C(m[4]) * m[1] * m[11] - C(m[4]) * m[3] * m[9]
        - C(m[8]) * m[1] * m[7] + C(m[8]) * m[3] * m[5];
    inv[15] = C(m[0]) * m[5] * m[10] - C(m[0]) * m[6] * m[9] - C(m[4]) * m[1] * m[10] + C(m[4]) * m[2] * m[9]
        + C(m[8]) * m[1] * m[6] - C(m[8]) * m[2] * m[5];
}

constexpr double kMinNormal = 2.2250738585072014e-308;

} // namespace

Matrix4f& Matrix4f::setIdentity()
{
    identityOf(m);
    return *this;
}
void Matrix4f::identity() { identityOf(m); }
void Matrix4f::setZero()
{
    for (float& v : m) v = 0.0f;
}
void Matrix4f::fromRows(float4 a, float4 b, float4 c, float4 d)
{
    float4 const g[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        m[4 * i] = g[i].x;
        m[4 * i + 1] = g[i].y;
        m[4 * i + 2] = g[i].z;
        m[4 * i + 3] = g[i].w;
    }
}
void Matrix4f::assign(Matrix4f const& other) { std::memmove(m, other.m, sizeof(m)); }
void Matrix4f::translation(float3 t)
{
    identityOf(m);
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
}
void Matrix4f::rotationY(float a)
{
    float const s = std::sin(a), c = std::cos(a);
    setZero();
    m[0] = c;
    m[2] = -s;
    m[8] = s;
    m[10] = c;
    m[5] = m[15] = 1.0f;
}
void Matrix4f::multiply(Matrix4f& out, Matrix4f const& a, Matrix4f const& b) { multiplyOf(out.m, a.m, b.m); }
float3 Matrix4f::transformPoint(float3 p) const
{
    return {pointRow<float>(m, 0, p.x, p.y, p.z), pointRow<float>(m, 1, p.x, p.y, p.z),
        pointRow<float>(m, 2, p.x, p.y, p.z)};
}
void Matrix4f::transformPoint(double const in[3], double out[3]) const
{
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = pointRow<double>(m, i, in[0], in[1], in[2]);
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}
float3 Matrix4f::transformVector(float3 v) const
{
    return {vectorRow<float>(m, 0, v.x, v.y, v.z), vectorRow<float>(m, 1, v.x, v.y, v.z),
        vectorRow<float>(m, 2, v.x, v.y, v.z)};
}
void Matrix4f::transformVector(double const in[3], double out[3]) const
{
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = vectorRow<double>(m, i, in[0], in[1], in[2]);
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}
void Matrix4f::transform4(float4 p, float out[3]) const
{
    for (int i = 0; i < 3; ++i) out[i] = rowOf<float>(m, i, p.x, p.y, p.z, p.w);
}
bool Matrix4f::inverse(Matrix4f& out) const
{
    float inv[16];
    adjugate<float>(m, inv);
    double const det
        = double(m[0]) * inv[0] + double(m[1]) * inv[4] + double(m[2]) * inv[8] + double(m[3]) * inv[12];
    if (std::fabs(det) < kMinNormal) return false;
    double const r = 1.0 / det;
    for (int i = 0; i < 16; ++i) out.m[i] = float(double(inv[i]) * r);
    return true;
}

Matrix4d& Matrix4d::setIdentity()
{
    identityOf(m);
    return *this;
}
void Matrix4d::translation(double tx, double ty, double tz)
{
    identityOf(m);
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
}
void Matrix4d::rotationY(double a)
{
    double const s = std::sin(a), c = std::cos(a);
    for (double& v : m) v = 0.0;
    m[0] = c;
    m[2] = -s;
    m[8] = s;
    m[10] = c;
    m[5] = m[15] = 1.0;
}
void Matrix4d::scaling(double s) { scaling(s, s, s); }
void Matrix4d::scaling(double sx, double sy, double sz)
{
    for (double& v : m) v = 0.0;
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
    m[15] = 1.0;
}
void Matrix4d::multiply(Matrix4d& out, Matrix4d const& a, Matrix4d const& b) { multiplyOf(out.m, a.m, b.m); }
void Matrix4d::transformPoint(double const in[3], double out[3]) const
{
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = pointRow<double>(m, i, in[0], in[1], in[2]);
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}
bool Matrix4d::inverse(Matrix4d& out) const
{
    double inv[16];
    adjugate<double>(m, inv);
    double const det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (std::fabs(det) < kMinNormal) return false;
    double const r = 1.0 / det;
    for (int i = 0; i < 16; ++i) out.m[i] = inv[i] * r;
    return true;
}

} // namespace hv::didod
