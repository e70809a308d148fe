#pragma once
// Emitters of light shapes: the area emitter (material kind "emitter"), the point emitter
// ("pointLight") and the cone emitter ("spotLight").
#include "didod/core/lights/Emitter.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

struct EmitterSample;

// A light ray leaving an emitting shape: the point (world), its normal, the direction (world), the
// radiance toward it and the two densities (per area of the shape, per solid angle of the direction).
struct LightRay {
    double3 origin {};
    float3 normal {};
    double3 direction {};
    float values[8] = {};
    double areaPdf = 0;
    double directionPdf = 0;
    uint32_t element = 0;
};

// Constant radiance from the front side of its shape, inside a cone of half-angle spread / 2
// about the normal (spread 180 degrees is the whole hemisphere). Inputs: "color", "energy",
// "unit" ("lumen" default, "watt", "lux" = exitance, "nit", "source"), "spread", "falloff",
// "illumination".
class EmitterArea : public Emitter {
public:
    explicit EmitterArea(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    bool readParams(const hv::didod_sdk::Node& node) override;

    double importanceAt(double3 dir) const override;
    double emissionPdf(double3 dir) const override;
    float emissionRoughness() const override;
    bool sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const override;
    void setEmittingArea(double area) override;
    // With a spread below 180 degrees, the part of the shape whose cone reaches the position:
    // rejected when none does, withDatum and the footprint in the datum when the shape gives one.
    LightSampleAnswer prepareLightSample(
        LightCandidate& candidate, const Instance* instance, float3 position) const override;
    // A point of the instance's shape for a receiving point, inside the candidate's footprint when
    // it holds one (the shape's samplePointFrom), and its area density (pdfFrom).
    bool sampleFrom(EmitterSample& out, const Instance& instance, const LightCandidate* candidate,
        bool reflects, bool transmits, float u0, float2 u1, double distance) const;
    double pdfFrom(const Instance& instance, const LightCandidate* candidate, uint32_t element) const;
    // A light ray from the instance's shape: a point by the shape's area sampling (u0, u1), then a
    // direction about its normal by sampleEmission (u2).
    bool sampleLightRay(LightRay& out, const Instance& instance, float u0, float2 u1, double2 u2,
        const WavelengthSet* set) const;
    double power() const override { return scale * area * projectedSolidAngle(); }

    // pi sin^2(spread / 2): the cosine-weighted solid angle of the emission cone.
    double projectedSolidAngle() const { return hv::math::kPi * (1.0 - cosSpread * cosSpread); }

    double amount = 1; // "energy" in its unit (a radiometric density in its photometric counterpart)
    EmissionUnit unit = EmissionUnit::Lumen;
    double spread = 180;  // degrees
    double cosSpread = 0; // cosine of the cone's half-angle
    double area = 1;      // world area of the shape (1 until the instance is prepared)

private:
    void updateScale();
};

// A point emitting the same intensity in every direction. Inputs of a light node: "color",
// "intensity" x "multiplier" in "unit" ("lumen" default, "watt", "candela").
class EmitterPoint : public Emitter {
public:
    explicit EmitterPoint(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    bool readParams(const hv::didod_sdk::Node& node) override;

    double importanceAt(double3) const override { return 1; }
    double emissionPdf(double3) const override { return 0.25 * hv::math::kInvPi; }
    bool sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const override;
    double power() const override { return 4 * hv::math::kPi * scale; }
};

// A point emitting about its z axis inside a cone: full intensity within the inner half-angle,
// falling linearly in the cosine to 0 at the outer half-angle ("coneAngle" / 2; "softness"
// degrees of the edge). Units as for the point emitter. On a disk (a spot light's "radius") the
// intensity stays what it is: the disk's radiance is the intensity over its projected area, so
// the radius softens shadows and keeps the power; its back emits nothing.
class EmitterCone : public Emitter {
public:
    explicit EmitterCone(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    bool readParams(const hv::didod_sdk::Node& node) override;
    // Sets the cone from its full angle and soft edge in degrees.
    void setCone(double coneAngle, double softness);

    double importanceAt(double3 dir) const override;
    double emissionPdf(double3 dir) const override;
    bool sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const override;
    double power() const override { return scale * profileIntegral(); }
    // The intensity toward the direction; on a disk, the disk's radiance.
    void evalEmission(float out[8], const void* data, double3 dir) const override;
    // The world area of the disk it sits on (0: a point).
    void setShapeArea(double area);
    // The solid-angle integral of the profile (1 inside the inner cone).
    double profileIntegral() const;

    double cosOuter = 0.5, cosInner = 0.5;
    double shapeArea = 0; // world area of the disk it sits on; 0: a point
};

// Intensity of a light-node amount in a unit over a profile integral (4 pi for a point).
double intensityFromAmount(double amount, EmissionUnit unit, double profileIntegral);

} // namespace hv::didod
