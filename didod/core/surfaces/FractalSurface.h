#pragma once
// A fractal as a surface: the height field over the Mandelbrot set's distance estimate (mode 0)
// or a quaternion Julia set (mode 1), marched inside an own kernel scene's user geometry.
#include <cstdint>

#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

struct FractalPoint {
    float3 position {};
    float height = 0.0f;
};

class JuliaSet {
public:
    float distance(float3 p) const;
    float3 normal(float3 p) const;
    // The first point of the set along the ray (t from 0.001 on inside the box).
    bool intersect(float& t, float3& normal, float3 origin, float3 direction) const;

    float3 boundsMin {-2.0f, -2.0f, -2.0f};
    float3 boundsMax {2.0f, 2.0f, 2.0f};
    float3 cutPoint {0.0f, 0.0f, 0.0f};
    float3 cutNormal {0.0f, 1.0f, 0.0f};
    bool cutEnabled = false;
    float4 c {-0.117f, 0.263f, 0.727f, -0.227f}; // real, i, j, k
    uint32_t iterations = 256;
    float distanceClamp = 0.01f;
    uint32_t marchSteps = 4096;
    uint32_t bailout = 32;
};

class Fractal {
public:
    float mandelbrotDistance(uint32_t& count, float x, float y) const;
    float heightFromDistance(float distance) const;
    float height(float x, float y) const;
    // Bisection between a point above and a point below the field; the height at the result.
    float refineCrossing(FractalPoint& point, float3 above, float aboveHeight, float3 below) const;
    bool intersectHeightField(float& t, float3& normal, float2& uv, float3 origin, float3 direction) const;

    float3 fieldMin {-2.05f, -1.3f, -0.001f};
    float3 fieldMax {1.0f, 1.3f, 0.25f};
    float secondRange[4] = {-2.05f, -1.3f, 1.0f, 1.3f};
    float heightScale = 0.25f;
    float spare = 0.001f;
    uint32_t iterations = 500;
    uint32_t marchSteps = 100;
    uint32_t bisectionSteps = 8;
    float heightTolerance = 1e-8f;
    float minimumLength2 = 1e-20f;
    bool centralDifferences = true;
    JuliaSet julia;
    float kernelBounds[6] = {0, 0, 0, 0, 0, 0};
    uint32_t mode = 0; // 0 height field, 1 Julia set; other values are never hit
};

class FractalSurface : public Surface, public Fractal {
public:
    FractalSurface() : Surface(OverridesBuildAccel) { }

    uint32_t elementCount() const override { return 1; }
    void hitNormals(float3&, float3&, const Ray&, const RayHit&, const double[4][4]) const override { }
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    double areaPdf(uint32_t, const Instance&) const override { return 0.0; }
    bool samplePoint(EmitterSample&, const Instance&, float, float2) const override { return false; }
    void computeAreas(const Instance&) const override { }
    void buildAccel(RTCDevice device) override;

    // Refresh from the "fractal" node (mode, kernel bounds, localBounds); the valid flag.
    bool update(const hv::didod_sdk::Node& node);
};

void fractalBoundsCallback(const RTCBoundsFunctionArguments* args);
void fractalIntersectCallback(const RTCIntersectFunctionNArguments* args);

} // namespace hv::didod
