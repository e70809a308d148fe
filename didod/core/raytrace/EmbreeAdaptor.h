#pragma once
// The one place that includes the ray-tracing kernel library (Embree 3.13). The renderer
// is written against the newer query interface (ray-query contexts, intersect and occluded
// argument records, feature masks); the inline code below maps it onto the 3.13 calls.
// Nothing else may include <embree3/...>; a test checks it.
#include <embree3/rtcore.h>

#include <cstdint>

// Ray-query flags of the newer interface; mapped onto 3.13's context flags by
// rtcIntersectContextFlags (the values differ on purpose: the mapping is explicit).
enum RTCRayQueryFlags : uint32_t {
    RTC_RAY_QUERY_FLAG_NONE = 0,
    RTC_RAY_QUERY_FLAG_INCOHERENT = 1u << 8,
    RTC_RAY_QUERY_FLAG_COHERENT = 1u << 9,
};

// Feature masks select the kernel's code paths in the newer interface; 3.13 has one kernel
// for every feature, so any mask is accepted and has no effect.
enum RTCFeatureFlags : uint32_t {
    RTC_FEATURE_FLAG_NONE = 0,
    RTC_FEATURE_FLAG_ALL = 0xffffffffu,
};

// Device property 62 names back-face culling of spheres, which 3.13 does not know: asking
// for it reads 0 and leaves the library's own invalid-argument error on the device.
constexpr RTCDeviceProperty RTC_DEVICE_PROPERTY_BACKFACE_CULLING_SPHERES_ENABLED
    = static_cast<RTCDeviceProperty>(62);

// The instance stack of a query: instance ids and instance primitive ids, -1 at every level.
struct RTCRayQueryContext {
    unsigned instID[RTC_MAX_INSTANCE_LEVEL_COUNT];
    unsigned instPrimID[RTC_MAX_INSTANCE_LEVEL_COUNT];
};

inline void rtcInitRayQueryContext(RTCRayQueryContext* context)
{
    for (unsigned l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l) {
        context->instID[l] = RTC_INVALID_GEOMETRY_ID;
        context->instPrimID[l] = RTC_INVALID_GEOMETRY_ID;
    }
}

struct RTCIntersectArguments {
    RTCRayQueryFlags flags;
    RTCFeatureFlags featureMask;
    RTCRayQueryContext* context;
    RTCFilterFunctionN filter;
    RTCIntersectFunctionN intersect;
};

struct RTCOccludedArguments {
    RTCRayQueryFlags flags;
    RTCFeatureFlags featureMask;
    RTCRayQueryContext* context;
    RTCFilterFunctionN filter;
    RTCOccludedFunctionN occluded;
};

inline void rtcInitIntersectArguments(RTCIntersectArguments* args)
{
    args->flags = RTC_RAY_QUERY_FLAG_INCOHERENT;
    args->featureMask = RTC_FEATURE_FLAG_ALL;
    args->context = nullptr;
    args->filter = nullptr;
    args->intersect = nullptr;
}

inline void rtcInitOccludedArguments(RTCOccludedArguments* args)
{
    args->flags = RTC_RAY_QUERY_FLAG_INCOHERENT;
    args->featureMask = RTC_FEATURE_FLAG_ALL;
    args->context = nullptr;
    args->filter = nullptr;
    args->occluded = nullptr;
}

// 3.13's context flag for a ray-query flag word: coherent wins, anything else is incoherent.
inline RTCIntersectContextFlags rtcIntersectContextFlags(uint32_t flags)
{
    return (flags & RTC_RAY_QUERY_FLAG_COHERENT) ? RTC_INTERSECT_CONTEXT_FLAG_COHERENT
                                                 : RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
}

// The 3.13 context of a query: its flags, the argument filter and the instance stack.
template <class Args>
inline void rtcContextFromArguments(RTCIntersectContext& ctx, const Args* args)
{
    rtcInitIntersectContext(&ctx);
    if (!args) return;
    ctx.flags = rtcIntersectContextFlags(args->flags);
    ctx.filter = args->filter;
    if (args->context)
        for (unsigned l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l) ctx.instID[l] = args->context->instID[l];
}

// Closest hit; a null argument record queries incoherently with no callbacks.
inline void rtcIntersect1(RTCScene scene, RTCRayHit* rayhit, const RTCIntersectArguments* args = nullptr)
{
    RTCIntersectContext ctx;
    rtcContextFromArguments(ctx, args);
    rtcIntersect1(scene, &ctx, rayhit);
}

// Any hit: afterwards ray->tfar is -inf when something was hit.
inline void rtcOccluded1(RTCScene scene, RTCRay* ray, const RTCOccludedArguments* args = nullptr)
{
    RTCIntersectContext ctx;
    rtcContextFromArguments(ctx, args);
    rtcOccluded1(scene, &ctx, ray);
}

// From a user geometry's intersect callback: runs the geometry's filter functions on a
// candidate hit (3.13's records).
inline void rtcInvokeIntersectFilterFromGeometry(
    const RTCIntersectFunctionNArguments* args, const RTCFilterFunctionNArguments* filterArgs)
{
    rtcFilterIntersection(args, filterArgs);
}

inline void rtcInvokeOccludedFilterFromGeometry(
    const RTCOccludedFunctionNArguments* args, const RTCFilterFunctionNArguments* filterArgs)
{
    rtcFilterOcclusion(args, filterArgs);
}

// 3.13's hit record has no instance primitive ids (it has no instance arrays): they read -1
// at every level and setting them has no effect.
inline unsigned rtcHitInstPrimID(const RTCHit&, unsigned /*level*/ = 0) { return RTC_INVALID_GEOMETRY_ID; }
inline void rtcSetHitInstPrimID(RTCHit&, unsigned /*level*/, unsigned /*id*/) { }
