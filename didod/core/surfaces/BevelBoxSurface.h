#pragma once
// The bevelled box as a surface and light shape: an own kernel scene with one user geometry
// whose hits carry the element (face, corner or edge) in primID.
#include "didod/core/surfaces/AnalyticSurface.h"
#include "didod/core/surfaces/BevelBox.h"

namespace hv::didod {

void bevelBoxIntersectCallback(const RTCIntersectFunctionNArguments* args);

class BevelBoxSurface
    : public AnalyticSurface<BevelBox, shapeBoundsCallback<BevelBox>, bevelBoxIntersectCallback> {
public:
    BevelBoxSurface() { boxShape = true; }

    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    void hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const override;
    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    // The density of samplePoint at any part: the inverse total area (the parts' own areas in the
    // light record serve the pick, not the density); 1 below an area of 1e-24, as the base.
    double areaPdf(uint32_t element, const Instance& instance) const override;
    void computeAreas(const Instance& instance) const override;
    // A light sample for a receiver: a point of samplePoint, its density per area.
    bool sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const override;
    bool sampleAreaPdf(LightHit& hit) const override;
    void hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const override;

    // The "box" node's change rule: when a size, the bevel (against the stored, clamped one), the
    // relative flag or the top mode differs, runs setup, sets localBounds and needsBuild.
    bool setShape(
        bool relativeRadius, int32_t topFaceMode, float sizeX, float sizeY, float sizeZ, float bevel);
};

} // namespace hv::didod
