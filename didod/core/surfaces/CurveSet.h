#pragma once
// Cubic Bezier curves as a surface (round tubes, or flat ribbons facing the ray), and grass:
// a curve set whose blades the grass generator writes.
#include "didod/core/base/Vector.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

class CurveSet : public Surface {
public:
    CurveSet() : Surface(OverridesBuildAccel) { }
    ~CurveSet() override;

    uint32_t elementCount() const override { return static_cast<uint32_t>(segmentStarts.size); }
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    void buildAccel(RTCDevice device) override;
    void hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const override;
    float4 tangentAt(const RayHit& hit, const double transform[4][4], uint32_t uvChannel) const override;

    // localBounds from the control points, each grown by its radius (either sign).
    void computeBounds();
    // The world normal of a kernel hit (tubes: facing the ray, true when it did; ribbons: facing
    // the viewer, always true), and the frame when asked for.
    bool curveNormal(float3& out, Frame* frame, const RTCRayHit& hit, const Instance& instance) const;
    // The segment's stored UV pair, else the kernel's (u, v) (ribbons: ((v - 1) / 2, 1 - u)).
    float2 curveUv(uint32_t element, float u, float v) const;
    // Empties the four arrays.
    void releaseArrays();

    Vector<uint32_t> segmentStarts; // first control point of each segment (it and the three after it)
    Vector<float4> controlPoints;   // x, y, z and radius
    Vector<float3> controlNormals;  // optional, one per control point
    Vector<float2> segmentUvs;      // optional, one per segment
    bool flat = false;              // ribbons when set, tubes when clear
};

class Grass : public CurveSet {
public:
    // One cubic blade per kept scatter sample of the host mesh; false (surface emptied) when the
    // arrays do not belong together.
    bool createOrUpdate(const hv::didod_sdk::Path& path, const hv::didod_sdk::Node& grassNode,
        const Vector<float3, true>& points, const Vector<Frame>& frames, const Vector<float2, true>& uvs);
};

} // namespace hv::didod
