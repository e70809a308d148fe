#include "didod/core/raytrace/Frame.h"

#include <cmath>

#include "didod/core/base/Rsqrt.h"

namespace hv::didod {

void Frame::setFromNormal(float3 n)
{
    if (std::fabs(n.x) >= std::fabs(n.y))
        tangent = float3 {n.z, 0.0f, -n.x} * rsqrtRefined(n.x * n.x + n.z * n.z);
    else
        tangent = float3 {0.0f, n.z, -n.y} * rsqrtRefined(n.y * n.y + n.z * n.z);
    bitangent = cross(n, tangent);
    normal = n;
}

Frame Frame::fromNormalTangent(float3 n, float3 t)
{
    Frame f;
    f.setFromNormalTangent(n, t, 1.0f);
    return f;
}

void Frame::sphericalToWorld(double3& out, double a, double b, double c, double d) const
{
    const double x = a * normal.x + b * c * tangent.x + b * d * bitangent.x;
    const double y = a * normal.y + b * c * tangent.y + b * d * bitangent.y;
    const double z = a * normal.z + b * c * tangent.z + b * d * bitangent.z;
    const double len = std::sqrt(x * x + y * y + z * z);
    out = len > 0.0 ? double3 {x / len, y / len, z / len} : double3 {x, y, z};
}

void Frame::directionFromAngles(double3& out, double theta, double phi) const
{
    double sinPhi, cosPhi, sinTheta, cosTheta;
    ::sincos(phi, &sinPhi, &cosPhi);
    ::sincos(theta, &sinTheta, &cosTheta);
    sphericalToWorld(out, cosTheta, sinTheta, cosPhi, sinPhi);
}

} // namespace hv::didod
