#pragma once
// What the planar and point light shapes share: the concentric square-to-disk mapping, the
// one-entry area table of a one-piece shape and the instance's plane quantities.
#include <cmath>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

// Shirley and Chiu's concentric mapping of [0, 1)^2 onto the unit disk.
inline float2 concentricDisk(float u1, float u2)
{
    constexpr float q = 0.7853982f;
    const float a = 2.0f * u1 - 1.0f, b = 2.0f * u2 - 1.0f;
    float rho, phi;
    if (a > -b) {
        if (a > b) {
            rho = a;
            phi = q * (b / a);
        } else {
            rho = b;
            phi = q * (2.0f - a / b);
        }
    } else {
        if (a < b) {
            rho = -a;
            phi = q * (4.0f + b / a);
        } else {
            if (b == 0.0f) return {0.0f, 0.0f};
            rho = -b;
            phi = q * (6.0f - a / b);
        }
    }
    return {rho * std::cos(phi), rho * std::sin(phi)};
}

// The instance's light record, or null.
inline EmitterRecord* lightRecordOf(const Instance& instance) { return instance.lightRecord; }

// One entry holding the area, the total and its inverse; with no table (no memory) the totals are 0.
inline void setSingleArea(EmitterRecord& rec, float area)
{
    rec.lightShape.totalArea = rec.lightShape.inverseTotalArea = 0.0f;
    if (!rec.elementValues.allocate(1)) return;
    rec.elementValues[0] = area;
    rec.lightShape.totalArea = area;
    rec.lightShape.inverseTotalArea = inverseArea(area);
}

// A shape without area: no table, totals 0.
inline void clearAreas(EmitterRecord& rec)
{
    rec.elementValues.release();
    rec.lightShape.totalArea = rec.lightShape.inverseTotalArea = 0.0f;
}

// Completes an area-uniform emission sample of a one-piece shape: false when the instance has no
// area, else element 0 and the density 1 / total area.
inline bool finishOnePieceSample(EmitterSample& sample, const Instance& instance)
{
    const EmitterRecord* rec = instance.lightRecord;
    if (!rec || rec->lightShape.totalArea < 1e-24f) return false;
    sample.element = 0;
    sample.pdf = 1.0 / double(rec->lightShape.totalArea);
    return true;
}

// normalise(third row of the double world-to-object matrix), the plane's world normal.
inline float3 planeNormalDouble(const Instance& instance)
{
    const double* r = instance.inverse[2];
    return normalizeRefined(float3 {float(r[0]), float(r[1]), float(r[2])});
}

// The local z of a world point through the single or the double world-to-object matrix.
inline float localZ(const Instance& instance, float3 p)
{
    const float* r = instance.inverseF + 8;
    return r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3];
}
inline double localZDouble(const Instance& instance, float3 p)
{
    const double* r = instance.inverse[2];
    return r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3];
}

// The world position of the instance (last column of the object-to-world matrix).
inline float3 instancePosition(const Instance& instance)
{
    return {instance.transformF[3], instance.transformF[7], instance.transformF[11]};
}
inline double3 instancePositionDouble(const Instance& instance)
{
    return {instance.transform[0][3], instance.transform[1][3], instance.transform[2][3]};
}

// The first column of the single-precision object-to-world matrix (the object x axis in world space).
inline float3 worldXAxis(const Instance& instance)
{
    return {instance.transformF[0], instance.transformF[4], instance.transformF[8]};
}

} // namespace hv::didod
