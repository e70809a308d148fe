#pragma once
// The directional emitter: light from a cone of directions of the emitter's angular size
// (a "directionalLight" node's "size" in degrees, clamped to [1e-4, 120]), or the sun of a
// "solarContext" node (0.009298168 rad across, 5778 K through the clear atmosphere). The
// local frame's z points towards the light. "intensity" x "multiplier" is the illuminance at
// normal incidence in "unit" ("lux" default, "watt" = W m^-2).
#include "didod/core/lights/Emitter.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

class Environment;

class EmitterDirectional : public Emitter {
public:
    static constexpr double kSunAngularSize = 0.009298168;

    // The default emitter is the environment set's sun emitter without a sun.
    EmitterDirectional();
    explicit EmitterDirectional(const hv::didod_sdk::Node& node);

    // Reads a "directionalLight" or a sun-bearing node; an empty node leaves it without a sun.
    bool readParams(const hv::didod_sdk::Node& node) override;
    bool fixedPlacement() const override { return fixed; }
    EmitterDirectional const* asDirectional() const override { return this; }

    double angularSize() const { return angle; }
    void setAngularSize(double radians);
    double importanceAt(double3 dir) const override;
    double emissionPdf(double3 dir) const override;
    bool sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const override;
    bool emissionNumbers(double3 dir, double2& u) const override;
    // Irradiance at normal incidence (radiometric).
    double power() const override { return scale * hv::math::kPi * (1.0 - cosHalf * cosHalf); }
    void setIrradiance(double radiometric);

    hv::didod_sdk::Node sunNode;
    Environment* environment = nullptr; // set and cleared by the environment gathering
    bool fixed = false;                 // read from a "solarContext" node
    double angle = 0;                   // radians across
    double cosHalf = 1;
};

// The sun's colour (linear RGB, unit luminance) and its illuminance (lux) at a solar
// elevation, from a 5778 K Planck spectrum through Rayleigh and aerosol transmittance (air
// mass of a spherical atmosphere, aerosol optical depth 0.1 at 550 nm); below the horizon 0.
void sunLight(double elevationRadians, float3& rgb, double& illuminanceLux);

// The unit direction towards the sun of a "solarContext" node: minus the third row of its
// "outXform" (the way its light travels; the sun disk is placed along minus that row), else
// minus its "outDir"; false (zenith) without either.
bool sunDirectionOf(const hv::didod_sdk::Node& node, double3& out);

} // namespace hv::didod
