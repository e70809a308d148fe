#include "didod_sdk/graph/Transform.h"

#include <cmath>

namespace hv::didod_sdk::impl {

Mat4d identityMat4()
{
    Mat4d r {};
    for (unsigned long i = 0; i < 4; ++i) r(i, i) = 1.0;
    return r;
}

Mat4d multiply(const Mat4d& a, const Mat4d& b)
{
    Mat4d r {};
    for (unsigned long i = 0; i < 4; ++i)
        for (unsigned long j = 0; j < 4; ++j) {
            double s = 0.0;
            for (unsigned long k = 0; k < 4; ++k) s += a(i, k) * b(k, j);
            r(i, j) = s;
        }
    return r;
}

static void normalize4(double q[4])
{
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 0.0)
        for (int i = 0; i < 4; ++i) q[i] /= len;
}

TransformParts removeScale(const Mat4d& m)
{
    TransformParts p {};
    for (unsigned long i = 0; i < 3; ++i) p.translation[i] = m(3, i);
    bool degenerate = false;
    for (unsigned long i = 0; i < 3; ++i) {
        const double len = std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2));
        const double sign = (m(i, 0) * m(i, 1) * m(i, 2) * m(i, 3) < 0.0) ? -1.0 : 1.0;
        p.scale[i] = sign * m(3, 3) * len;
        if (std::fabs(p.scale[i]) < 1e-12) degenerate = true;
    }
    double* q = p.rotation;
    if (degenerate) {
        q[0] = q[1] = q[2] = 0.0;
        q[3] = 1.0;
        return p;
    }
    double r[3][3];
    for (unsigned long i = 0; i < 3; ++i)
        for (unsigned long j = 0; j < 3; ++j) r[i][j] = m(i, j) / p.scale[i];
    // A mirroring matrix leaves r improper; flip the row whose flip brings r closest to
    // the identity so that r is a rotation and scale times r gives the matrix back.
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1])
        - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0])
        + r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    if (det < 0.0) {
        unsigned long flip = 0;
        for (unsigned long i = 1; i < 3; ++i)
            if (r[i][i] < r[flip][flip]) flip = i;
        p.scale[flip] = -p.scale[flip];
        for (unsigned long j = 0; j < 3; ++j) r[flip][j] = -r[flip][j];
    }
    const double trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0.0) {
        q[0] = r[1][2] - r[2][1];
        q[1] = r[2][0] - r[0][2];
        q[2] = r[0][1] - r[1][0];
        q[3] = trace + 1.0;
    } else if (r[2][2] < r[0][0] && r[0][0] > r[1][1]) {
        q[0] = 1.0 + r[0][0] - r[1][1] - r[2][2];
        q[1] = r[0][1] + r[1][0];
        q[2] = r[0][2] + r[2][0];
        q[3] = r[1][2] - r[2][1];
    } else if (r[2][2] < r[1][1]) {
        q[0] = r[0][1] + r[1][0];
        q[1] = 1.0 + r[1][1] - r[0][0] - r[2][2];
        q[2] = r[1][2] + r[2][1];
        q[3] = r[2][0] - r[0][2];
    } else {
        q[0] = r[0][2] + r[2][0];
        q[1] = r[1][2] + r[2][1];
        q[2] = 1.0 + r[2][2] - r[0][0] - r[1][1];
        q[3] = r[0][1] - r[1][0];
    }
    normalize4(q);
    return p;
}

TransformParts interpolateTransform(const TransformParts& a, const TransformParts& b, double f)
{
    TransformParts p {};
    for (int i = 0; i < 3; ++i) {
        p.translation[i] = (1.0 - f) * a.translation[i] + f * b.translation[i];
        p.scale[i] = (1.0 - f) * a.scale[i] + f * b.scale[i];
    }
    double d = 0.0;
    for (int i = 0; i < 4; ++i) d += a.rotation[i] * b.rotation[i];
    // q and -q are one rotation: with the second one negated when the two point apart, the
    // blend takes the shorter way, and the angle between them is taken after that choice.
    const double side = d < 0.0 ? -1.0 : 1.0;
    d = std::fabs(d);
    double wa, wb;
    if (d < 0.99999) {
        const double theta = std::acos(d);
        const double s = std::sin(theta);
        wa = std::sin((1.0 - f) * theta) / s;
        wb = std::sin(f * theta) / s;
    } else {
        wa = 1.0 - f;
        wb = f;
    }
    wb *= side;
    for (int i = 0; i < 4; ++i) p.rotation[i] = wa * a.rotation[i] + wb * b.rotation[i];
    normalize4(p.rotation);
    return p;
}

Mat4d composeTransform(const TransformParts& parts)
{
    double q[4] = {parts.rotation[0], parts.rotation[1], parts.rotation[2], parts.rotation[3]};
    normalize4(q);
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double rows[3][3] = {
        {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y)},
        {2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x)},
        {2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y)},
    };
    Mat4d m {};
    for (unsigned long i = 0; i < 3; ++i) {
        for (unsigned long j = 0; j < 3; ++j) m(i, j) = parts.scale[i] * rows[i][j];
        m(i, 3) = 0.0;
    }
    for (unsigned long j = 0; j < 3; ++j) m(3, j) = parts.translation[j];
    m(3, 3) = 1.0;
    return m;
}

} // namespace hv::didod_sdk::impl
