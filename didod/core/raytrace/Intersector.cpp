#include "didod/core/raytrace/Intersector.h"

#include <cmath>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/UvChannels.h"
#include "didod/core/raytrace/EmitterRecord.h"

namespace hv::didod {

Intersector::~Intersector() { releaseGeometry(); }

void Intersector::hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance&) const
{
    out = ray.origin + ray.direction * hit.t;
}

double Intersector::areaPdf(uint32_t element, const Instance& instance) const
{
    const EmitterRecord* record = instance.lightRecord;
    if (!record || element >= record->elementValues.size) return 1.0;
    const float area = record->elementValues[element];
    return area < 1e-24f ? 1.0 : 1.0 / area;
}

float3 Intersector::normalAt(const RTCRayHit& hit, const Instance& instance) const
{
    float3 n {0.0f, 0.0f, 0.0f};
    UvSet scratch;
    facingNormal(n, scratch, hit, instance, false);
    return n;
}

bool Intersector::samplePoint(EmitterSample&, const Instance&, float, float2) const { return false; }

void Intersector::computeAreas(const Instance&) const { }

bool Intersector::samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint*, bool,
    bool, float u0, float2 u1, double) const
{
    return samplePoint(sample, instance, u0, u1);
}

double Intersector::pdfFrom(const Instance& instance, const Footprint*, uint32_t element) const
{
    return areaPdf(element, instance);
}

bool Intersector::sampleArea(AreaSample&, const ShadingPoint&, float, float2) const { return false; }

bool Intersector::sampleAreaPdf(LightHit&) const { return false; }

void Intersector::buildAccel(RTCDevice) { }

bool Intersector::isPointShape() const { return false; }

void Intersector::resetForBuild() { }

void Intersector::hitUvs(UvSet&, uint32_t, float3, float2) const { }

float4 Intersector::tangentAt(const RayHit&, const double[4][4], uint32_t) const { return {0, 0, 0, 0}; }

int Intersector::spareQueryA() const { return 0; }

int Intersector::spareQueryB() const { return 0; }

void Intersector::spareHook() { }

bool Intersector::sideTest(const Instance&, bool, bool, float3, float3) const { return true; }

bool Intersector::facesPoint(const Instance&, float3) const { return true; }

bool Intersector::sideTestEdges(const Instance&, bool, float3, float3) const { return true; }

bool Intersector::footprintTest(Footprint&, const Instance&, float3, float) const { return true; }

void Intersector::prepareLightShape(const Instance&) const { }

void Intersector::preparePolygons(Vector<Material*>&) { }

void Intersector::emissionLookup(void*, int, double3) const { }

void Intersector::releaseGeometry()
{
    if (geometryId != UINT32_MAX) {
        if (accelScene) rtcDetachGeometry(accelScene, geometryId);
        geometryId = UINT32_MAX;
    }
    if (accelScene) {
        rtcReleaseScene(accelScene);
        accelScene = nullptr;
    }
}

uint8_t Intersector::noteOrientation(float value)
{
    const uint8_t previous = orientation;
    if (orientation == 0)
        orientation = value > 0.0f ? 1 : 2;
    else if (orientation == 1 && value < 0.0f)
        orientation = 2;
    return previous;
}

uint64_t Intersector::uvChannel(
    const hv::didod_sdk::Path& instancePath, const UvChannelBinding& binding) const
{
    int64_t channel = binding.channel;
    if (channel == -2) {
        const hv::didod_sdk::Node key
            = instancePath.isNullHandle() ? hv::didod_sdk::Node() : instancePath.parent(0);
        channel = resolveUvChannel(binding.node, key);
    }
    const uint64_t c = static_cast<uint64_t>(channel);
    return c >= 16 ? 0 : c;
}

float4 Intersector::evalWithUvChannel(
    const RayHit& hit, const Instance& instance, const UvChannelBinding& binding) const
{
    const uint64_t channel = uvChannel(instance.path, binding);
    if (keepsBaseTangentAt()) return {0, 0, 0, 0};
    return tangentAt(hit, instance.transform, static_cast<uint32_t>(channel));
}

float4 Surface::tangentAt(const RayHit&, const double m[4][4], uint32_t) const
{
    const double x = m[0][0], y = m[1][0], z = m[2][0];
    const double len2 = x * x + y * y + z * z;
    if (len2 < 1e-16) return {1.0f, 0.0f, 0.0f, 1.0f};
    const double inv = 1.0 / std::sqrt(len2);
    return {static_cast<float>(x * inv), static_cast<float>(y * inv), static_cast<float>(z * inv), 1.0f};
}

} // namespace hv::didod
