#pragma once
// The base of everything a ray can hit in the render scene. Every intersector owns its own
// ray-tracing scene (built in local space by buildAccel); instances place it in the world and
// the space partition instances its scene into the top-level scene. The 30 virtual-table
// slots below (two for the destructor) keep their order: surface classes override them.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/raytrace/ShadingPoint.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

struct RTCRayHit;
struct RTCBoundsFunctionArguments;
struct RTCIntersectFunctionNArguments;
typedef struct RTCDeviceTy* RTCDevice;
typedef struct RTCSceneTy* RTCScene;

namespace hv::didod {

class Instance;
class Material;
struct AreaSample;

// A point picked on a light shape for emission (legacy light sampling).
struct EmitterSample {
    double3 position {};
    double pdf = 0.0;
    float2 uv {};
    float3 normal {}; // unit, world
    uint32_t element = 0;
};

// The part of a light shape that a point sees inside the shape's emission cone: a box in the
// shape's object plane (centre and half extents) and the cone's radius in world units.
struct Footprint {
    double centre[2] = {0.0, 0.0};
    double halfExtent[2] = {0.0, 0.0};
    double worldRadius = 0.0;
    bool valid = false;
};

// A path that reached a light shape: the density of sampleArea for that point is written back.
struct LightHit {
    const Instance* instance = nullptr;
    float3 position {}; // receiving position
    float3 normal {};   // receiving normal
    uint32_t spare[2] = {};
    float density = 0.0f;
    uint32_t element = 0;
    uint32_t flags = 0; // 2, 8 and 16 as in AreaSample
};

// A UV-channel binding held by a texture lookup: the node that selects the channel and the
// cached channel (-2 while unresolved).
struct UvChannelBinding {
    hv::didod_sdk::Node node;
    int64_t channel = -2;
};

class Intersector {
public:
    // Which of the base operations a class replaces; the top-level build and the instance
    // set-up ask this instead of comparing virtual-table entries.
    enum Overrides : uint32_t {
        OverridesNone = 0,
        OverridesBuildAccel = 1u << 0,
        OverridesPreparePolygons = 1u << 1,
        OverridesTangentAt = 1u << 2,
    };

    Intersector(const Intersector&) = delete;
    Intersector& operator=(const Intersector&) = delete;

