#pragma once
// The surface-point conventions shared by the analytic shapes (spheres, cylinders, bevelled boxes,
// fractals): world normals through the instance's inverse, facing, the offset points of a shading
// point, the quarter-turn tangent and the area fields of the light record.
#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/raytrace/ShadingPoint.h"

struct RTCRayHit;

namespace hv::didod {

class Instance;
struct EmitterRecord;

// The linear part of M (single precision) applied to a direction, and normalised.
float3 linearToWorldF(const Instance& instance, float3 d);
// An object-space normal through the transpose of M^-1 (single precision), normalised.
float3 normalToWorld(const Instance& instance, float3 n);
// v / |v|; when |v|^2 is below the smallest normal float, the unit axis of its largest absolute
// component with that component's sign (>= 0 gives +1), x winning ties over y and z, y over z.
float3 unitOrLargestAxis(float3 v);

// Turns n against the kernel ray's direction; true when it already faced the ray.
bool faceRay(float3& n, const RTCRayHit& hit);
// The kernel ray's point origin + tfar * direction in single precision.
float3 kernelHitPoint(const RTCRayHit& hit);
// The kernel hit's (u, v) copied into all 16 channels.
void copyHitUv(UvSet& uv, float2 value);

// The hit's Ng through the instance's inverse, turned against the ray; with wantUv the hit's (u, v) in
// all 16 channels. True when it already faced the ray.
bool facingHitNormal(float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv);
// The world point origin + tfar direction of a kernel hit, its local point (M^-1) and the shading
// point with the facing normal n.
void kernelShadingPoint(
    float3& local, ShadingPoint& point, const RTCRayHit& hit, const Instance& instance, float3 n);

// Fills position, offset points (epsilon from tfar and the point's coordinates), normals, kind 0.
void fillShadingPoint(ShadingPoint& point, float3 p, float3 n, float tfar);

// The world tangent of a local normal turned a quarter turn about z, (cos, sin) given, through the
// linear part of M (single precision); (1, 0, 0) when degenerate.
float3 quarterTurnTangent(const Instance& instance, float3 ng, double cosine, double sine = 1.0);

// The instance's light record's area fields: one area per element, total, inverse (0 when the
// total or its inverse is below 1e-24). An empty list when count is 0.
void storeAreas(EmitterRecord& record, const double* areas, uint32_t count);

} // namespace hv::didod
