#pragma once
// Small vector operations of the surfaces: unit vectors with the refined reciprocal square root
// and the instance's transforms (row-major: three rows of four, translation in the last column).
#include <cmath>

#include "didod/core/base/Rsqrt.h"
#include "didod/core/base/Types.h"
#include "didod/core/raytrace/ShadingPoint.h"

namespace hv::didod {

// The signed unit axis of the largest component (+z for the zero vector and for NaN).
inline float3 signedAxis(float3 v)
{
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax > ay && ax > az) return {v.x > 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
    if (ay > az) return {0.0f, v.y > 0 ? 1.0f : -1.0f, 0.0f};
    if (az > 0) return {0.0f, 0.0f, v.z > 0 ? 1.0f : -1.0f};
    return {0.0f, 0.0f, 1.0f};
}

// v / |v| by the refined estimate; the signed axis when |v|^2 is zero, denormal or not finite.
inline float3 normalizeRefined(float3 v)
{
    const float len2 = dot(v, v);
    if (!(len2 >= 1.17549435e-38f) || !std::isfinite(len2)) return signedAxis(v);
    return v * rsqrtRefined(len2);
}

inline float3 toFloat3(double3 v) { return {float(v.x), float(v.y), float(v.z)}; }
inline double3 toDouble3(float3 v) { return {v.x, v.y, v.z}; }

// Rows of four floats.
inline float3 transformPoint(const float m[16], float3 p)
{
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
        m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}
inline float3 transformVector(const float m[16], float3 v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
        m[8] * v.x + m[9] * v.y + m[10] * v.z};
}
// The transpose of the linear part times n (normals through a world-to-object matrix).
inline float3 transposeVector(const float m[16], float3 n)
{
    return {m[0] * n.x + m[4] * n.y + m[8] * n.z, m[1] * n.x + m[5] * n.y + m[9] * n.z,
        m[2] * n.x + m[6] * n.y + m[10] * n.z};
}

inline double3 transformPoint(const double m[4][4], double3 p)
{
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
        m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
        m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}
inline double3 transformVector(const double m[4][4], double3 v)
{
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
        m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}
inline double3 transposeVector(const double m[4][4], double3 n)
{
    return {m[0][0] * n.x + m[1][0] * n.y + m[2][0] * n.z, m[0][1] * n.x + m[1][1] * n.y + m[2][1] * n.z,
        m[0][2] * n.x + m[1][2] * n.y + m[2][2] * n.z};
}

// normalise(M^T n) of a double inverse transform: transposed in double, normalised in single.
inline float3 normalTransposed(const double inverse[4][4], float3 n)
{
    return normalizeRefined(toFloat3(transposeVector(inverse, toDouble3(n))));
}

// The continuation-origin offset: max(|P|inf, tfar) x (the float just below 2^-18), at least 1e-12.
inline float originEpsilon(float3 p, float tfar)
{
    float m = std::fmax(std::fmax(std::fabs(p.x), std::fabs(p.y)), std::fmax(std::fabs(p.z), tfar));
    const float e = m * 3.8146879e-6f;
    return e > 1e-12f ? e : 1e-12f;
}

// A surface point with the plain origins: P -+ the offset along the facing normal n, which is
// also the shading normal.
inline void setPlainShadingPoint(ShadingPoint& point, float3 P, float3 n, float tfar)
{
    const float e = originEpsilon(P, tfar);
    point.position = P;
    point.frontPoint = P + n * e;
    point.backPoint = P - n * e;
    point.geometricNormal = point.shadingNormal = n;
    point.kind = ShadingPoint::GeometricSide;
}

// The inverse area stored beside a total: 0 when the total or its inverse is below 1e-24.
inline float inverseArea(float total)
{
    if (!(total >= 1e-24f)) return 0.0f;
    const float inv = 1.0f / total;
    return inv >= 1e-24f ? inv : 0.0f;
}

} // namespace hv::didod
