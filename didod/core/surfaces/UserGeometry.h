#pragma once
// The pattern of the analytic surfaces: an own kernel scene of high build quality holding one
// user geometry, and the hit report of the intersection callbacks through the filter protocol.
#include <cmath>
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Ray.h"

namespace hv::didod {

class Intersector;

// localBounds = lo, hi.
void setLocalBounds(Intersector& surface, float3 lo, float3 hi);
// The box of a bounds callback.
void setUserBounds(RTCBounds* bounds, float3 lo, float3 hi);
// The empty box: lo +largest float, hi -largest float; growBox widens it by a point.
inline void emptyBox(float3& lo, float3& hi)
{
    lo = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    hi = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
}
// fmin and fmax as the C library defines them (a NaN argument gives the other one; of two zeros
// the second), written out so that they inline.
inline float boxMin(float a, float b) { return a < b || b != b ? a : b; }
inline float boxMax(float a, float b) { return a > b || b != b ? a : b; }
inline void growBox(float3& lo, float3& hi, float3 p, float r = 0.0f)
{
    lo = {boxMin(lo.x, p.x - r), boxMin(lo.y, p.y - r), boxMin(lo.z, p.z - r)};
    hi = {boxMax(hi.x, p.x + r), boxMax(hi.y, p.y + r), boxMax(hi.z, p.z + r)};
}

// The first steps of every buildAccel: releaseGeometry, a new scene of high build quality with
// the flags; the last steps: commit the geometry, attach it (geometryId), release it, commit.
void beginOwnScene(Intersector& surface, RTCDevice device, RTCSceneFlags sceneFlags);
void finishOwnScene(Intersector& surface, RTCGeometry geometry);

// releaseGeometry, a new scene (high quality, plus `sceneFlags`), one user geometry of `count`
// primitives with the user data and the two callbacks (no occlusion callback), attached,
// committed and released to the scene, the scene committed. Stores accelScene and geometryId.
void buildUserGeometry(Intersector& surface, RTCDevice device, uint32_t count, void* userData,
    RTCBoundsFunction bounds, RTCIntersectFunctionN intersect,
    RTCSceneFlags sceneFlags = RTC_SCENE_FLAG_NONE);

// A candidate hit of one lane of an intersection call: the distance, the object-space normal,
// the kernel's surface coordinates and the primitive.
struct UserHit {
    float t = 0.0f;
    float3 Ng {};
    float u = 0.0f;
    float v = 0.0f;
    uint32_t primID = 0;
};

// Offers the candidate to the kernel's filter (valid flag -1, one ray): when the filter keeps it,
// tfar and the hit fields of the lane are written (geomID 0, instID from the context); otherwise
// the lane keeps its previous tfar. Lane i of N reads and writes field k at k x N + i.
void reportUserHit(const RTCIntersectFunctionNArguments* args, unsigned lane, const UserHit& hit);

// The ray of lane i: origin, direction, tnear and tfar in single precision.
struct UserRay {
    float3 origin {};
    float3 direction {};
    float tnear = 0.0f;
    float tfar = 0.0f;
};
UserRay userRayOf(const RTCIntersectFunctionNArguments* args, unsigned lane);
// The lane's origin and direction in double precision.
Ray doubleRayOf(const UserRay& r);
// reportUserHit of a double-precision test's answer.
void reportUserHit(const RTCIntersectFunctionNArguments* args, unsigned lane, double t, float3 Ng, float2 uv,
    uint32_t primID);

// Calls fn(lane) for one ray with a non-zero valid flag, or for every lane whose valid flag is -1.
template <class Fn>
inline void forEachActiveLane(const RTCIntersectFunctionNArguments* args, Fn&& fn)
{
    if (args->N == 1) {
        if (args->valid[0] != 0) fn(0u);
        return;
    }
    for (unsigned i = 0; i < args->N; ++i)
        if (args->valid[i] == -1) fn(i);
}

} // namespace hv::didod
