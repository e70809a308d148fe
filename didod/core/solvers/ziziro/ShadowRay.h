#pragma once
// The per-sample state and formulas of light-sample (shadow) rays: the interface record that fades a
// sample seen through refracting interfaces, the inside-boolean marker that lets the ray through the
// parts of boolean groups, the attenuation by what the ray passes, the MIS weight against the BSDF,
// the fading of lights hidden in reflections or refractions, and the shadow-catcher cell triple.

#include <cmath>
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/solvers/ziziro/PathMath.h"

namespace hv::didod::ziziro::cpu {

constexpr float kInterfaceRatioLimit = 0.98039216f; // 1 / 1.02
constexpr float kInterfaceRatioScale = 51.000004f;  // 1 / (1 - 0.98039216)

// Light-sample flags.
constexpr uint32_t kLightSampleExact = 1u << 0;      // the sample's position is exact
constexpr uint32_t kLightSampleArea = 1u << 1;       // its area factor converts the pdf
constexpr uint32_t kLightSampleReflection = 1u << 5; // on the reflection side
constexpr uint32_t kLightSampleFarFixed = 1u << 6;   // fixed far distance

// Light flags that hide a light from reflections (bit 9) or refractions (bit 10).
constexpr uint32_t kLightHiddenInReflections = 1u << 9;
constexpr uint32_t kLightHiddenInRefractions = 1u << 10;
// A light hidden from indirect rays (bit 11): bounces of ray kind 1 pass through it.
constexpr uint32_t kLightHiddenFromIndirect = 1u << 11;

// The refracting interfaces a shadow ray crossed: their count, the stored value v and the last
// interface normal.
struct InterfaceRecord {
    uint32_t crossings = 0;
    float value = 1.0f;
    float3 normal {0.0f, 0.0f, 0.0f};

    void reset()
    {
        crossings = 0;
        value = 1.0f;
        normal = {0.0f, 0.0f, 0.0f};
    }

    // A crossing from a medium of first value a into one of b through an interface of normal n.
    void cross(float a, float b, float3 n)
    {
        if (b > a) {
            float const r = a / b;
            if (crossings == 0)
                value = -r;
            else if (value < 0.0f)
                value = 1.0f;
        } else {
            float const r = b / a;
            if (crossings == 0) {
                value = -r;
            } else {
                float o = std::min(1000.0f * std::fabs(dot(n, normal)), 1.0f);
                if (r > kInterfaceRatioLimit) {
                    float const t = (r - kInterfaceRatioLimit) * kInterfaceRatioScale;
                    o = t + o * (1.0f - t);
                }
                value = value >= 0.0f ? o * value : o;
            }
        }
        crossings += 1;
        normal = n;
    }

