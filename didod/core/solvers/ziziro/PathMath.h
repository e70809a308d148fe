#pragma once
// The per-path formulas the integrator stages share: the firefly clamp, the sharpness memory and
// caustic bound of regularised paths, the pass-through offset and the free flight left past it,
// light-selection counts and probabilities, the weights of emitters that a path hits, the ray kind of
// a continuation, the phase function and shadow-terminator factor of light samples, and dispersion.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "didod/core/simd/VecMath.h"

namespace hv::didod::ziziro::cpu {

constexpr float kSharpThreshold = 0.39999998f; // a path at or above it counts as sharp
constexpr float kSmallestNormal = 1.17549435e-38f;

struct Xyz {
    float x = 0, y = 0, z = 0;
};

// Limits the luminance of a contribution on partly sharp paths (0.4 < c < 0.97) to the clamp level.
inline Xyz fireflyClamp(Xyz v, float c, float level)
{
    if (!(c > kSharpThreshold && c < 0.97f)) return v;
    float g;
    if (c >= 0.73f) {
        float const t = std::clamp((c - 0.93f) * 24.999987f, 0.0f, 1.0f);
        g = t * t;
    } else {
        g = 1.0f - (c - kSharpThreshold) * 3.0303025f;
    }
    float const h = v.y * (1.0f - g);
    if (!(level < h)) return v;
    float const l = g + (1.0f - g) * level / h;
    return {v.x * l, v.y * g + level, v.z * l};
}

// The distance by which a ray is moved off a surface at p reached after `far`.
inline float surfaceOffset(float px, float py, float pz, float far)
{
    float const m = std::max({std::fabs(px), std::fabs(py), std::fabs(pz), far});
    return std::max(3.814688e-6f * m, 1e-12f);
}

// The sharpness weight K of a hit from the path's sharpness memory A.
inline float sharpnessWeight(float a)
{
    return std::clamp((std::fabs(a) - kSharpThreshold) * 1.8867923f, 0.0f, 1.0f);
}

// The sharpness memory after a vertex of sharpness s (-1: none) with interface factor f.
inline float nextSharpnessMemory(float a, float s, float f)
{
    if (a == -1.0f) return s;
    if (s == -1.0f) return a;
    if (a > s) return s * std::max(f - (f - a) * (f - a), 0.5f);
    return a * std::max(f - (f - s) * (f - s), 0.5f);
}

// The caustic bound after a vertex of sharpness s >= 0, with the memory a before its update.
inline float nextCausticBound(float b, float a, float s, float f, float causticFactor)
{
    float const w = std::clamp((std::fabs(a) - 0.73f) * 3.7037039f, 0.0f, f);
    float c = f - s;
    if (w > 0.0f) c = std::min(c, f - w * causticFactor);
    return std::max(b, c);
}

// Light samples taken among `candidates` of `entries` lights on a path that is sharp or not: one
// uniform choice above 64 entries.
inline uint32_t lightSampleCount(uint32_t entries, uint32_t candidates, bool sharp)
{
    if (entries == 0) return 0;
    if (entries > 64) return 1;
    if (candidates == 0) return 0;
    return sharp ? 1u : std::min((candidates + 7) / 8, 8u);
}

// The candidate of stratified light sample i of n with the draw u.
inline uint32_t lightCandidate(uint32_t i, uint32_t n, uint32_t candidates, float u)
{
    uint32_t const c = uint32_t((float(i) + u) * float(candidates) / float(n));
    return std::min(candidates - 1, c);
}

// The probability that light selection picks one given light: with more than 64 entries the uniform
// factor, else n / I among I candidates (0 when it is not one of them).
inline float lightSelectionProbability(
    uint32_t entries, uint32_t candidates, bool isCandidate, bool sharp, float uniformFactor)
{
    if (entries > 64) return uniformFactor;
    if (!isCandidate || candidates == 0) return 0.0f;
    return float(lightSampleCount(entries, candidates, sharp)) / float(candidates);
}

// The power heuristic of a bounce pdf against a light pdf; 0 when both vanish.
inline float powerHeuristic(float pb, float pl)
{
    float const d = pb * pb + pl * pl;
    return d < 1e-24f ? 0.0f : pb * pb / d;
}

// The MIS weight of an emitter hit: the bounce pdf in area measure for positional lights.
inline float emissionMisWeight(
    float bouncePdf, float lightPdf, bool positional, float cosLight, float distance2)
{
    float pb = bouncePdf;
    if (positional) pb = pb * cosLight / distance2;
    return powerHeuristic(pb, lightPdf);
}

// What the weight of an emitter hit depends on.
struct EmissionWeightInput {
    int32_t vertices = 0;
    float spread = 0;          // J of the last bounce
    bool alwaysFull = false;   // material flag bit 6
    bool spreadWindow = false; // material flag bit 8
    float misWeight = 1;       // emissionMisWeight, 0 when the light gives no pdf
    uint32_t distanceMode = 0; // 1: times d, 2: times d^2
    float distance = 0;
    bool spreadBlend = false; // material flag bit 4
    float blendA = 0, blendB = 0;
};

inline float emissionWeight(EmissionWeightInput const& in)
{
    if (in.vertices < 3 || in.alwaysFull) return 1.0f;
    float w = 1.0f;
    if (std::fabs(in.spread) <= 0.995f)
        w = in.spreadWindow ? std::clamp((in.spread - 0.975f) * 40.00004f, 0.0f, 1.0f) : in.misWeight;
    if (in.distanceMode == 1) w *= in.distance;
    if (in.distanceMode == 2) w *= in.distance * in.distance;
    if (in.spreadBlend) {
        float const s = std::clamp((in.spread - 0.73f) * 5.0000005f, 0.0f, 1.0f);
        w *= s * s * in.blendB + (1.0f - s * s) * in.blendA;
    }
    return w;
}

// Ray kinds: 0 camera, 1 indirect, 2 reflection, 3 refraction.
inline uint32_t continuationKind(uint32_t kind, float s, bool transmission, float u)
{
    if (s == -1.0f || kind == 1) return kind;
    float const a = std::fabs(s);
    uint32_t const sharpKind = transmission ? 3u : 2u;
    if (a <= 0.73f) return 1;
    if (a >= 0.995f) return sharpKind;
    return u < (a - 0.73f) * 3.773585f ? sharpKind : 1u;
}

// The throughput factor of a lobe of sharpness s mirrored above the geometric surface.
inline float mirroredLobeFactor(float s) { return s < 0.85f ? 1.0f + (s - 0.85f) * 3.3333335f : 1.0f; }

// The phase value of the Schlick approximation of anisotropy g for the cosine c.
inline float schlickPhaseValue(float g, float c)
{
    float const t = 0.9381f * g;
    float const k = t * (1.55f - 0.55f * t * t);
    float v;
    if (k < 0.0f) {
        v = std::max((1.0f + 0.95f * k) * (1.0f + 0.95f * k) - 1.0f, -0.95f);
    } else {
        v = 0.995f * (1.0f - (1.0f - k) * (1.0f - k));
    }
    float const d = 1.0f - v * c;
    return (1.0f - v * v) * 0.07957747f / (d * d);
}

// The shadow-terminator factor -G^3 + G^2 + G for the geometric normal n_g, the shading normal n_s and
// the direction w (dot products given); 1 when (n_g.n_s)(n_s.w) is 0.
inline float shadowTerminatorFactor(float ngw, float ngns, float nsw)
{
    float const den = ngns * nsw;
    if (den == 0.0f) return 1.0f;
    float const g = std::min(1.0f, std::fabs(ngw / den));
    return -g * g * g + g * g + g;
}

// Keeps only the hero wavelength of a dispersing lobe, times 8.
inline void keepHeroWavelength(float values[8], uint32_t hero)
{
    for (uint32_t k = 0; k < 8; ++k) values[k] = k == hero ? values[k] * 8.0f : 0.0f;
}

// Whether a hit with dispersion probability d turns the path single-wavelength for the draw u.
inline bool disperses(float d, float u) { return !(d < 1e-9f) && !(d < 1.0f && d < u); }

// T_k = e^(-sigma_k d) for the eight wavelengths (arguments clamped as the vector exponential does).
inline void transmittance8(float const sigma[8], float d, float out[8])
{
    float a[8];
    for (int k = 0; k < 8; ++k) a[k] = -sigma[k] * d;
    simd::exp8()(a, out);
}

// The medium a ray crossed for the distance d before a surface hit: an absorbing medium scales the
// wavelength weights by T; a scattering one by T / p, p = sum P_k T_k over the wavelength selection
// probabilities P (the chance of having passed without scattering). Short steps in a light-sampled
// medium of kind 1 use the distance 0.0146036 d^0.35. False when the path ends (p < 1e-24).
inline bool crossMedium(float weights[8], float const sigma[8], float const selection[8], float d,
    bool scattering, bool shortStepRule)
{
    float t[8];
    if (!scattering) {
        transmittance8(sigma, d, t);
        for (int k = 0; k < 8; ++k) weights[k] *= t[k];
        return true;
    }
    transmittance8(sigma, d, t);
    float p = 0;
    for (int k = 0; k < 8; ++k) p += selection[k] * t[k];
    if (p < 1e-24f) return false;
    if (shortStepRule && d < 0.0015f) transmittance8(sigma, 0.0146036f * std::pow(d, 0.35f), t);
    for (int k = 0; k < 8; ++k) weights[k] *= t[k] / p;
    return true;
}

// A scattering event after the distance a in a medium: the throughput is scaled by sigma_k T_k / p
// with p = sum P_k sigma_k T_k (the density of scattering at a). False when p < 1e-24.
inline bool scatterInMedium(float throughput[8], float const sigma[8], float const selection[8], float a)
{
    float t[8];
    transmittance8(sigma, a, t);
    float p = 0;
    for (int k = 0; k < 8; ++k) p += selection[k] * sigma[k] * t[k];
    if (p < 1e-24f) return false;
    for (int k = 0; k < 8; ++k) throughput[k] *= sigma[k] * t[k] / p;
    return true;
}

// The free flight of a slot with none pending: a sampled distance is not negative and a remainder
// after a pass-through is stored negated (finite, at most -kSmallestNormal), so no distance takes it.
constexpr float kNoFreeFlight = -INFINITY;

// The far distance of a ray restarted past a surface it met after `travelled` in a scattering medium:
// the free flight left when one is pending, kept negated in freeFlight; 1e24 otherwise.
inline float passThroughFar(float& freeFlight, float travelled)
{
    if (freeFlight == kNoFreeFlight) return 1.0e24f;
    float const far = std::max(std::fabs(freeFlight) - travelled, kSmallestNormal);
    freeFlight = -far;
    return far;
}

// The caustic bound after a scattering event of sharpness s in a medium (regularised caustics).
inline float causticBoundAfterScatter(float b, float s)
{
    if (b == 2.0f) return 1.0f - s;
    float const a = 1.0f - b;
    float w;
    if (s == -1.0f) {
        w = a;
    } else if (s < a) {
        w = s * std::max(1.0f - b * b, 0.5f);
    } else {
        w = std::max(1.0f - (1.0f - s) * (1.0f - s), 0.5f) * a;
    }
    return 1.0f - w;
}

} // namespace hv::didod::ziziro::cpu
