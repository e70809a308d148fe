#include "didod/core/surfaces/RoundLightShape.h"

#include <cmath>

#include "didod/core/surfaces/LightShapeMath.h"

namespace hv::didod {

bool planarFacing(float3& out, const RTCRayHit& hit, const Instance& instance)
{
    const float3 n = instance.normalZ;
    const bool front = dot(n, float3 {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z}) <= 0.0f;
    out = front ? n : -n;
    return front;
}

bool planarSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, float r)
{
    const float u = hit.hit.u, v = hit.hit.v;
    local = {(u - 0.5f) * 2.0f * r, (0.5f - v) * 2.0f * r, 0.0f};
    const float3 P = transformPoint(instance.transformF, local);
    float3 n;
    const bool front = planarFacing(n, hit, instance);
    setPlainShadingPoint(point, P, n, hit.ray.tfar);
    for (float2& c : uv.uv) c = {u, v};
    frame.setFromNormalTangent(n, worldXAxis(instance), 1.0f);
    return front;
}

bool planarSideTest(const Instance& instance, float r, bool reflects, bool transmits, float3 p, float3 n)
{
    const float3 pl = transformPoint(instance.inverseF, p);
    if (pl.z <= 0.0f) return false;
    if (reflects && transmits) return true;
    const float3 m = reflects ? n : -n;
    // D = the first three components of M^T (m, 1).
    const float* M = instance.transformF;
    const float3 D {M[0] * m.x + M[4] * m.y + M[8] * m.z, M[1] * m.x + M[5] * m.y + M[9] * m.z,
        M[2] * m.x + M[6] * m.y + M[10] * m.z};
    return r * dot(D, D) - dot(pl, D) > 0.0f;
}

bool planarDiskHit(float& t, float2& xy, float3 o, float3 d, float tnear, float tfar, float r)
{
    if (std::fabs(d.z) < 1e-16f) return false;
    t = -o.z / d.z;
    if (!(tnear < t && t < tfar)) return false;
    xy = {o.x + t * d.x, o.y + t * d.y};
    return xy.x * xy.x + xy.y * xy.y <= r * r;
}

void prepareRoundLightData(const Instance& instance)
{
    EmitterRecord* rec = instance.lightRecord;
    if (!rec) return;
    const float3 c = instancePosition(instance), n = instance.normalZ;
    float* e = rec->lightShape.cache;
    e[0] = c.x;
    e[1] = c.y;
    e[2] = c.z;
    e[3] = n.x;
    e[4] = n.y;
    e[5] = n.z;
}

} // namespace hv::didod
