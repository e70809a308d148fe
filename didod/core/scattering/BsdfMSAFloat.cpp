// The microfacet lobe in single precision: the twins of the double-precision evaluation and sampling,
// with the diffuse fallback, the near-specular shortcut, tabulated film transmittance and the
// sampling-time compensation lookups.
#include <algorithm>
#include <cmath>

#include "didod/core/base/Contracts.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/scattering/Fresnel.h"
#include "didod/core/scattering/LobeMath.h"
#include "didod/core/scattering/MaterialHit.h"

namespace hv::didod {

namespace {

constexpr float kInvPiF = 0.31830987f;

inline bool fromOutside(LobeHitData const& d) { return (d.hit->flags & MaterialHit::kFromOutside) != 0; }

inline float selectionOf(float const fresnel[8])
{
    float s = 0;
    for (int i = 0; i < 8; ++i) s += fresnel[i];
    return clampSelectionProbability(s * 0.125f);
}

inline float etaAt(float const* iors, uint8_t i) { return iors ? iors[i & 7] : 1.0f; }

// Whether the refraction of g about m goes below the surface (see BsdfMSA.cpp: a normal that cannot
// refract always reflects).
inline bool refractsBelowF(float3 g, float3 m, float etaI, float etaT)
{
    float eta = etaI / etaT, c = dot(g, m);
    float J = eta * eta * (1 - c * c);
    if (J > 1) return false;
    return (c * eta - std::sqrt(1 - J)) * m.z - eta * g.z < -1e-6f;
}

inline float smoothnessF(LobeHitData const& d)
{
    return 1 - 0.99f * std::max(d.roughness[0], d.roughness[1]);
}

// The refraction term with a given transmittance (the tests of fillTransmission).
bool transmissionF(LobeValueF& v, float const transmittance[8], float etaI, float etaT, float3 n, float3 g,
    float3 m, float const roughness[2])
{
    if (!(n.z <= -1e-6f) || m.z < 0 || dot(n, m) > 0) return false;
    if (std::fabs(etaI - etaT) <= 1e-6f) {
        v.pdf = 1;
        std::fill(v.weight, v.weight + 8, 1.0f);
        return true;
    }
    if (dot(n, g) > 0) return false;
    float c = dot(g, m);
    float w = (etaI / etaT) * (etaI / etaT);
    if (w * (1 - c * c) > 1) return false;
    if (2 * c * m.z - g.z < 1e-6f) return false;
    if (n.z - 2 * dot(n, m) * m.z < 1e-6f) return false;
    float pdf = evalGgxTransmissionF(v.weight, transmittance, n, g, m, roughness, etaI, etaT);
    if (pdf < 1e-6f) return false;
    v.pdf = pdf;
    return true;
}

// Up to eight visible normals, the pair of attempt k from pairOf(k), until one is accepted (as the
// double-precision twin accepts them); the cosine with the given direction (0 when none is).
template <class PairOf>
float drawAcceptedNormalF(
    float3& normal, int& tries, float3 givenDir, float const roughness[2], PairOf&& pairOf)
{
    for (int attempt = 1; attempt <= 8; ++attempt) {
        float3 m = MicrofacetGGX::sampleVisibleNormalF(givenDir, roughness, pairOf(attempt));
        float c = dot(m, givenDir);
        if (m.z >= 1e-6f && c >= 1e-6f && 2 * c * m.z - givenDir.z >= 1e-6f) {
            normal = m;
            tries = attempt;
            return c;
        }
    }
    return 0;
}

} // namespace

bool BsdfMSA::nearSpecularF(LobeHitData const& d) const
{
    return d.smoothness >= 0.995f && d.hit->compensationShape == 0;
}

float BsdfMSA::compensateF(
    LobeValueF& v, LobeHitData const& d, float newCos, float givenCos, float scale) const
{
    if (!microfacet.transmitting) {
        float f0[8];
        conductorNormalReflectance8(f0, d.iorValues, d.extinctionValues);
        return lookupEnergyCompensation(
            v.weight, f0, newCos, givenCos, d.roughness, d.hit->compensationShape);
    }
    return lookupDielectricEnergyCompensation(v.weight, multiScattering != 0, givenCos, d.roughness,
        etaAt(d.incidentIor, d.wavelengthIndex), etaAt(d.otherIor, d.wavelengthIndex), coatIor, scale);
}

bool BsdfMSA::fillTransmissionF(LobeValueF& v, float const fresnel[8], float etaI, float etaT, float3 newDir,
    float3 givenDir, float3 normal, float const roughness[2])
{
    float t[8];
    for (int k = 0; k < 8; ++k) t[k] = 1 - fresnel[k];
    return transmissionF(v, t, etaI, etaT, newDir, givenDir, normal, roughness);
}

void BsdfMSA::evalF(
    LobeValueF& v, LobeHitData const& d, float3 newDir, float3 givenDir, float reflectProbability) const
{
    HV_DCHECK(isUnitDirection(newDir) && isUnitDirection(givenDir));
    v.pdf = 0;
    if (d.diffuseFallback) {
        if (newDir.z < 1e-6f) return;
        v.pdf = newDir.z * kInvPiF;
        std::copy(d.iorValues, d.iorValues + 8, v.weight);
        return;
    }
    float3 n = rotateF(newDir, d.rotation), g = rotateF(givenDir, d.rotation);
    if (std::max(d.roughness[0], d.roughness[1]) <= kDeltaRoughness) return;
    if (nearSpecularF(d)) {
        if (n.z * g.z <= 0) return;
        if (!fromOutside(d)) return;
    }
    float fres[8];
    if (microfacet.transmitting) {
        if (n.z >= 1e-6f) {
            float3 h = normalizeFast(n + g);
            hitFresnelF(fres, d, true, dot(h, g));
            float P = reflectProbability >= 0 ? reflectProbability : selectionOf(fres);
            float ei = etaAt(d.incidentIor, d.wavelengthIndex), et = etaAt(d.otherIor, d.wavelengthIndex);
            if (reflectProbability < 0 && std::fabs(ei - et) > 1e-6f && !refractsBelowF(g, h, ei, et)) P = 1;
            if (P < 1e-6f) return;
            float pdf = evalGgxReflectionF(v.weight, fres, n, g, h, d.roughness);
            if (pdf < 1e-6f) return;
            v.pdf = pdf * compensateF(v, d, n.z, g.z, 1 / P) * P;
        } else if (n.z <= -1e-6f) {
            float ei = etaAt(d.incidentIor, d.wavelengthIndex), et = etaAt(d.otherIor, d.wavelengthIndex);
            float3 h = normalizeFast(n * et + g * ei);
            if (ei < et) h = -h;
            float hg = dot(h, g);
            if (hg < 1e-6f) return;
            hitFresnelF(fres, d, true, hg);
            float P = reflectProbability >= 0 ? reflectProbability : selectionOf(fres);
            if (P > 0.999999f) return;
            LobeValueF t;
            if (!fillTransmissionF(t, fres, ei, et, n, g, h, d.roughness)) return;
            std::copy(t.weight, t.weight + 8, v.weight);
            if (fromOutside(d) && medium.density == 0)
                for (int k = 0; k < 8; ++k) v.weight[k] *= d.bodyColor[k];
            v.pdf = t.pdf * compensateF(v, d, n.z, g.z, 1 / (1 - P)) * (1 - P);
        }
        return;
    }
    if (n.z < 1e-6f) return;
    float3 h = normalizeFast(n + g);
    hitFresnelF(fres, d, true, dot(h, g));
    float pdf = evalGgxReflectionF(v.weight, fres, n, g, h, d.roughness);
    if (pdf < 1e-6f) return;
    v.pdf = pdf * compensateF(v, d, n.z, g.z, 1);
}

float BsdfMSA::sampleNormalF(float3& normal, int& tries, RandomManager& source, LobeHitData const& d,
    float3 givenDir, float2 firstPair) const
{
    return drawAcceptedNormalF(normal, tries, givenDir, d.roughness,
        [&](int attempt) { return attempt == 1 ? firstPair : source.nextFloat2(); });
}

float BsdfMSA::sampleNormalWithRetriesF(
    float3& normal, int& tries, LobeHitData const& d, float3 givenDir, float2 const pairs[8]) const
{
    return drawAcceptedNormalF(
        normal, tries, givenDir, d.roughness, [&](int attempt) { return pairs[attempt - 1]; });
}

void BsdfMSA::sampleLambertF(LobeSampleF& s, RandomManager& source, LobeHitData const& d)
{
    float2 u = source.nextFloat2();
    s.pdf = 0;
    if (u.x > 1) return;
    float r = std::sqrt(u.x), phi = 6.2831855f * u.y, z = std::sqrt(1 - u.x);
    s.direction = {r * std::cos(phi), r * std::sin(phi), z};
    s.pdf = z * kInvPiF;
    std::copy(d.iorValues, d.iorValues + 8, s.weight);
    s.enteredIor = nullptr;
    s.smoothness = 0;
    s.wavelengthIndex = kAllWavelengths;
}

void BsdfMSA::sampleF(
    LobeSampleF& s, float fresnel[8], RandomManager& source, LobeHitData const& d, float3 givenDir) const
{
    HV_DCHECK(isUnitDirection(givenDir));
    s.pdf = 0;
    if (d.diffuseFallback) {
        sampleLambertF(s, source, d);
        std::copy(d.iorValues, d.iorValues + 8, fresnel);
        return;
    }
    float2 pair = source.nextFloat2();
    float choice = source.nextFloat();
    float3 g = rotateF(givenDir, d.rotation);
    float3 m;
    int tries = 0;
    float c = sampleNormalF(m, tries, source, d, g, pair);
    if (c < 1e-6f) return;
    hitFresnelF(fresnel, d, true, std::min(c, 1.0f));
    scatterWithNormalF(s, fresnel, d, g, m, choice, -1);
    HV_DCHECK(isDensity(s.pdf) && (s.pdf == 0 || isUnitDirection(s.direction)));
}

void BsdfMSA::passThroughF(
    LobeSampleF& s, float const fresnel[8], float3 g, float3 m, LobeHitData const& d, float p) const
{
    if (!microfacet.evalTabulatedTransmittance(s.weight, d.hit->wavelengthSet->bins, dot(g, m))) {
        bool body = fromOutside(d) && medium.density == 0;
        for (int k = 0; k < 8; ++k) s.weight[k] = (1 - fresnel[k]) * (body ? d.bodyColor[k] : 1.0f);
    }
    for (float& w : s.weight) w /= (1 - p);
    s.pdf = p <= 0.999999f ? 1 - p : 0;
    s.smoothness = -1;
    s.wavelengthIndex = kAllWavelengths;
    s.enteredIor = d.otherIor;
    s.direction = rotateF(-g, -d.rotation);
}

bool BsdfMSA::reflectWithNormalRawF(
    LobeSampleF& s, float const fresnel[8], LobeHitData const& d, float3 g, float3 m) const
{
    float3 r = m * (2 * dot(g, m)) - g;
    if (r.z < 1e-6f) return false;
    float pdf = evalGgxReflectionF(s.weight, fresnel, r, g, m, d.roughness);
    if (pdf < 1e-6f) return false;
    s.pdf = pdf;
    s.direction = rotateF(r, -d.rotation);
    s.enteredIor = nullptr;
    s.wavelengthIndex = kAllWavelengths;
    s.smoothness = smoothnessF(d);
    return true;
}

bool BsdfMSA::reflectWithNormalF(
    LobeSampleF& s, float const fresnel[8], LobeHitData const& d, float3 g, float3 m) const
{
    if (!reflectWithNormalRawF(s, fresnel, d, g, m)) return false;
    s.pdf *= compensateF(s, d, s.direction.z, g.z, 1);
    return true;
}

void BsdfMSA::scatterWithNormalF(LobeSampleF& s, float const fresnel[8], LobeHitData const& d, float3 g,
    float3 m, float choice, float reflectProbability) const
{
    s.pdf = 0;
    float3 r = m * (2 * dot(g, m)) - g;
    auto reflect = [&](float sel, float const* f) {
        float pdf = evalGgxReflectionF(s.weight, f, r, g, m, d.roughness);
        if (pdf < 1e-6f) return;
        for (float& w : s.weight) w /= sel;
        s.direction = rotateF(r, -d.rotation);
        s.enteredIor = nullptr;
        s.wavelengthIndex = kAllWavelengths;
        s.smoothness = smoothnessF(d);
        s.pdf = pdf * sel;
        s.pdf *= compensateF(s, d, r.z, g.z, 1);
        if (s.pdf < 1e-6f) s.pdf = 0;
    };
    if (!microfacet.transmitting) {
        if (r.z < 1e-6f) return;
        reflect(1, fresnel);
        return;
    }
    float ei = etaAt(d.incidentIor, d.wavelengthIndex), et = etaAt(d.otherIor, d.wavelengthIndex);
    float P = reflectProbability >= 0 ? reflectProbability : selectionOf(fresnel);
    bool shortcut = nearSpecularF(d);
    float zero[8] = {};
    float const* f = fresnel;
    if (shortcut && !fromOutside(d)) {
        f = zero;
        P = 0;
    }
    if ((std::fabs(ei - et) <= 1e-6f || shortcut) && choice >= P) {
        passThroughF(s, f, g, m, d, P);
        return;
    }
    if (r.z < 1e-6f) return;
    if (reflectProbability < 0 && !refractsBelowF(g, m, ei, et)) P = 1;
    if (choice < P) {
        reflect(P, f);
        return;
    }
    float eta = ei / et, c = dot(g, m);
    float J = eta * eta * (1 - c * c);
    if (J > 1) return;
    float3 t = m * (c * eta - std::sqrt(1 - J)) - g * eta;
    if (!(t.z < -1e-6f)) {
        reflect(1, f);
        return;
    }
    float trans[8];
    if (!microfacet.evalTabulatedTransmittance(trans, d.hit->wavelengthSet->bins, c))
        for (int k = 0; k < 8; ++k) trans[k] = 1 - f[k];
    LobeValueF v;
    if (!transmissionF(v, trans, ei, et, t, g, m, d.roughness)) return;
    bool body = fromOutside(d) && medium.density == 0;
    for (int k = 0; k < 8; ++k) s.weight[k] = v.weight[k] * (body ? d.bodyColor[k] : 1.0f) / (1 - P);
    s.direction = rotateF(t, -d.rotation);
    s.enteredIor = d.otherIor;
    s.wavelengthIndex = microfacet.dispersive ? d.wavelengthIndex : kAllWavelengths;
    s.smoothness = smoothnessF(d);
    s.pdf = v.pdf * (1 - P);
    s.pdf *= compensateF(s, d, t.z, g.z, 1);
    if (s.pdf < 1e-6f) s.pdf = 0;
}

void BsdfMSA::scatterFromNormalF(
    LobeSampleF& s, float fresnel[8], LobeHitData const& d, float3 g, float3 m, float choice) const
{
    s.pdf = 0;
    float c = std::min(dot(g, m), 1.0f);
    if (c < 1e-6f) return;
    hitFresnelF(fresnel, d, true, c);
    scatterWithNormalF(s, fresnel, d, g, m, choice, -1);
}

} // namespace hv::didod
