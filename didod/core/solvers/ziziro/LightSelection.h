#pragma once
// Light selection at a shading point: which of the render scene's sampled lights a path takes light
// samples of (all lights past 64 uniformly, else a stratified choice among the lights that can reach
// the point), the sample each chosen light draws, and the probability with which a later hit on a
// light, or a miss into the image dome, was covered by that choice.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/AreaSample.h"

namespace hv::didod {
struct EmitterRecord;
struct LightSet;
struct PathSlot;
struct ShadingPoint;
} // namespace hv::didod

namespace hv::didod::ziziro::cpu {

// Light samples a shading point takes at most.
constexpr uint32_t kMaxLightSamples = 8;
// Above this many lights one light is chosen uniformly among all of them.
constexpr uint32_t kCandidateLights = 64;

// How a light draws its samples.
enum class LightKind : uint8_t {
    Area,        // a light shape with an area (disk, quad, sphere, mesh): area density
    Point,       // a point-like shape: a delta light, never hit by a path
    Directional, // a cone of directions (sun, directional light): solid-angle density
    Dome,        // the image dome: solid-angle density of its importance map
};

// Flags of a light sample beyond those of ShadowRay.h (bits 0, 1, 5, 6).
constexpr uint32_t kLightSampleVisible = 1u << 2;   // the light always counts as visible
constexpr uint32_t kLightSampleReflects = 1u << 3;  // the shading point's material reflects
constexpr uint32_t kLightSampleTransmits = 1u << 4; // ... transmits

// One light sample of a shading point and the material's answer for its direction.
struct LightSampleRecord {
    EmitterRecord const* light = nullptr;
    AreaSample area;         // point, normal, direction, distance on the light
    float pdf = 0.0f;        // selection probability x the light's density
    float areaFactor = 0.0f; // cos / d^2 of area samples by area (kLightSampleArea), 1 by solid angle
    uint32_t flags = 0;      // kLightSample*
    LightKind kind = LightKind::Area;
    // The material's evaluation of the direction: a pdf (0: none), its weights (f cos / pdf) and the
    // lobe's spread.
    float lobePdf = 0.0f;
    float lobeValues[8] = {};
    float lobeSpread = 0.0f;
    bool transmission = false; // the direction lies on the far side of the surface
};

// What light selection needs of a shading point.
struct LightReceiver {
    ShadingPoint const* point = nullptr; // its position, front and back points and normals
    bool reflects = true;
    bool transmits = false;
    bool sharp = false; // the path's sharpness memory is at least 0.39999998
};

// The kind of a sampled light's record; false for a record without instance or emitter.
bool lightKindOf(EmitterRecord const& record, LightKind& kind);

// Whether light i of the set can light the receiver: its shape's side test and its emitter's answer
// for the point (the dome always can).
bool lightCanIlluminate(EmitterRecord const& record, LightReceiver const& receiver);

// Draws a sample of one light for the receiver with the three numbers u; false when the light gives
// none. The pdf holds the light's own density (area measure for area samples, solid angle otherwise).
bool sampleLight(
    EmitterRecord const& record, LightReceiver const& receiver, float3 u, LightSampleRecord& out);

// The light's emission (eight values) towards the receiver of a sample.
void lightSampleEmission(LightSampleRecord const& sample, void const* wavelengths, float out[8]);

// What selection chose among: the candidate mask (bit i for light i; every light when uniform) and
// the probability of each candidate being sampled.
struct LightChoice {
    uint64_t candidates = 0;
    float probability = 0.0f;
    bool uniform = false;
    int32_t vertex = -1; // the path's vertex count at the choice
    float3 position {};  // the point it chose for, and its side normal
    float3 normal {};
    uint32_t sides = 0; // the sides that point receives light on (AreaSample's FrontAllowed, BackAllowed)
};

// Fills up to kMaxLightSamples samples for the receiver from the lights of the set allowed by the
// mask (bit i for light i), with the selection numbers u1 (point) and u2 (choice); each sample's pdf
// includes its selection probability. Returns the number of samples; 0 also when a sample fails the
// side test. `choice` says what was chosen among (also when 0 is returned after the side test).
uint32_t selectLights(LightSet const& lights, LightReceiver const& receiver, uint64_t mask,
    float uniformFactor, float3 u1, float u2, LightSampleRecord out[kMaxLightSamples], LightChoice& choice);

// The probability that the choice covered light `index` (0 when it was not a candidate).
float lightSelectionPdf(LightChoice const& choice, int32_t index);

} // namespace hv::didod::ziziro::cpu
