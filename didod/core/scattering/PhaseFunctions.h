#pragma once
// Phase functions and simple direction samplers: the Schlick approximation of the Henyey-Greenstein
// function (full, truncated to the part above the surface, or split into its parts above and below),
// the Henyey-Greenstein function itself, and the cosine-weighted diffuse-transmission lobe.
//
// Anisotropy g lies in (-1, 1); positive values scatter forward, around the axis. Random numbers are in
// [0, 1): u1 drives the polar angle, u2 the azimuth 2 pi u2. Surface-space directions have z along the
// surface normal.

#include "didod/core/base/Types.h"
#include "didod/core/scattering/Bsdf.h"

namespace hv::didod {

struct Frame;

// The Schlick parameter k of an anisotropy g; |k| <= 0.995.
float schlickK(float g);

double schlickPhaseFunction(double3 dirA, double3 dirB, float g);
// A normalised world direction and its density.
float sampleSchlickPhase(float3& out, float3 axis, float g, float2 u);
double sampleSchlickPhaseDouble(double3& out, double3 axis, float g, double u1, double u2);
// Samples only the part of the lobe above the surface (the axis must not point below it): returns the
// density of the truncated lobe (0 when the direction's z is below 1e-6) and writes the full lobe's value.
double sampleSchlickPhaseUpper(double& fullPdf, double3& out, double3 axis, float g, double u1, double u2);

// An upper and a lower sample from the same random numbers, with the untruncated phase values, and
// the cut: the fraction of the lobe's random range that lies below the surface.
struct SchlickSplitSample {
    float3 upper;
    float3 lower;
    float upperValue; // 0 when there is no upper part
    float lowerValue; // 0 when there is no lower part
    float cut;
};
void sampleSchlickPhaseTruncated(SchlickSplitSample& record, float3 axis, float g, float u1, float u2);
void splitSchlickSample(
    SchlickSplitSample& record, Frame const& frame, float k, float cosPhi, float sinPhi, float cut, float u1);

// The planar unit vector (a, b) turned by an angle whose cosine is Schlick-distributed; u < 0.5 turns
// it one way, u >= 0.5 the other.
double2 rotateSchlickPlanar(double a, double b, float g, double u);

// Henyey-Greenstein.
double hgPhase(double3 dirA, double3 dirB, double g);
double hgPhaseF(double3 dirA, double3 dirB, double g); // the cosine rounded to float first
double hgPhaseCos(double cosTheta, double g);
double hgPhaseCosF(float cosTheta, float g);
// A local direction about the z axis, its weight (always 1) and density.
double sampleHgPhase(double& weight, double3& out, double2 u, double g);
double sampleHgPhaseCos(double& weight, double& cosTheta, double u1, double g);

// Diffuse transmission: a cosine-weighted lobe below the surface. hitData's otherIor becomes the
// sample's enteredIor.
void sampleDiffuseTransmissionF(LobeSampleF& record, LobeHitHeader const& hitData, float2 u);
bool sampleDiffuseTransmission(LobeSample& record, LobeHitHeader const& hitData, double2 u, bool skip);
// False when dirNew is not below the surface.
bool diffuseTransmissionEval(LobeValue& record, double3 dirNew, double3 dirGiven);
void evalDiffuseTransmissionF(LobeValueF& record, float cosNew);

} // namespace hv::didod