    // The factor g of a sample in direction w: v when v is not negative, else |cos(w, n)| blended
    // towards 1 when v lies below -0.98039216; 1 without a crossing.
    float factor(float3 w) const
    {
        if (crossings == 0) return 1.0f;
        if (value >= 0.0f) return value;
        float const c = std::fabs(dot(w, normal));
        if (value < -kInterfaceRatioLimit) {
            float const t = (-kInterfaceRatioLimit - value) * kInterfaceRatioScale;
            return t + c * (1.0f - t);
        }
        return c;
    }
};

// The inside-boolean marker of a shadow ray at a hit: a hit on a part of boolean group `group`
// enters the group (marker -1), leaves it (marker = group) or switches to it. True when the ray
// passes the hit: a boolean part, or anything while the ray is inside a group.
inline bool passBooleanHit(int32_t& marker, bool booleanPart, int32_t group)
{
    if (booleanPart) {
        marker = marker == group ? -1 : group;
        return true;
    }
    return marker != -1;
}

// The factor by which a surface of shadow opacity o lets light through, per wavelength: 1 - o, or
// (1 - o) + o tint_k with a tint (absent when null or its first value is negative). False when the
// surface blocks (o >= 1 without a tint).
inline bool shadowPassFactor(float o, float const* tint, float out[8])
{
    bool const tinted = tint && !(tint[0] < 0.0f);
    if (!tinted) {
        if (o >= 1.0f) return false;
        for (int k = 0; k < 8; ++k) out[k] = 1.0f - o;
        return true;
    }
    for (int k = 0; k < 8; ++k) out[k] = (1.0f - o) + o * tint[k];
    return true;
}

// Records a pass factor in the sample's transmittance: the first one replaces it and sets the
// attenuation bit of the slot's flag word, later ones multiply.
inline void applyLightAttenuation(
    uint16_t& flags, uint16_t attenuationBit, float transmittance[8], float const factor[8])
{
    if (!(flags & attenuationBit)) {
        for (int k = 0; k < 8; ++k) transmittance[k] = factor[k];
        flags = uint16_t(flags | attenuationBit);
    } else {
        for (int k = 0; k < 8; ++k) transmittance[k] *= factor[k];
    }
}

// The absorption of the medium a shadow ray left after travelling from near to far: e^(-sigma_k d);
// false (nothing to apply) for segments shorter than 1e-12.
inline bool absorptionFactor(float const sigma[8], float nearDistance, float farDistance, float out[8])
{
    float const d = farDistance - nearDistance;
    if (!(d >= 1e-12f)) return false;
    transmittance8(sigma, d, out);
    return true;
}

// The MIS weight of a light sample of pdf p against a lobe of pdf q surviving with probability s:
// p^2 / (p^2 + d^2), d = q s (times the area factor for area samples); 1 when both vanish.
inline float lightSampleMisWeight(
    float samplePdf, bool areaSample, float areaFactor, float lobePdf, float survival)
{
    float d = lobePdf * survival;
    if (areaSample) d *= areaFactor;
    float const sum = samplePdf * samplePdf + d * d;
    return sum < 1e-24f ? 1.0f : samplePdf * samplePdf / sum;
}

// The share of the bounces of spread s from a path of the ray kind that leave as indirect rays (kind 1):
// all on an indirect path; else all up to s = 0.73, fading out to none at 0.995 (continuationKind).
inline float indirectBounceShare(uint32_t rayKind, float spread)
{
    if (rayKind == 1 || !(spread > 0.73f)) return 1.0f;
    return spread >= 0.995f ? 0.0f : 1.0f - (spread - 0.73f) * 3.773585f;
}

// The visibility of a light in a reflection (ray kind 2) or refraction (kind 3) of spread s: lights
// hidden there fade out above s = 0.73 and vanish from 0.995. Kind 0 counts as 3 after an internal
// error is recorded; kind 1 (indirect) always sees the light.
inline float lightReflectionVisibility(uint32_t rayKind, uint32_t lightFlags, float spread)
{
    if (!(lightFlags & (kLightHiddenInReflections | kLightHiddenInRefractions)) || rayKind == 1
        || !(spread > 0.73f))
        return 1.0f;
    if (rayKind == 0) {
        recordAssertion("0");
        rayKind = 3;
    }
    bool const hidden = (rayKind == 2 && (lightFlags & kLightHiddenInReflections))
        || (rayKind == 3 && (lightFlags & kLightHiddenInRefractions));
    if (!hidden) return 1.0f;
    return indirectBounceShare(rayKind, spread);
}

// The weight of a light sample whose MIS weight against the bounce towards it is w: w times the light's
// visibility in the bounce's ray kind. A light hidden from indirect rays is never reached by the
// bounces that leave as indirect rays, so in their share the sample alone brings the light (weight 1).
inline float lightSampleWeight(float w, uint32_t rayKind, uint32_t lightFlags, float spread)
{
    float const seen = w * lightReflectionVisibility(rayKind, lightFlags, spread);
    if (!(lightFlags & kLightHiddenFromIndirect)) return seen;
    return seen + (1.0f - w) * indirectBounceShare(rayKind, spread);
}

// The sample's scale f = 1 / pdf, or area factor / pdf for area samples.
inline float lightSampleScale(float pdf, bool areaSample, float areaFactor)
{
    return (areaSample ? areaFactor : 1.0f) / pdf;
}

// Entries of the light-result queue: the slot number, with this bit for a blocked sample.
constexpr uint16_t kBlockedSampleMark = 0x8000;

// Where the slot of a blocked light sample goes: when the slot's own hit captures shadows, to the
// light-result queue unmarked (the sample is then added as shadowed); else, with samples left after
// it, to the light-result queue marked blocked; else straight to material sampling.
enum class BlockedRoute { ResultUnmarked, ResultMarked, Scatter };
inline BlockedRoute blockedSampleRoute(bool hitCapturesShadows, bool samplesLeft)
{
    if (hitCapturesShadows) return BlockedRoute::ResultUnmarked;
    return samplesLeft ? BlockedRoute::ResultMarked : BlockedRoute::Scatter;
}

// The triple a shadow-catcher cell adds for a sample of unshadowed sum S = X + Y + Z and catcher factor
// k (the mean transmittance; 1 unblocked, 0 blocked): (S, S k, 1), S k as 0 below k = 1e-9.
inline float3 catcherTriple(float s, float k) { return {s, k < 1e-9f ? 0.0f : s * k, 1.0f}; }

// The catcher factor k of a sample: the mean of its eight transmittance values when attenuation was
// recorded, else 1.
inline float catcherFactor(bool attenuated, float const transmittance[8])
{
    if (!attenuated) return 1.0f;
    float s = 0.0f;
    for (int k = 0; k < 8; ++k) s += transmittance[k];
    return s * 0.125f;
}

} // namespace hv::didod::ziziro::cpu
