#pragma once
// Filling the library's single-ray record: the one place that lays a ray out for a query.
#include "didod/core/base/Types.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"

namespace hv::didod {

// Origin, near limit, direction, time 1, far limit, mask, no flags; the hit ids stay.
inline void setRayRecord(RTCRay& r, float3 origin, float tnear, float3 direction, float tfar, unsigned mask)
{
    r.org_x = origin.x;
    r.org_y = origin.y;
    r.org_z = origin.z;
    r.tnear = tnear;
    r.dir_x = direction.x;
    r.dir_y = direction.y;
    r.dir_z = direction.z;
    r.time = 1.0f;
    r.tfar = tfar;
    r.mask = mask;
    r.flags = 0;
}

// The argument record of a closest-hit query with a context of its own (no instance): coherent
// (camera rays) or incoherent, every feature. It points at its own context, so it is not copied.
struct RayQuery {
    explicit RayQuery(bool coherent)
    {
        rtcInitRayQueryContext(&context);
        rtcInitIntersectArguments(&args);
        args.flags = coherent ? RTC_RAY_QUERY_FLAG_COHERENT : RTC_RAY_QUERY_FLAG_INCOHERENT;
        args.featureMask = RTC_FEATURE_FLAG_ALL;
        args.context = &context;
    }
    RayQuery(const RayQuery&) = delete;
    RayQuery& operator=(const RayQuery&) = delete;

    RTCRayQueryContext context;
    RTCIntersectArguments args;
};

} // namespace hv::didod
