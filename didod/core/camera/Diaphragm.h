#pragma once
// The aperture shape of a camera: its area, the density of a uniform aperture point, the mapping
// of a uniform square sample onto the aperture and the inside test. Aperture coordinates are in
// metres, centred on the optical axis, x along the camera's right and y along its up.
#include <cstdint>

#include <xmmintrin.h>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class Diaphragm {
public:
    enum Kind : int32_t { Circular = 0, StraightPolygonal = 1 };

    Diaphragm(int32_t kind, float radius) : kind(kind), radius(radius) { }
    virtual ~Diaphragm() = default;
    Diaphragm(const Diaphragm&) = delete;
    Diaphragm& operator=(const Diaphragm&) = delete;

    // apertureArea and inverseArea in single precision.
    virtual float area() const = 0;
    virtual float pdf() const = 0;
    // Maps (u, v) in [0, 1)^2 to a point of the aperture; returns the density of the point.
    virtual float sample(double u, double v, double2& point) const = 0;
    // The same mapping in single precision.
    virtual float2 sample(float2 uv) const = 0;
    // The float mapping of four samples, one per lane; the same points as sample(float2). This
    // form maps lane by lane.
    virtual void sampleLanes(__m128 u, __m128 v, __m128& x, __m128& y) const;
    virtual bool contains(float2 point) const = 0;

    int32_t kind;
    float radius;
    double apertureArea = 0.0;
    double inverseArea = 0.0;
};

// A disk of the diaphragm's radius, sampled by the concentric square-to-disk mapping.
class CircularDiaphragm final : public Diaphragm {
public:
    explicit CircularDiaphragm(float radius);

    float area() const override { return static_cast<float>(apertureArea); }
    float pdf() const override { return static_cast<float>(inverseArea); }
    float sample(double u, double v, double2& point) const override;
    float2 sample(float2 uv) const override;
    void sampleLanes(__m128 u, __m128 v, __m128& x, __m128& y) const override;
    // A point on the rim is outside.
    bool contains(float2 point) const override;
};

// A regular polygon of straight blades, sampled uniformly by area through its fan triangles.
class StraightPolygonalDiaphragm final : public Diaphragm {
public:
    // n corners at radius r, corner i at angle 2 pi i / n + rotation (degrees); the area is that
    // of the fan triangles. Storage that cannot be had leaves no corners, area 0 and an infinite
    // density.
    StraightPolygonalDiaphragm(uint32_t blades, float radius, double rotationDegrees);

    float area() const override { return static_cast<float>(apertureArea); }
    float pdf() const override { return static_cast<float>(inverseArea); }
    // Density 0 (point unwritten) for fewer than three corners or a vanishing area.
    float sample(double u, double v, double2& point) const override;
    // (0, 0) for fewer than three corners or a vanishing area.
    float2 sample(float2 uv) const override;
    void sampleLanes(__m128 u, __m128 v, __m128& x, __m128& y) const override;
    // True inside and on the edges (the polygon is convex); true without corners.
    bool contains(float2 point) const override;

    Vector<float2> vertices;

private:
    bool samplePoint(float u1, float u2, float2& point) const;

    // Per fan triangle k (corners 0, k + 1, k + 2): its share of the area and the running sum of
    // the shares up to it; empty when the polygon cannot be sampled.
    Vector<float2> fanShares;
};

// The camera's diaphragm: a circle for the shape "circular" or fewer than three blades, else a
// straight polygon. The caller owns the result (null only when memory is short).
Diaphragm* makeDiaphragm(const hv::String& shape, unsigned blades, double rotationDegrees, float radius);

} // namespace hv::didod
