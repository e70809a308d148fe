#include "didod/core/surfaces/SphericalTriangle.h"

#include <algorithm>
#include <cmath>

#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

namespace {

// The angle at corner p between the arcs to q and r.
float cornerAngle(float3 p, float3 q, float3 r)
{
    const float3 a = normalizeRefined(q - p * dot(p, q));
    const float3 b = normalizeRefined(r - p * dot(p, r));
    return std::acos(std::clamp(dot(a, b), -1.0f, 1.0f));
}

} // namespace

bool SphericalTriangle::init(float3 a, float3 b, float3 c)
{
    A = normalizeRefined(a);
    B = normalizeRefined(b);
    C = normalizeRefined(c);
    alpha = cornerAngle(A, B, C);
    beta = cornerAngle(B, C, A);
    gamma = cornerAngle(C, A, B);
    const float sum = alpha + beta + gamma;
    if (!(sum >= 3.1415927f)) return false;
    solidAngle = sum - 3.14159265358979f;
    return solidAngle > 0.0f;
}

float3 SphericalTriangle::sample(float2 u) const
{
    // The sub-triangle A B C' of solid angle u.x times the whole.
    const double area = double(u.x) * solidAngle;
    const double s = std::sin(area - alpha), t = std::cos(area - alpha);
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double cc = dot(A, B); // cosine of the arc A B
    const double uu = t - ca, vv = s + sa * cc;
    const double den = (vv * s + uu * t) * sa;
    double q = den != 0.0 ? ((vv * t - uu * s) * ca - vv) / den : 1.0;
    q = std::clamp(q, -1.0, 1.0);
    const float3 cPerp = normalizeRefined(C - A * dot(C, A));
    const float3 c2 = A * float(q) + cPerp * float(std::sqrt(std::max(0.0, 1.0 - q * q)));
    // Along the arc from B to C'.
    const float z = 1.0f - u.y * (1.0f - dot(c2, B));
    const float3 bPerp = normalizeRefined(c2 - B * dot(c2, B));
    return normalizeRefined(B * z + bPerp * std::sqrt(std::max(0.0f, 1.0f - z * z)));
}

} // namespace hv::didod
