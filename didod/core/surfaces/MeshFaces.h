#pragma once
// The face parameterisation of the mesh: which corners and weights the kernel's (u, v) name, and
// face areas. A face (P0, P1, P2, P3) whose last two indices are equal is the triangle (P0, P1, P2);
// a quad holds (u, v) in its half (P0, P1, P3) when u + v <= 1, else in (P2, P3, P1).
#include <cmath>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/surfaces/Mesh.h"

namespace hv::didod {

inline FaceCorners triangleCorners(const uint3& t, float2 uv)
{
    return {{t.x, t.y, t.z}, {1.0f - uv.x - uv.y, uv.x, uv.y}};
}

inline FaceCorners faceCorners(const uint4& f, float2 uv)
{
    if (f.z == f.w || uv.x + uv.y <= 1.0f) return {{f.x, f.y, f.w}, {1.0f - uv.x - uv.y, uv.x, uv.y}};
    return {{f.z, f.w, f.y}, {uv.x + uv.y - 1.0f, 1.0f - uv.x, 1.0f - uv.y}};
}

// normalise(v), or (0, 0, 1) when v has no length.
inline float3 unitOrZ(float3 v)
{
    const float len = length(v);
    return len > 0.0f ? v / len : float3 {0.0f, 0.0f, 1.0f};
}

// Triangle: |(P2 - P0) x (P1 - P0)| / 2; quad: the areas of (P0, P1, P2) and (P0, P2, P3).
inline float meshFaceArea(const Vector<float3>& points, const uint4& f)
{
    const float3 p0 = points[f.x], p1 = points[f.y], p2 = points[f.z];
    float a = length(cross(p2 - p0, p1 - p0));
    if (f.z != f.w) a += length(cross(points[f.w] - p0, p2 - p0));
    return 0.5f * a;
}

} // namespace hv::didod
