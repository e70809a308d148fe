// The sphere surfaces' kernel geometry: own scene, bounds and intersection callbacks, and the
// legacy double-precision normals.
#include <cmath>

#include "didod/core/numerics/Roots.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

void SphereSurface::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit& hit, const double inverse[4][4]) const
{
    geometric = shading = normalTransposed(inverse, hit.Ng);
}

bool SphereSurface::setRadius(float r)
{
    if (r == radius && centre == float3 {0.0f, 0.0f, 0.0f}) return false;
    radius = r;
    needsBuild = true;
    setLocalBounds(*this, centre - float3 {r, r, r}, centre + float3 {r, r, r});
    return true;
}

void Spheres::buildAccel(RTCDevice device)
{
    buildUserGeometry(*this, device, static_cast<uint32_t>(spheres.size), spheres.data, sphereBoundsCallback,
        sphereIntersectCallback);
}

void sphereBoundsCallback(const RTCBoundsFunctionArguments* args)
{
    const Sphere& s = static_cast<const Sphere*>(args->geometryUserPtr)[args->primID];
    const float3 r {s.radius, s.radius, s.radius};
    setUserBounds(args->bounds_o, s.centre - r, s.centre + r);
}

void sphereIntersectCallback(const RTCIntersectFunctionNArguments* args)
{
    const Sphere& s = static_cast<const Sphere*>(args->geometryUserPtr)[args->primID];
    forEachActiveLane(args, [&](unsigned lane) {
        const UserRay r = userRayOf(args, lane);
        const float3 oc = r.origin - s.centre;
        const float a = dot(r.direction, r.direction);
        const float b = 2.0f * dot(r.direction, oc);
        const float c = dot(oc, oc) - s.radius * s.radius;
        float roots[2];
        const int count = solveQuadratic(c, b, a, roots);
        if (count == 0) return;
        float t0 = roots[0];
        float t1 = 3.4028235e38f;
        if (count == 2) {
            t0 = std::min(roots[0], roots[1]);
            t1 = std::max(roots[0], roots[1]);
        }
        if (r.tnear >= t1) return;
        const float t = r.tnear < t0 ? t0 : t1;
        if (r.tfar <= t) return;
        const float3 n = normalizeRefined(oc + r.direction * t);
        UserHit hit;
        hit.t = t;
        hit.Ng = n;
        hit.u = std::atan2(-n.y, -n.x) * 0.15915494f + 0.5f;
        hit.v = 0.5f - std::asin(std::clamp(n.z, -1.0f, 1.0f)) * 0.31830987f;
        hit.primID = args->primID;
        reportUserHit(args, lane, hit);
    });
}

} // namespace hv::didod
