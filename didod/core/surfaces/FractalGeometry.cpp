// The fractal surface's kernel geometry.
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/FractalSurface.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

void FractalSurface::buildAccel(RTCDevice device)
{
    buildUserGeometry(
        *this, device, 1, static_cast<Fractal*>(this), fractalBoundsCallback, fractalIntersectCallback);
}

void fractalBoundsCallback(const RTCBoundsFunctionArguments* args)
{
    const Fractal& f = *static_cast<const Fractal*>(args->geometryUserPtr);
    const float* k = f.kernelBounds;
    setUserBounds(args->bounds_o, {k[0], k[1], k[2]}, {k[3], k[4], k[5]});
}

void fractalIntersectCallback(const RTCIntersectFunctionNArguments* args)
{
    const Fractal& f = *static_cast<const Fractal*>(args->geometryUserPtr);
    if (f.mode > 1) return;
    forEachActiveLane(args, [&](unsigned lane) {
        const UserRay r = userRayOf(args, lane);
        float t = 0.0f;
        float3 n {};
        float2 uv {};
        const bool hit = f.mode == 1 ? f.julia.intersect(t, n, r.origin, r.direction)
                                     : f.intersectHeightField(t, n, uv, r.origin, r.direction);
        if (!hit || !(r.tnear < t && t < r.tfar)) return;
        UserHit h;
        h.t = t;
        h.Ng = n;
        reportUserHit(args, lane, h);
    });
}

} // namespace hv::didod
