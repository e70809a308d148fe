#include "didod/core/solvers/ziziro/LightSelection.h"

#include <algorithm>
#include <cmath>

#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/lights/Ibl.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "didod/core/solvers/ziziro/ShadowRay.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "hv_core/math/Constants.h"

namespace hv::didod::ziziro::cpu {

namespace {

constexpr float kFarAway = 1.0e24f;
constexpr float kSideEpsilon = 1e-6f;
constexpr float kBelowOne = 0.99999994f;

Emitter const* emitterOf(EmitterRecord const& r)
{
    return r.material && r.material->isEmitter() ? static_cast<Emitter const*>(r.material) : nullptr;
}

// The direction towards a directional light, whose placement (far out along its axis from the
// origin, SceneBuild's placeLights) holds it in the transform's third column: the same from every
// receiver, where the placed centre seen from a receiver far from the origin would not be.
float3 directionalAxis(Instance const& inst)
{
    double3 const a {-inst.transform[0][2], -inst.transform[1][2], -inst.transform[2][2]};
    double const l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (!(l > 0.0)) return {0.0f, 0.0f, 1.0f};
    return {float(a.x / l), float(a.y / l), float(a.z / l)};
}

// A sample along a unit direction towards a light infinitely far away, with density pdf.
bool directionSample(ShadingPoint const& p, LightReceiver const& r, float3 d, float pdf, AreaSample& s)
{
    s.flags = AreaSample::AtInfinity;
    if (p.kind == ShadingPoint::Medium) {
        s.flags |= AreaSample::InMedium | AreaSample::ShapeSample;
        s.direction = d;
        s.distance = kFarAway;
        s.position = p.position + d * kFarAway;
        s.lightNormal = d * -1.0f;
        s.value = pdf;
        return true;
    }
    if (r.reflects) s.flags |= AreaSample::FrontAllowed;
    if (r.transmits) s.flags |= AreaSample::BackAllowed;
    return s.setFromDirection(p, 0, d, d * -1.0f, float2 {0.0f, 0.0f}, kFarAway, pdf);
}

// Which sides of the receiver may take light, as AreaSample flags.
uint32_t allowedSides(LightReceiver const& r)
{
    if (r.point->kind == ShadingPoint::Medium) return AreaSample::FrontAllowed | AreaSample::BackAllowed;
    return (r.reflects ? uint32_t(AreaSample::FrontAllowed) : 0u)
        | (r.transmits ? uint32_t(AreaSample::BackAllowed) : 0u);
}

float unit(float u) { return std::clamp(u, 0.0f, kBelowOne); }

float3 unitVector(float3 v)
{
    float const l = length(v);
    return l > 0.0f ? v * (1.0f / l) : float3 {0.0f, 0.0f, 1.0f};
}

} // namespace

bool lightKindOf(EmitterRecord const& record, LightKind& kind)
{
    Instance const* inst = record.instance;
    Emitter const* e = emitterOf(record);
    if (!inst || !inst->intersector || !e) return false;
    if (auto const* ibl = e->asIbl()) {
        if (!ibl->dome || !ibl->dome->importanceMap()) return false;
        kind = LightKind::Dome;
    } else if (record.directional) {
        auto const* d = e->asDirectional();
        kind = d && d->cosHalf < 1.0 ? LightKind::Directional : LightKind::Point;
        if (!d) return false;
    } else {
        kind = inst->intersector->isPointShape() ? LightKind::Point : LightKind::Area;
    }
    return true;
}

namespace {

// lightCanIlluminate for a record of a known kind.
bool canIlluminateAs(EmitterRecord const& record, LightKind kind, LightReceiver const& receiver)
{
    if (kind == LightKind::Dome) return true;
    Instance const& inst = *record.instance;
    ShadingPoint const& p = *receiver.point;
    if (p.kind != ShadingPoint::Medium
        && !lightSideTest(*inst.intersector, inst, record.directional != 0, receiver.reflects,
            receiver.transmits, p.position, p.sideNormal()))
        return false;
    LightCandidate candidate;
    return emitterOf(record)->prepareLightSample(candidate, &inst, p.position)
        != Emitter::LightSampleAnswer::rejected;
}

// sampleLight for a record of a known kind.
bool sampleLightAs(EmitterRecord const& record, LightKind kind, LightReceiver const& receiver, float3 u,
    LightSampleRecord& out)
{
    out = LightSampleRecord();
    Instance const& inst = *record.instance;
    ShadingPoint const& p = *receiver.point;
    AreaSample& s = out.area;
    s.light = &inst;
    out.light = &record;
    out.kind = kind;
    switch (kind) {
    case LightKind::Area:
    case LightKind::Point: {
        if (record.directional) {
            // A directional light without spread: its axis alone.
            float3 const axis = directionalAxis(inst);
            if (!directionSample(p, receiver, axis, 1.0f, s)) return false;
            out.pdf = 1.0f;
            break;
        }
        s.flags = allowedSides(receiver);
        if (!inst.intersector->sampleArea(s, p, unit(u.x), float2 {unit(u.y), unit(u.z)})) return false;
        // Near a receiver some shapes sample by solid angle: their density needs no conversion.
        bool const byArea = (s.flags & AreaSample::ShapeSample) != 0;
        if (!(s.value > 0.0f) || !std::isfinite(s.value)) return false;
        if (byArea && (!(s.geometricFactor > 0.0f) || !std::isfinite(s.geometricFactor))) return false;
        out.pdf = s.value;
        out.areaFactor = byArea ? s.geometricFactor : 1.0f;
        out.flags |= kLightSampleArea;
        break;
    }
    case LightKind::Directional: {
        auto const& e = static_cast<EmitterDirectional const&>(*record.material);
        float3 const axis = directionalAxis(inst);
        float const cosHalf = float(e.cosHalf);
        float const c = 1.0f - unit(u.y) * (1.0f - cosHalf);
        float const sn = std::sqrt(std::max(0.0f, 1.0f - c * c));
        float const phi = 6.2831853f * unit(u.z);
        Frame f;
        f.setFromNormal(axis);
        float3 const d = unitVector(
            f.normal * c + f.tangent * (sn * std::cos(phi)) + f.bitangent * (sn * std::sin(phi)));
        float const pdf = float(1.0 / (2.0 * hv::math::kPi * (1.0 - e.cosHalf)));
        if (!directionSample(p, receiver, d, pdf, s)) return false;
        out.pdf = pdf;
        break;
    }
    case LightKind::Dome: {
        Ibl const& dome = *static_cast<EmitterIbl const&>(*record.material).dome;
        double3 dir;
        float pdf = 0.0f;
        if (!dome.sample(dir, pdf, unit(u.x), float2 {unit(u.y), unit(u.z)})) return false;
        if (!(pdf > 0.0f) || !std::isfinite(pdf)) return false;
        float3 const d = unitVector(float3 {float(dir.x), float(dir.y), float(dir.z)});
        if (!directionSample(p, receiver, d, pdf, s)) return false;
        out.pdf = pdf;
        break;
    }
    }
    if (s.flags & AreaSample::InMedium) out.flags |= kLightSampleExact;
    if (s.flags & AreaSample::OnFront) out.flags |= kLightSampleReflection;
    if (receiver.reflects) out.flags |= kLightSampleReflects;
    if (receiver.transmits) out.flags |= kLightSampleTransmits;
    return true;
}

} // namespace

bool lightCanIlluminate(EmitterRecord const& record, LightReceiver const& receiver)
{
    LightKind kind;
    return lightKindOf(record, kind) && canIlluminateAs(record, kind, receiver);
}

bool sampleLight(EmitterRecord const& record, LightReceiver const& receiver, float3 u, LightSampleRecord& out)
{
    LightKind kind;
    if (!lightKindOf(record, kind)) {
        out = LightSampleRecord();
        return false;
    }
    return sampleLightAs(record, kind, receiver, u, out);
}

void lightSampleEmission(LightSampleRecord const& sample, void const* wavelengths, float out[8])
{
    std::fill(out, out + 8, 0.0f);
    EmitterRecord const* record = sample.light;
    Emitter const* e = record ? emitterOf(*record) : nullptr;
    if (!e || !record->instance) return;
    auto const* set = static_cast<WavelengthSet const*>(wavelengths);
    float3 const d = sample.area.direction;
    switch (sample.kind) {
    case LightKind::Dome:
        static_cast<EmitterIbl const*>(e)->dome->evalRadiance(out, set, 1, double3 {d.x, d.y, d.z});
        return;
    case LightKind::Directional:
        // Inside the cone by construction: the radiance along its axis.
        e->emittedRadiance(out, double3 {0.0, 0.0, 1.0}, set);
        return;
    case LightKind::Area:
    case LightKind::Point: {
        if (record->directional) {
            e->emittedRadiance(out, double3 {0.0, 0.0, 1.0}, set);
            return;
        }
        if (sample.kind == LightKind::Area) {
            // About the surface normal at the sample, as a hit on the light evaluates its emission:
            // a mesh's faces or a sphere's surface need not face the instance's own z axis. An
            // emission that reads only the cosine to the normal needs no frame about it.
            float3 const n = unitVector(sample.area.lightNormal);
            float3 const w = d * -1.0f;
            if (e->emissionAboutNormal) {
                e->emittedRadiance(out, double3 {0.0, 0.0, dot(w, n)}, set);
                return;
            }
            double const(&m)[4][4] = record->instance->transform;
            Frame f;
            f.setFromNormalTangent(n, float3 {float(m[0][0]), float(m[1][0]), float(m[2][0])}, 1.0f);
            e->emittedRadiance(out, double3 {dot(w, f.tangent), dot(w, f.bitangent), dot(w, f.normal)}, set);
            return;
        }
        // A point: the direction from the light towards the receiver in the light's own frame.
        double3 local = transformVector(record->instance->inverse, double3 {-d.x, -d.y, -d.z});
        double const l = std::sqrt(dot(local, local));
        if (!(l > 0.0)) return;
        local = local * (1.0 / l);
        e->emittedRadiance(out, local, set);
        return;
    }
    }
}

uint32_t selectLights(LightSet const& lights, LightReceiver const& receiver, uint64_t mask,
    float uniformFactor, float3 u1, float u2, LightSampleRecord out[kMaxLightSamples], LightChoice& choice)
{
    choice = LightChoice();
    if (receiver.point) choice.sides = allowedSides(receiver);
    uint32_t const g = uint32_t(std::min<uint64_t>(lights.sampled.size, UINT32_MAX));
    if (g == 0 || !receiver.point || !(receiver.reflects || receiver.transmits)) return 0;
    uint32_t n = 0;
    if (g > kCandidateLights) {
        choice.uniform = true;
        choice.probability = uniformFactor;
        choice.candidates = ~uint64_t(0);
        uint32_t const j = std::min(uint32_t(float(g) * unit(u2)), g - 1);
        if (!sampleLight(lights.sampled[j], receiver, u1, out[0])) return 0;
        out[0].pdf *= uniformFactor;
        n = 1;
    } else {
        uint8_t candidates[kCandidateLights];
        LightKind kinds[kCandidateLights];
        uint32_t count = 0;
        for (uint32_t i = 0; i < g; ++i) {
            if (!(mask >> i & 1u)) continue;
            LightKind kind;
            if (!lightKindOf(lights.sampled[i], kind) || !canIlluminateAs(lights.sampled[i], kind, receiver))
                continue;
            kinds[count] = kind;
            candidates[count++] = uint8_t(i);
            choice.candidates |= uint64_t(1) << i;
        }
        uint32_t const want = lightSampleCount(g, count, receiver.sharp);
        if (want == 0) return 0;
        choice.probability = float(want) / float(count);
        for (uint32_t i = 0; i < want; ++i) {
            uint32_t const c = receiver.sharp ? std::min(uint32_t(float(count) * unit(u2)), count - 1)
                                              : lightCandidate(i, want, count, unit(u2));
            if (!sampleLightAs(lights.sampled[candidates[c]], kinds[c], receiver, u1, out[n])) continue;
            out[n].pdf *= choice.probability;
            ++n;
        }
    }
    // A sample on the wrong side of the shading normal cancels light sampling at the point.
    ShadingPoint const& p = *receiver.point;
    if (p.kind != ShadingPoint::Medium) {
        for (uint32_t i = 0; i < n; ++i) {
            if (out[i].flags & kLightSampleExact) continue;
            float const q = dot(out[i].area.direction, p.sideNormal());
            bool const ok = (out[i].flags & kLightSampleReflection) ? q >= kSideEpsilon : q < -kSideEpsilon;
            if (!ok) return 0;
        }
    }
    return n;
}

float lightSelectionPdf(LightChoice const& choice, int32_t index)
{
    if (index < 0) return 0.0f;
    if (choice.uniform) return choice.probability;
    if (index >= int32_t(kCandidateLights) || !(choice.candidates >> index & 1u)) return 0.0f;
    return choice.probability;
}

} // namespace hv::didod::ziziro::cpu
