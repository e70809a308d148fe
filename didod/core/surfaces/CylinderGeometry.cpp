// The cylinder surface's kernel geometry and legacy normals.
#include <cmath>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

void CylinderSurface::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit& hit, const double inverse[4][4]) const
{
    // Normalised in double precision.
    const double3 n = transposeVector(inverse, toDouble3(hit.Ng));
    const double len = length(n);
    geometric = shading = len > 0.0 ? toFloat3(n / len) : signedAxis(toFloat3(n));
}

bool CylinderSurface::setShape(float newRadius, float newHeight)
{
    if (newRadius == radius && newHeight == height) return false;
    radius = newRadius;
    height = newHeight;
    float3 lo, hi;
    bounds(lo, hi);
    setLocalBounds(*this, lo, hi);
    needsBuild = true;
    return true;
}

void cylinderIntersectCallback(const RTCIntersectFunctionNArguments* args)
{
    const Cylinder& c = *static_cast<const Cylinder*>(args->geometryUserPtr);
    forEachActiveLane(args, [&](unsigned lane) {
        const UserRay r = userRayOf(args, lane);
        double t = r.tfar;
        float2 uv {};
        float3 n {};
        if (intersectCylinder(t, uv, n, doubleRayOf(r), r.tnear, c.radius, c.height))
            reportUserHit(args, lane, t, n, uv, 0);
    });
}

} // namespace hv::didod
