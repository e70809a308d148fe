#include "didod/core/materials/SurfaceContext.h"

#include <cmath>

#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/RayRecord.h"
#include "didod/core/shading/ShadingContext.h"

namespace hv::didod {

void hitUvSet(UvSet& out, const Instance& instance, const Ray& ray, const RayHit& hit)
{
    out = UvSet {};
    if (!instance.intersector) return;
    alignas(16) RTCRayHit rh;
    setRayRecord(rh.ray, float3 {float(ray.origin.x), float(ray.origin.y), float(ray.origin.z)}, 0.0f,
        float3 {float(ray.direction.x), float(ray.direction.y), float(ray.direction.z)}, float(hit.t),
        UINT32_MAX);
    rh.hit.Ng_x = hit.Ng.x;
    rh.hit.Ng_y = hit.Ng.y;
    rh.hit.Ng_z = hit.Ng.z;
    rh.hit.u = hit.u;
    rh.hit.v = hit.v;
    rh.hit.primID = hit.element;
    rh.hit.geomID = 0;
    rh.hit.instID[0] = hit.instance;
    float3 normal {};
    instance.intersector->facingNormal(normal, out, rh, instance, true);
}

bool applyNormalInput(ShadingContext& context, Frame& frame, const Instance& instance,
    const Material& material, const RayHit& hit, float3 geometricNormal)
{
    if (!instance.intersector) return false;
    const Intersector& shape = *instance.intersector;
    const uint64_t channel = shape.uvChannel(instance.path, UvChannelBinding {material.normalMapNode, -2});
    const float4 t = shape.tangentAt(hit, instance.transform, uint32_t(channel));
    const bool tangentKnown = t.x != 0.0f || t.y != 0.0f || t.z != 0.0f;
    // The frame's tangent goes with channel 0; the shading frame's tangent is the map channel's times
    // the mapping's handedness (the frame stays right-handed).
    if (channel != 0 && tangentKnown)
        frame.setFromNormalTangent(frame.normal, float3 {t.x, t.y, t.z}, t.w < 0.0f ? -1.0f : 1.0f);
    Frame mapFrame = frame;
    if (tangentKnown && t.w < 0.0f) mapFrame.tangent = -mapFrame.tangent;
    context.setFrame(mapFrame);
    context.setInput(material.normalInput);
    context.setVectorRequest();
    const double3 v = context.evalVec3d();
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    context.setFrame(frame);
    if (!(l > 1e-12) || !std::isfinite(l)) return false;
    float3 n {float(v.x / l), float(v.y / l), float(v.z / l)};
    constexpr float kLeast = 0.01f;
    const float c = dot(n, geometricNormal);
    if (c < kLeast) {
        n = n + geometricNormal * (kLeast - c);
        n = n / length(n);
    }
    // The old tangent made perpendicular to the new normal, and the bitangent on the side it was.
    const Frame f = frame;
    float3 u = f.tangent - n * dot(n, f.tangent);
    const float ul = length(u);
    if (!(ul > 1e-6f)) return false;
    u = u / ul;
    float3 b = cross(n, u);
    if (dot(b, f.bitangent) < 0.0f) b = -b;
    frame.normal = n;
    frame.tangent = u;
    frame.bitangent = b;
    context.setFrame(frame);
    return true;
}

} // namespace hv::didod
