#include "didod/core/surfaces/UserGeometry.h"

#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

void beginOwnScene(Intersector& surface, RTCDevice device, RTCSceneFlags sceneFlags)
{
    surface.releaseGeometry();
    surface.accelScene = rtcNewScene(device);
    rtcSetSceneBuildQuality(surface.accelScene, RTC_BUILD_QUALITY_HIGH);
    if (sceneFlags != RTC_SCENE_FLAG_NONE) rtcSetSceneFlags(surface.accelScene, sceneFlags);
}

void finishOwnScene(Intersector& surface, RTCGeometry geometry)
{
    rtcCommitGeometry(geometry);
    surface.geometryId = rtcAttachGeometry(surface.accelScene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(surface.accelScene);
}

void buildUserGeometry(Intersector& surface, RTCDevice device, uint32_t count, void* userData,
    RTCBoundsFunction bounds, RTCIntersectFunctionN intersect, RTCSceneFlags sceneFlags)
{
    beginOwnScene(surface, device, sceneFlags);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
    rtcSetGeometryUserPrimitiveCount(geometry, count);
    rtcSetGeometryUserData(geometry, userData);
    rtcSetGeometryBoundsFunction(geometry, bounds, nullptr);
    rtcSetGeometryIntersectFunction(geometry, intersect);
    finishOwnScene(surface, geometry);
}

void setLocalBounds(Intersector& surface, float3 lo, float3 hi)
{
    surface.localBounds[0] = lo.x;
    surface.localBounds[1] = lo.y;
    surface.localBounds[2] = lo.z;
    surface.localBounds[3] = hi.x;
    surface.localBounds[4] = hi.y;
    surface.localBounds[5] = hi.z;
}

void setUserBounds(RTCBounds* b, float3 lo, float3 hi)
{
    b->lower_x = lo.x;
    b->lower_y = lo.y;
    b->lower_z = lo.z;
    b->upper_x = hi.x;
    b->upper_y = hi.y;
    b->upper_z = hi.z;
}

UserRay userRayOf(const RTCIntersectFunctionNArguments* args, unsigned lane)
{
    const unsigned n = args->N;
    const float* f = reinterpret_cast<const float*>(args->rayhit);
    // RTCRayN field order: org xyz, tnear, dir xyz, time, tfar, mask, id, flags.
    UserRay r;
    r.origin = {f[0 * n + lane], f[1 * n + lane], f[2 * n + lane]};
    r.tnear = f[3 * n + lane];
    r.direction = {f[4 * n + lane], f[5 * n + lane], f[6 * n + lane]};
    r.tfar = f[8 * n + lane];
    return r;
}

Ray doubleRayOf(const UserRay& r)
{
    Ray ray;
    ray.origin = {r.origin.x, r.origin.y, r.origin.z};
    ray.direction = {r.direction.x, r.direction.y, r.direction.z};
    return ray;
}

void reportUserHit(const RTCIntersectFunctionNArguments* args, unsigned lane, double t, float3 Ng, float2 uv,
    uint32_t primID)
{
    UserHit hit;
    hit.t = static_cast<float>(t);
    hit.Ng = Ng;
    hit.u = uv.x;
    hit.v = uv.y;
    hit.primID = primID;
    reportUserHit(args, lane, hit);
}

void reportUserHit(const RTCIntersectFunctionNArguments* args, unsigned lane, const UserHit& hit)
{
    const unsigned n = args->N;
    float* f = reinterpret_cast<float*>(args->rayhit);
    unsigned* w = reinterpret_cast<unsigned*>(args->rayhit);
    const float previous = f[8 * n + lane];

    RTCHit candidate;
    candidate.Ng_x = hit.Ng.x;
    candidate.Ng_y = hit.Ng.y;
    candidate.Ng_z = hit.Ng.z;
    candidate.u = hit.u;
    candidate.v = hit.v;
    candidate.primID = hit.primID;
    candidate.geomID = 0;
    for (unsigned l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l)
        candidate.instID[l] = args->context->instID[l];

    // The filter sees a single-ray record whose tfar is the candidate's distance.
    RTCRay ray;
    ray.org_x = f[0 * n + lane];
    ray.org_y = f[1 * n + lane];
    ray.org_z = f[2 * n + lane];
    ray.tnear = f[3 * n + lane];
    ray.dir_x = f[4 * n + lane];
    ray.dir_y = f[5 * n + lane];
    ray.dir_z = f[6 * n + lane];
    ray.time = f[7 * n + lane];
    ray.tfar = hit.t;
    ray.mask = w[9 * n + lane];
    ray.id = w[10 * n + lane];
    ray.flags = w[11 * n + lane];
    f[8 * n + lane] = hit.t;

    int valid = -1;
    RTCFilterFunctionNArguments filter;
    filter.valid = &valid;
    filter.geometryUserPtr = args->geometryUserPtr;
    filter.context = args->context;
    filter.ray = reinterpret_cast<RTCRayN*>(&ray);
    filter.hit = reinterpret_cast<RTCHitN*>(&candidate);
    filter.N = 1;
    rtcInvokeIntersectFilterFromGeometry(args, &filter);

    if (valid != -1) {
        f[8 * n + lane] = previous;
        return;
    }
    // RTCHitN follows the ray fields: Ng xyz, u, v, primID, geomID, instID[levels].
    float* h = f + 12 * n;
    unsigned* hw = w + 12 * n;
    h[0 * n + lane] = candidate.Ng_x;
    h[1 * n + lane] = candidate.Ng_y;
    h[2 * n + lane] = candidate.Ng_z;
    h[3 * n + lane] = candidate.u;
    h[4 * n + lane] = candidate.v;
    hw[5 * n + lane] = candidate.primID;
    hw[6 * n + lane] = candidate.geomID;
    for (unsigned l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l) hw[(7 + l) * n + lane] = candidate.instID[l];
}

} // namespace hv::didod
