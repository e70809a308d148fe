// Transform decomposition and inversion.
#include "didod_sdk/util/XformParts.h"

#include <algorithm>
#include <cmath>

namespace hv::didod_sdk {

XformParts decomposeXform(const hv::math::Mat4d& m)
{
    XformParts p {};
    bool degenerate = false;
    for (unsigned long i = 0; i < 3; ++i) {
        const double len = std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2));
        const double sign = m(i, 0) * m(i, 1) * m(i, 2) * m(i, 3) < 0.0 ? -1.0 : 1.0;
        p.scale[i] = m(3, 3) * len * sign;
        if (!(std::fabs(p.scale[i]) >= 1e-12)) degenerate = true;
        p.translation[i] = m(3, i);
    }
    for (unsigned long i = 0; i < 3; ++i)
        for (unsigned long j = 0; j < 3; ++j)
            p.rotation(i, j) = degenerate ? (i == j ? 1.0 : 0.0) : m(i, j) / p.scale[i];
    return p;
}

hv::math::Vec3d xformEuler(const XformParts& parts)
{
    const hv::math::Mat3d& a = parts.rotation;
    const double u0 = a(0, 0), u1 = a(0, 1), u2 = a(0, 2);
    const double p0 = a(1, 0), p2 = a(1, 2);
    const double w0 = a(2, 0), w2 = a(2, 2);
    constexpr double kHalfPi = 1.5707963267948966;
    if (u2 < -0.999) return hv::math::Vec3d {{std::atan2(p0, w0), kHalfPi, 0.0}};
    if (u2 > 0.999) return hv::math::Vec3d {{std::atan2(-p0, -w0), -kHalfPi, 0.0}};
    const double c = 1.0 / std::sqrt(1.0 - u2 * u2);
    return hv::math::Vec3d {{std::atan2(c * p2, c * w2), -std::asin(u2), std::atan2(c * u1, c * u0)}};
}

hv::math::Quatd xformQuat(const XformParts& parts)
{
    const hv::math::Mat3d& a = parts.rotation;
    const double trace = a(0, 0) + a(1, 1) + a(2, 2);
    double q[4];
    if (trace > 0.0) {
        q[0] = a(1, 2) - a(2, 1);
        q[1] = a(2, 0) - a(0, 2);
        q[2] = a(0, 1) - a(1, 0);
        q[3] = trace + 1.0;
    } else if (a(0, 0) > a(1, 1) && a(0, 0) > a(2, 2)) {
        q[0] = 1.0 + a(0, 0) - a(1, 1) - a(2, 2);
        q[1] = a(0, 1) + a(1, 0);
        q[2] = a(2, 0) + a(0, 2);
        q[3] = a(1, 2) - a(2, 1);
    } else if (a(1, 1) > a(2, 2)) {
        q[0] = a(0, 1) + a(1, 0);
        q[1] = 1.0 + a(1, 1) - a(0, 0) - a(2, 2);
        q[2] = a(1, 2) + a(2, 1);
        q[3] = a(2, 0) - a(0, 2);
    } else {
        q[0] = a(2, 0) + a(0, 2);
        q[1] = a(1, 2) + a(2, 1);
        q[2] = 1.0 + a(2, 2) - a(0, 0) - a(1, 1);
        q[3] = a(0, 1) - a(1, 0);
    }
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(len > 0.0) || !std::isfinite(len)) return hv::math::Quatd {0.0, 0.0, 0.0, 1.0};
    return hv::math::Quatd {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

hv::math::Vec3d rotateByQuat(const hv::math::Quatd& q, const hv::math::Vec3d& v)
{
    // v + 2w (q x v) + 2 q x (q x v)
    const double cx = q.y * v[2] - q.z * v[1], cy = q.z * v[0] - q.x * v[2], cz = q.x * v[1] - q.y * v[0];
    const double ddx = q.y * cz - q.z * cy, ddy = q.z * cx - q.x * cz, ddz = q.x * cy - q.y * cx;
    return hv::math::Vec3d {
        {v[0] + 2.0 * (q.w * cx + ddx), v[1] + 2.0 * (q.w * cy + ddy), v[2] + 2.0 * (q.w * cz + ddz)}};
}

hv::math::Mat4d invertMatrix(const hv::math::Mat4d& mat)
{
    const double* m = mat.m;
    double inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14]
        + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14]
        - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13]
        + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13]
        - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14]
        - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14]
        + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13]
        - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13]
        + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14]
        + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14]
        - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13]
        + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13]
        - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10]
        - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10]
        + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9]
        - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9]
        + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    const double r = std::fabs(det) < 1e-12 ? 1e12 : 1.0 / det;
    hv::math::Mat4d out;
    for (int i = 0; i < 16; ++i) out.m[i] = inv[i] * r;
    return out;
}

hv::math::Mat3d invertMatrix(const hv::math::Mat3d& a)
{
    const double* m = a.m;
    const double adj[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const double det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
    const double r = std::fabs(det) < 1e-12 ? 1e12 : 1.0 / det;
    hv::math::Mat3d out;
    for (int i = 0; i < 9; ++i) out.m[i] = adj[i] * r;
    return out;
}

double determinant(const hv::math::Mat3d& a)
{
    const double* m = a.m;
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6])
        + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

double determinant(const hv::math::Mat4d& a)
{
    // Expansion along row 0 by the 3 x 3 minors (rows 1-3 without column j), columns unrolled.
    auto minor = [&a](int c0, int c1, int c2) {
        const double* m = a.m;
        const hv::math::Mat3d n {{m[4 + c0], m[4 + c1], m[4 + c2], m[8 + c0], m[8 + c1], m[8 + c2],
            m[12 + c0], m[12 + c1], m[12 + c2]}};
        return determinant(n);
    };
    double det = 0;
    det += 1.0 * a.m[0] * minor(1, 2, 3);
    det += -1.0 * a.m[1] * minor(0, 2, 3);
    det += 1.0 * a.m[2] * minor(0, 1, 3);
    det += -1.0 * a.m[3] * minor(0, 1, 2);
    return det;
}

hv::math::Mat4d normalizeByLargestAxis(const hv::math::Mat4d& m)
{
    double largest = 0.0;
    for (int r = 0; r < 3; ++r)
        largest = std::max(largest,
            std::sqrt(
                m.m[4 * r] * m.m[4 * r] + m.m[4 * r + 1] * m.m[4 * r + 1] + m.m[4 * r + 2] * m.m[4 * r + 2]));
    hv::math::Mat4d out = m;
    if (largest == 0.0) return out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[4 * r + c] /= largest;
    return out;
}

} // namespace hv::didod_sdk