    // 0, 1: releases the own scene and geometry, drops the name and node.
    virtual ~Intersector();
    // 2: number of elements (primitives); analytic shapes answer 1.
    virtual uint32_t elementCount() const = 0;
    // 3: world-space unit normals of a hit (the hit normal through the inverse transform).
    virtual void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const = 0;
    // 4: world normal turned against the ray; with wantUv also the 16 UV channels. True when
    // the untouched normal already faced the ray.
    virtual bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const = 0;
    // 5: the full surface point of a hit; true when the ray hits the front side.
    virtual bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
        const RTCRayHit& hit, const Instance& instance) const = 0;
    // 6: world hit point: origin + t direction in doubles.
    virtual void hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const;
    // 7: 1 / area of the element from the instance's light record; 1 below 1e-24.
    virtual double areaPdf(uint32_t element, const Instance& instance) const;
    // 8: facingNormal's normal alone.
    virtual float3 normalAt(const RTCRayHit& hit, const Instance& instance) const;
    // 9: area-uniform point sample for light emission.
    virtual bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const;
    // 10: fills the instance's light record: element areas, total and inverse.
    virtual void computeAreas(const Instance& instance) const;
    // 11: samplePoint for a reference point and footprint; the base forwards to samplePoint.
    virtual bool samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint* footprint,
        bool reflects, bool transmits, float u0, float2 u1, double distance) const;
    // 12: density of samplePointFrom; the base forwards to areaPdf.
    virtual double pdfFrom(const Instance& instance, const Footprint* footprint, uint32_t element) const;
    // 13: a light sample for a receiving point, completed by an AreaSample builder.
    virtual bool sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const;
    // 14: the density sampleArea would give the light hit's point; sets or clears its flag 2.
    virtual bool sampleAreaPdf(LightHit& hit) const;
    // 15: builds accelScene (the pattern: releaseGeometry, new scene, geometry, attach, commit).
    virtual void buildAccel(RTCDevice device);
    // 16: shapes without area (points, oriented points, vectors).
    virtual bool isPointShape() const;
    // 17: called on every intersector from list position 2 on before instances are rebuilt.
    virtual void resetForBuild();
    // 18: texture coordinates of a hit in the 16 UV channels.
    virtual void hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const;
    // 19: world tangent (x, y, z) with handedness (w) for a UV channel; the base answers zero.
    virtual float4 tangentAt(const RayHit& hit, const double transform[4][4], uint32_t uvChannel) const;
    // 20-22: no class gives them behaviour.
    virtual int spareQueryA() const;
    virtual int spareQueryB() const;
    virtual void spareHook();
    // 23: whether the light shape can reach a receiving point that reflects and/or transmits.
    virtual bool sideTest(
        const Instance& instance, bool reflects, bool transmits, float3 point, float3 direction) const;
    // 24: the shape's emitting side faces the point.
    virtual bool facesPoint(const Instance& instance, float3 point) const;
    // 25: the shape lies above (or below) the plane of a receiving point.
    virtual bool sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const;
    // 26: a cone around the point overlaps the shape; may fill the footprint.
    virtual bool footprintTest(Footprint& out, const Instance& instance, float3 point, float cosine) const;
    // 27: precomputes the world data of an emitting shape into the instance's light record.
    virtual void prepareLightShape(const Instance& instance) const;
    // 28: adapts the instance's per-element material table to the shape's own elements.
    virtual void preparePolygons(Vector<Material*>& elementMaterials);
    // 29: radiance for a direction (the image-based light map only).
    virtual void emissionLookup(void* out, int mode, double3 direction) const;

    bool keepsBaseBuildAccel() const { return !(m_overrides & OverridesBuildAccel); }
    bool keepsBasePreparePolygons() const { return !(m_overrides & OverridesPreparePolygons); }
    bool keepsBaseTangentAt() const { return !(m_overrides & OverridesTangentAt); }

    // Detaches the geometry from accelScene and releases the scene; the first step of every
    // buildAccel.
    void releaseGeometry();
    // Returns the previous orientation; 0 -> 1 for a positive value, else 0 -> 2; 1 -> 2 for a
    // negative value.
    uint8_t noteOrientation(float value);
    // The UV channel of a binding on the instance's path (resolved through its namedUV node
    // while the binding's cache is -2); 16 or more, and -1, give 0.
    uint64_t uvChannel(const hv::didod_sdk::Path& instancePath, const UvChannelBinding& binding) const;
    // tangentAt for the binding's channel; (0, 0, 0, 0) for a class without its own tangentAt.
    float4 evalWithUvChannel(
        const RayHit& hit, const Instance& instance, const UvChannelBinding& binding) const;

    hv::didod_sdk::Node node;
    bool valid = true;
    hv::String name;
    uint32_t sceneIndex = UINT32_MAX;
    uint32_t id = UINT32_MAX;
    int32_t spareIndex = -1;
    uint8_t orientation = 0;
    bool untraced = false;
    bool needsBuild = true;
    float localBounds[6] = {0, 0, 0, 0, 0, 0}; // min x, y, z, then max x, y, z
    bool outsideSceneBounds = false;           // a directional light's disk, placed far outside the scene
    float directionalHalfSize = 0.0f;          // half-size of a directional light's disk
    RTCScene accelScene = nullptr;
    uint32_t geometryId = UINT32_MAX;
    bool shapeFlag = false;
    bool spareFlag = false;
    bool boxShape = false;
    bool coneTest = false;

protected:
    explicit Intersector(uint32_t overrides = OverridesNone, bool untracedShape = false)
        : untraced(untracedShape), m_overrides(overrides)
    { }

private:
    uint32_t m_overrides;
};

// The base of the surface classes: its tangent is the world image of the local x axis.
class Surface : public Intersector {
public:
    float4 tangentAt(const RayHit& hit, const double transform[4][4], uint32_t uvChannel) const override;

protected:
    explicit Surface(uint32_t overrides = OverridesNone, bool untracedShape = false)
        : Intersector(overrides | OverridesTangentAt, untracedShape)
    { }
};

// The light shape's sideTest for a receiving point. A directional light is placed far out along its
// axis about the origin and its light comes along that axis to every point: it is tested from the
// origin, which lies in front of it, wherever the receiver is.
inline bool lightSideTest(const Intersector& shape, const Instance& instance, bool directional, bool reflects,
    bool transmits, float3 point, float3 normal)
{
    return shape.sideTest(
        instance, reflects, transmits, directional ? float3 {0.0f, 0.0f, 0.0f} : point, normal);
}

} // namespace hv::didod
