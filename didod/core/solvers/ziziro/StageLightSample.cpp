// Light samples at a shading point: stageLightSample chooses lights and draws their samples,
// stageTraceShadow follows each sample's ray through what lets light pass until it reaches its light
// or is blocked, stageShadowResult adds what arrived (addLightSample) and starts the next sample; and
// the light-sampling densities that the emission and miss stages weigh against.

#include <algorithm>
#include <bit>
#include <cmath>

#include "didod/core/base/Contracts.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/lights/Ibl.h"
#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/RayRecord.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/scene/RenderFlags.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/ziziro/Contribution.h"
#include "didod/core/solvers/ziziro/LightSelection.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "didod/core/solvers/ziziro/RussianRoulette.h"
#include "didod/core/solvers/ziziro/ShadowRay.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/Stages.h"
#include "didod/core/solvers/ziziro/Thread.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "hv_core/math/Constants.h"

namespace hv::didod::ziziro::cpu {

namespace {

constexpr float kMinLobePdf = 1e-6f;

bool capturesShadows(Instance const* inst) { return inst && (inst->renderFlags & RenderCapturesShadows); }

// The point lights are sampled for: the surface hit, or the scattering position in a medium.
ShadingPoint receiverPoint(PathSlot const& p)
{
    if (p.material) return p.surface;
    ShadingPoint s;
    s.position = s.frontPoint = s.backPoint = p.position;
    s.kind = ShadingPoint::Medium;
    return s;
}

// The material's answer for the sample direction, with the shadow-terminator factor; in a medium
// the Schlick phase function and the medium's single-scattering albedo.
void evaluateSample(PathSlot& p, LightSampleRecord& s)
{
    float3 const w = s.area.direction;
    s.lobePdf = 0.0f;
    if (!p.material) {
        MediumEntry const& m = p.media.entries[p.media.top];
        s.lobePdf = schlickPhaseValue(m.anisotropy, dot(p.direction(), w));
        std::copy(m.ratio, m.ratio + 8, s.lobeValues);
        s.lobeSpread = m.anisotropy < 0.0f ? 0.0f : std::min(std::pow(m.anisotropy, 4.0f), 0.995f);
        return;
    }
    float3 const dir = p.direction();
    LobeValueF v;
    HV_DCHECK(isUnitDirection(w));
    p.material->evaluateF(v, p.scratch, p.toLocal(w), p.toLocal(float3 {-dir.x, -dir.y, -dir.z}));
    HV_DCHECK(!(v.pdf < 0.0f));
    if (!(v.pdf >= kMinLobePdf) || !std::isfinite(v.pdf)) return;
    float3 const ng = p.surface.geometricNormal, ns = p.frame.normal;
    float const t = shadowTerminatorFactor(dot(ng, w), dot(ng, ns), dot(ns, w));
    s.lobePdf = v.pdf;
    scaledValues(s.lobeValues, v.weight, t);
    s.lobeSpread = std::clamp(1.0f - p.material->hitRoughness(p.scratch), 0.0f, 0.995f);
    s.transmission = !(s.flags & kLightSampleReflection);
}

// The light's hidden-in-reflections, hidden-in-refractions and hidden-from-indirect bits: its
// instance's render flags without visibility in reflections, refractions or to indirect rays.
uint32_t hiddenLightFlags(EmitterRecord const& light)
{
    uint32_t const r = light.instance ? light.instance->renderFlags : ~0u;
    return ((r & RenderVisibleInReflection) ? 0u : kLightHiddenInReflections)
        | ((r & RenderVisibleInRefraction) ? 0u : kLightHiddenInRefractions)
        | ((r & RenderVisibleToIndirect) ? 0u : kLightHiddenFromIndirect);
}

// The ray kind a light sample is seen by: the slot's, except on the camera ray's hit, where the sample
// stands for the bounce towards it, which reflects or refracts by the sample's side.
uint32_t sampleRayKind(PathSlot const& p, LightSampleRecord const& s)
{
    uint32_t const kind = p.rayKind();
    return kind != 0 ? kind : (s.transmission ? 3u : 2u);
}

// Empties the per-sample state of the shadow ray and makes the ray of the current sample.
void startSample(PathSlot& p)
{
    p.flags = uint16_t(p.flags & ~kLightAttenuation);
    p.shadowMedia.count = 0;
    p.interfaceRecord.reset();
    p.booleanMarker = -1;
    AreaSample const& area = p.lightSamples[p.lightSampleCurrent].area;
    if (p.material)
        area.rayFrom(p.shadowRay, p.surface); // the hit itself, not a copy
    else
        area.rayFrom(p.shadowRay, receiverPoint(p));
}

// The bounce limit a scattering event in the slot's current medium counts against.
uint32_t mediumBounceKind(PathSlot const& p)
{
    return (p.media.entries[p.media.top].flags & kMediumVolumetric) ? kBounceVolumetric : kBounceScattering;
}

// The survival probability a bounce towards the sample would have had (the MIS partner's).
float bounceSurvival(Solver const& solver, PathSlot const& p, LightSampleRecord const& s)
{
    if (!p.material) return mediumSurvival(p.media.entries[p.media.top], p.vertices);
    int32_t const v = solver.pixelSource.phase == 0 ? p.vertices + 1 : p.vertices;
    if (solver.pixelSource.phase != 0 && p.vertices < 4) return 1.0f;
    return russianRouletteProbability(s.lobeValues, uint8_t(std::clamp(v, 0, 255)), p.sharpnessMemory, 1.0f);
}

// Whether the bounce limits leave room for the light a sample brings.
bool withinBounceLimits(Solver const& solver, PathSlot const& p, LightSampleRecord const& s)
{
    EngineSettings const& limits = solver.engineSettings;
    if (!p.material) return belowBounceLimit(p, limits, mediumBounceKind(p));
    if (s.transmission) return belowBounceLimit(p, limits, kBounceRefraction);
    if (s.lobeSpread > 0.0f) return belowBounceLimit(p, limits, kBounceGlossy);
    return belowBounceLimit(p, limits, kBounceDiffuse);
}

// The transmittance factor of a surface a shadow ray meets; false when it blocks the sample.
bool surfacePassFactor(Material const* m, float3 direction, float out[8])
{
    if (!m) {
        std::fill(out, out + 8, 1.0f);
        return true;
    }
    float t[8];
    m->shadowTransmission(t, nullptr, nullptr, double3 {direction.x, direction.y, direction.z});
    float peak = 0.0f;
    for (int k = 0; k < 8; ++k) {
        t[k] = std::clamp(std::isfinite(t[k]) ? t[k] : 0.0f, 0.0f, 1.0f);
        peak = std::max(peak, t[k]);
    }
    if (!(peak > 0.0f)) return false;
    std::copy(t, t + 8, out);
    return true;
}

// The absorption of the medium the shadow ray travelled in up to its hit (or its far end): its copy's
// top medium, or the path's while the ray has no copy yet. Every segment is absorbed once, also those
// that end at surfaces the ray passes unprocessed and at the light.
void absorbSegment(PathSlot& p)
{
    MediaStack const& media = p.shadowMedia.count != 0 ? p.shadowMedia : p.media;
    MediumEntry const& m = media.entries[media.top];
    if (!(m.flags & kMediumAbsorbing)) return;
    float f[8];
    if (absorptionFactor(m.sigmaT, p.shadowRay.ray.tnear, p.shadowRay.ray.tfar, f))
        applyLightAttenuation(p.flags, kLightAttenuation, p.transmittance, f);
}

// Moves the shadow ray past the hit towards the sample's light.
void continueShadowRay(PathSlot& p)
{
    RTCRay const& r = p.shadowRay.ray;
    float3 const d {r.dir_x, r.dir_y, r.dir_z};
    float3 const hit = float3 {r.org_x, r.org_y, r.org_z} + d * r.tfar;
    float const eps = surfaceOffset(hit.x, hit.y, hit.z, r.tfar);
    p.lightSamples[p.lightSampleCurrent].area.shadowRayFrom(p.shadowRay, hit, d * -1.0f, eps);
}

enum class ShadowStep { Reached, Continue, Blocked };

// The medium a light-sample ray enters at a volume's surface, with the hit set up in the thread's own
// context and scratch (the slot's hold the vertex the sample leaves); false when the volume declines.
bool shadowVolumeMedium(
    Thread& thread, PathSlot const& p, Instance const& inst, Material const& m, MediumDescription& out)
{
    if (!thread.shadowScratch || !inst.intersector || m.hitDataSize() > int(kShadingScratchBytes))
        return false;
    float3 local {};
    ShadingPoint point;
    Frame frame;
    UvSet uvs;
    bool const front = inst.intersector->surfacePoint(local, point, frame, uvs, p.shadowRay, inst);
    thread.shadowShading = p.shading;
    thread.shadowShading.setInstance(inst, uvs.uv, frame, inst.intersector->localBounds, point.position);
    MaterialHit hit;
    hit.context = &thread.shadowShading;
    hit.wavelengthSet = p.wavelengths;
    hit.wavelengthIndex = p.hero;
    if (front) hit.flags |= MaterialHit::kFromOutside;
    return m.setupHit(thread.shadowScratch, hit) && describeVolumeMedium(m, thread.shadowScratch, out);
}

// The copy's leave-or-enter transition at the hit; materials that ask for it record the interface
// (first coefficients of the media left and entered at the hero wavelength).
void crossShadowInterface(
    PathSlot& p, Instance const& inst, MediaHit const& mh, MediumDescription const& medium)
{
    MediaStack& media = p.shadowMedia;
    uint8_t const before = media.top;
    float const a = media.entries[before].sigmaT[p.hero];
    media.updateMediaOnTransmission(mh, medium);
    Material const* m = mh.material;
    if (media.top == before || !m || !m->updatesInterfaceRecord || !(m->interfaceFactor(nullptr) > 0.0f))
        return;
    float3 normal {};
    UvSet unused;
    if (inst.intersector) inst.intersector->facingNormal(normal, unused, p.shadowRay, inst, false);
    p.interfaceRecord.cross(a, media.entries[media.top].sigmaT[p.hero], normal);
}

// What the shadow ray's hit does to the sample.
ShadowStep shadowHit(Solver& solver, Thread& thread, PathSlot& p)
{
    RTCRayHit& ray = p.shadowRay;
    LightSampleRecord const& s = p.lightSamples[p.lightSampleCurrent];
    Instance const* inst = instanceOf(solver.scene, ray.hit.instID[0]);
    absorbSegment(p);
    if (!inst || (s.light && inst == s.light->instance)) return ShadowStep::Reached;
    SpacePartition const* partition = solver.spacePartition;
    float3 const d {ray.ray.dir_x, ray.ray.dir_y, ray.ray.dir_z};
    float3 const at = float3 {ray.ray.org_x, ray.ray.org_y, ray.ray.org_z} + d * ray.ray.tfar;
    if (ray.hit.primID == RTC_INVALID_GEOMETRY_ID || (partition && partition->clipped(at, false)))
        return ShadowStep::Continue;
    uint32_t const f = inst->renderFlags;
    if (!(f & RenderCastsShadows)) return ShadowStep::Continue;
    if ((f & RenderPathVisible) && !(f & RenderCapturesShadows) && (f & RenderVisibleToIndirect)) {
        bool const part = (f & (RenderBooleanRemove | RenderBooleanSubtract)) != 0;
        if (passBooleanHit(p.booleanMarker, part, int32_t(inst->id))) return ShadowStep::Continue;
    }
    Material const* material = materialOf(*inst, ray.hit.primID);
    // An emitter is an opaque surface like any other (its opacity decides), except the disk of a
    // directional light, which stands for a light at infinity.
    if (material && material->isEmitter() && inst->intersector && inst->intersector->outsideSceneBounds)
        return ShadowStep::Continue;
    if (p.shadowMedia.count == 0) copyMediaStack(p.media, p.shadowMedia);
    MediaHit mh;
    mh.object = inst;
    mh.objectFlags = f;
    mh.material = material;
    if (!p.shadowMedia.interfaceTest(mh, true)) return ShadowStep::Continue;
    // A volume's surface stops no light: the medium it bounds attenuates instead.
    bool const volume = mh.material && mh.material->isParticipatingMedium();
    float factor[8];
    if (capturesShadows(inst) || volume) {
        std::fill(factor, factor + 8, 1.0f);
    } else if (!surfacePassFactor(mh.material, d, factor)) {
        return ShadowStep::Blocked;
    }
    applyLightAttenuation(p.flags, kLightAttenuation, p.transmittance, factor);
    // The ray leaves the medium it is in at that medium's own surface; it enters a volume with the
    // medium the volume bounds (a volume that declines its set-up blocks) and crosses a surface that
    // transmits (shadowPassThrough) without coefficients. A surface that lets light through only by
    // its opacity opens no medium.
    MediaStack const& media = p.shadowMedia;
    MediumEntry const& top = media.entries[media.top];
    bool const leaving = top.inUse() && top.object == inst;
    // Leaving into an enclosing volume whose medium this ray has not set up yet (it was passed while a
    // medium of higher priority held): the hit carries that volume's material.
    bool const opens = !leaving || !(media.entries[media.inside].flags & kMediumSetUp);
    MediumDescription medium;
    if (volume && opens) {
        if (!shadowVolumeMedium(thread, p, *inst, *mh.material, medium)) return ShadowStep::Blocked;
        crossShadowInterface(p, *inst, mh, medium);
    } else if (leaving || volume || (mh.material && mh.material->shadowPassThrough)) {
        crossShadowInterface(p, *inst, mh, medium);
    }
    return ShadowStep::Continue;
}

// The next slot state after a blocked sample.
void routeBlocked(PathSlotBlock& b, uint32_t k)
{
    PathSlot& p = b.slots[k];
    switch (blockedSampleRoute(capturesShadows(p.instance), p.lightSampleCurrent > 0)) {
    case BlockedRoute::ResultUnmarked:
        std::fill(p.transmittance, p.transmittance + 8, 0.0f);
        p.flags = uint16_t(p.flags | kLightAttenuation);
        p.shadowMedia.count = 0;
        p.interfaceRecord.reset();
        p.booleanMarker = -1;
        b.push(kLightResultQueue, k);
        return;
    case BlockedRoute::ResultMarked:
        b.push(kLightResultQueue, k | kBlockedSampleMark);
        return;
    case BlockedRoute::Scatter:
        b.push(kScatterQueue, k);
        return;
    }
}

// The light choice of the bounce that sent the slot's ray (vertex count `vertex`), or null when that
// bounce chose no lights.
LightChoice const* sendingChoice(PathSlot const& p, int32_t vertex)
{
    LightChoice const& c = p.sharpness == -1.0f ? p.bounceChoice : p.lightChoice;
    return c.vertex == vertex && c.vertex >= 0 ? &c : nullptr;
}

// Whether the kernel answers occlusion queries for the intersector's geometry: its own triangles and
// quads do; shapes of callbacks answer closest hits only.
bool answersOcclusion(Intersector const& x)
{
    if (auto const* mesh = dynamic_cast<Mesh const*>(&x)) return mesh->hasPlainGeometry();
    return dynamic_cast<QuadSurface const*>(&x) != nullptr;
}

// Whether every hit on the instance ends a shadow ray as blocked with no other effect (shadowHit): it
// casts shadows, is no boolean part or interface of media, captures no shadows, is no directional
// light's disk, every material it shows blocks by its opacity, and its geometry answers occlusion.
bool plainBlocker(Instance const& inst)
{
    uint32_t const f = inst.renderFlags;
    if (!(f & RenderCastsShadows)
        || (f & (RenderCapturesShadows | RenderBooleanRemove | RenderBooleanSubtract)))
        return false;
    Intersector const* x = inst.intersector;
    if (!x || x->outsideSceneBounds || !answersOcclusion(*x)) return false;
    auto const blocks = [](Material const* m) {
        float t[8];
        return m && !m->isParticipatingMedium() && !surfacePassFactor(m, float3 {0.0f, 0.0f, 1.0f}, t);
    };
    if (!blocks(inst.material)) return false;
    for (Material const* m : inst.elementMaterials)
        if (m && !blocks(m)) return false;
    return true;
}

// Whether a ray can meet the light's geometry only once: a rectangle, a disk or a mesh in one plane.
// A shadow ray that leaves such a light out of its query then meets what lies before the light as the
// closest hits would.
bool planarLight(Intersector const& x)
{
    if (dynamic_cast<QuadSurface const*>(&x) || dynamic_cast<DiskSurface const*>(&x)) return true;
    auto const* mesh = dynamic_cast<Mesh const*>(&x);
    if (!mesh || mesh->points.size == 0) return false;
    Vector<float3> const& q = mesh->points;
    float3 lo = q[0], hi = q[0];
    for (float3 const& v : q) {
        lo = float3 {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = float3 {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    float const extent = length(hi - lo);
    // The normal of the largest triangle on the first point.
    float3 n {0.0f, 0.0f, 0.0f};
    for (uint64_t i = 1; i + 1 < q.size; ++i) {
        float3 const c = cross(q[i] - q[0], q[i + 1] - q[0]);
        if (dot(c, c) > dot(n, n)) n = c;
    }
    if (!(dot(n, n) > 0.0f)) return false;
    n = n * (1.0f / length(n));
    for (float3 const& v : q)
        if (!(std::fabs(dot(v - q[0], n)) <= 1e-5f * extent)) return false;
    return true;
}

// The shadow ray of slot p, when its light's mask lets an occlusion query decide it: the path's media
// are the outer medium alone and absorb nothing, and the ground is not in the way. Then true, with
// `blocked` set by the query.
bool occlusionQuery(Solver const& solver, PathSlot& p, bool& blocked)
{
    LightSampleRecord const& s = p.lightSamples[p.lightSampleCurrent];
    int32_t const light = s.light ? s.light->recordIndex : -1;
    if (light < 0 || uint64_t(light) >= solver.occlusionMasks.size) return false;
    uint32_t const mask = solver.occlusionMasks[uint64_t(light)];
    MediaStack const& media = p.media;
    if (mask == 0 || media.count != 1 || media.top != 0 || (media.entries[0].flags & kMediumAbsorbing))
        return false;
    SpacePartition const* partition = solver.spacePartition;
    if (partition->groundSurface) {
        RTCRayHit probe = p.shadowRay;
        if (partition->hitGround(probe)) return false;
    }
    // The record keeps its own far distance (a clear ray's segment is absorbed up to it) and mask.
    blocked = partition->occluded(p.shadowRay.ray, mask);
    return true;
}

} // namespace

void Solver::findOcclusionLights()
{
    occlusionMasks.size = 0;
    if (!scene || !spacePartition || !spacePartition->scene) return;
    Vector<EmitterRecord> const& lights = scene->lights.sampled;
    if (lights.size == 0 || !occlusionMasks.allocate(lights.size)) return;
    std::fill(occlusionMasks.begin(), occlusionMasks.end(), 0u);
    // Clip planes that cut shadow rays let them through what they cut.
    if (spacePartition->clipPlanes)
        for (ClipPlaneRecord const& plane : *spacePartition->clipPlanes)
            if (plane.flags == 0) return;
    // The traced instances that are no plain blockers (one is remembered), and per emitter bit the
    // instances that answer it.
    uint32_t loose = 0;
    Instance const* looseOne = nullptr;
    uint32_t bitUsers[32] = {};
    for (Instance const* inst : scene->instances) {
        if (!inst || inst->topGeometryId == UINT32_MAX) continue;
        if (inst->geometryMask != Instance::kMaskAll) {
            uint32_t const bits = inst->geometryMask & ~1u;
            for (uint32_t b = 1; b < 32; ++b)
                if (bits & (1u << b)) ++bitUsers[b];
        }
        if (!plainBlocker(*inst)) {
            ++loose;
            looseOne = inst;
        }
    }
    for (uint64_t i = 0; i < lights.size; ++i) {
        Instance const* inst = lights[i].instance;
        bool const traced = inst && inst->topGeometryId != UINT32_MAX;
        if (!traced) {
            if (loose == 0) occlusionMasks[i] = ~1u;
            continue;
        }
        // The light leaves itself out by its own bit, which no other instance may answer.
        uint32_t const bit = Instance::emitterMaskBit(inst->id);
        if (inst->geometryMask != (1u | bit) || bitUsers[std::countr_zero(bit)] != 1) continue;
        if (!inst->intersector || !planarLight(*inst->intersector)) continue;
        if (loose > 1 || (loose == 1 && looseOne != inst)) continue;
        occlusionMasks[i] = ~(1u | bit);
    }
}

bool stageLightSample(Solver& solver, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    uint32_t const n = b.batch(kLightQueue, drain);
    if (n == 0) return false;
    Scene const* scene = solver.scene;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t const k = b.at(kLightQueue, i);
        PathSlot& p = b.slots[k];
        p.lightSampleCount = 0;
        // The choice that weighs what the ray leaving here finds: this point's unless the material
        // lets the ray straight through, then the one of the bounce that sent the ray here.
        if (p.sharpness != -1.0f) p.bounceChoice = p.lightChoice;
        p.lightChoice = LightChoice();
        Material const* m = p.material;
        bool take = solver.sampleLights && scene && p.vertices >= 0;
        if (m) {
            take = take && (p.hitFlags & kHitSetUp) && !m->isEmitter();
        } else {
            take = take && belowBounceLimit(p, solver.engineSettings, mediumBounceKind(p));
        }
        uint32_t count = 0;
        if (take) {
            ShadingPoint const sp = receiverPoint(p);
            LightReceiver r;
            r.point = &sp;
            r.reflects = m ? m->sides.reflects : true;
            r.transmits = m ? (m->sides.transmits || m->sides.thinTransmitter) : true;
            r.sharp = p.sharpnessMemory >= kSharpThreshold;
            float const u2 = p.random.nextFloat();
            float2 const ua = p.random.nextFloat2();
            float const ub = p.random.nextFloat();
            count = selectLights(scene->lights, r, ~uint64_t(0), solver.lightPickWeight,
                float3 {ua.x, ua.y, ub}, u2, p.lightSamples, p.lightChoice);
            p.lightChoice.vertex = p.vertices;
            p.lightChoice.position = sp.position;
            p.lightChoice.normal = sp.sideNormal();
        }
        if (count == 0) {
            b.push(kScatterQueue, k);
            continue;
        }
        for (uint32_t j = count; j-- > 0;) evaluateSample(p, p.lightSamples[j]);
        p.lightSampleCount = count;
        p.lightSampleCurrent = count - 1;
        startSample(p);
        b.push(kShadowQueue, k);
    }
    b.consume(kLightQueue, n);
    return true;
}

bool stageTraceShadow(Solver& solver, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    uint32_t const n = b.batch(kShadowQueue, drain);
    if (n == 0) return false;
    // Rays an occlusion query decides are answered first; the others take closest hits.
    enum : uint8_t { kTraced, kClear, kBlocked };
    uint8_t answer[kStageBatch];
    RTCRayHit* rays[kStageBatch];
    uint32_t traced = 0;
    SpacePartition const* partition = solver.spacePartition;
    bool const occlusion = solver.occlusionMasks.size != 0 && partition && partition->scene;
    for (uint32_t i = 0; i < n; ++i) {
        PathSlot& p = b.slots[b.at(kShadowQueue, i)];
        bool blocked = false;
        answer[i] = kTraced;
        if (occlusion && p.shadowRay.ray.tfar > p.shadowRay.ray.tnear && occlusionQuery(solver, p, blocked))
            answer[i] = blocked ? kBlocked : kClear;
        else
            rays[traced++] = &p.shadowRay;
    }
    RayQuery const query(false);
    intersectRayBatch(solver.spacePartition, &query.args, rays, traced);
    thread.rayQueries += n;
    thread.shadowQueries += n;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t const k = b.at(kShadowQueue, i);
        PathSlot& p = b.slots[k];
        RTCRayHit& ray = p.shadowRay;
        if (answer[i] == kBlocked) {
            routeBlocked(b, k);
            continue;
        }
        if (answer[i] == kClear) {
            absorbSegment(p);
            b.push(kLightResultQueue, k);
            continue;
        }
        if (!(ray.ray.tfar > ray.ray.tnear)) {
            // A sample closer than the offset: nothing lies between.
            b.push(kLightResultQueue, k);
            continue;
        }
        bool const ground = partition && partition->hitGround(ray);
        if (!ground && ray.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
            absorbSegment(p);
            b.push(kLightResultQueue, k);
            continue;
        }
        switch (shadowHit(solver, thread, p)) {
        case ShadowStep::Reached:
            b.push(kLightResultQueue, k);
            break;
        case ShadowStep::Continue:
            continueShadowRay(p);
            b.push(kShadowQueue, k);
            break;
        case ShadowStep::Blocked:
            routeBlocked(b, k);
            break;
        }
    }
    b.consume(kShadowQueue, n);
    return true;
}

bool stageShadowResult(Solver& solver, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    uint32_t const n = b.batch(kLightResultQueue, drain);
    if (n == 0) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t const entry = b.at(kLightResultQueue, i);
        uint32_t const k = entry & ~uint32_t(kBlockedSampleMark);
        PathSlot& p = b.slots[k];
        if (!(entry & kBlockedSampleMark)) addLightSample(solver, p);
        if (p.lightSampleCurrent > 0) {
            --p.lightSampleCurrent;
            startSample(p);
            b.push(kShadowQueue, k);
        } else {
            b.push(kScatterQueue, k);
        }
    }
    b.consume(kLightResultQueue, n);
    return true;
}

void addLightSample(Solver& solver, PathSlot& p)
{
    LightSampleRecord const& s = p.lightSamples[p.lightSampleCurrent];
    if (!(s.pdf > 0.0f)) return;
    bool const area = (s.flags & kLightSampleArea) != 0;
    float const f = lightSampleScale(s.pdf, area, s.areaFactor);
    float emission[8];
    lightSampleEmission(s, p.wavelengths, emission);
    bool const delta = s.kind == LightKind::Point;
    bool const attenuated = (p.flags & kLightAttenuation) != 0;
    auto const* e = static_cast<Emitter const*>(s.light->material);
    float F[8];
    for (int k = 0; k < 8; ++k) F[k] = p.weights[k] * p.throughput[k] * emission[k];
    if (e->normalisedEmission)
        for (int k = 0; k < 8; ++k) F[k] *= p.normalization[k];
    float catcher = 1.0f;
    bool catcherSample = false, catcherCase = false;
    if (s.flags & (kLightSampleExact | kLightSampleArea)) {
        if (attenuated)
            for (int k = 0; k < 8; ++k) F[k] *= p.transmittance[k];
    } else if (capturesShadows(p.instance)) {
        catcherSample = true;
        catcherCase = p.vertices < 3;
        catcher = catcherFactor(attenuated, p.transmittance);
    } else if (attenuated) {
        for (int k = 0; k < 8; ++k) F[k] *= p.transmittance[k];
    }
    if (p.interfaceRecord.crossings != 0) {
        float const g = p.interfaceRecord.factor(s.area.direction);
        for (float& v : F) v *= g;
        catcher *= g;
    }
    Xyz sum;
    if (s.lobePdf >= kMinLobePdf && withinBounceLimits(solver, p, s)) {
        float const w = delta
            ? 1.0f
            : lightSampleMisWeight(s.pdf, area, s.areaFactor, s.lobePdf, bounceSurvival(solver, p, s));
        float m = lightSampleWeight(w, sampleRayKind(p, s), hiddenLightFlags(*s.light), s.lobeSpread);
        if (e->distanceMode == Emitter::Linear) m *= s.area.distance;
        if (e->distanceMode == Emitter::Constant) m *= s.area.distance * s.area.distance;
        if (e->spreadBlend) {
            float const t = std::clamp((s.lobeSpread - 0.73f) * 5.0000005f, 0.0f, 1.0f);
            m *= t * t * e->spreadBlendValues[1] + (1.0f - t * t) * e->spreadBlendValues[0];
        }
        float product = m * f;
        if (!catcherSample && p.material) product *= p.material->opacity;
        if (product >= 1e-24f && std::isfinite(product)) {
            float v[8];
            for (int k = 0; k < 8; ++k) v[k] = s.lobeValues[k] * s.lobePdf * product * F[k];
            float const c = std::min(1.0f - p.causticBound, s.lobeSpread);
            bool const clamped = p.vertices >= 3 && c >= kSharpThreshold && c <= 0.97f;
            sum = clamped ? clampedContributionXyz(solver, p, v, c) : contributionXyz(solver, p, v);
        }
    }
    if (!catcherCase) {
        if (sum.y > kSmallestNormal && std::isfinite(sum.x + sum.y + sum.z))
            addContribution(solver, p, sum, s.light->liveLightGroup);
        return;
    }
    if (solver.pixelSource.phase == 0) return;
    float3 const t = catcherTriple(sum.x + sum.y + sum.z, catcher);
    uint2 const pixel {uint32_t(p.pixelX2 / 2u), uint32_t(p.pixelY2 / 2u)};
    for (Passes::Pass* pass : solver.passes.shadowPasses)
        if (auto* shadow = dynamic_cast<Passes::Shadow*>(pass)) shadow->add(pixel, t.x, t.y);
}

float emitterMisWeight(Solver& solver, PathSlot const& p)
{
    LightChoice const* sent = sendingChoice(p, p.vertices - 1);
    if (!solver.sampleLights || !p.instance || !sent) return 1.0f;
    EmitterRecord const* record = p.instance->lightRecord;
    if (!record || record->recordIndex < 0) return 1.0f;
    float const choice = lightSelectionPdf(*sent, record->recordIndex);
    if (!(choice > 0.0f)) return 1.0f; // the light was not sampled there
    LightKind kind;
    if (!lightKindOf(*record, kind) || kind == LightKind::Point) return 1.0f;
    float3 const w = p.direction();
    float const bounce = p.lastSurvival * p.lastPdf;
    if (kind == LightKind::Directional) {
        auto const& e = static_cast<EmitterDirectional const&>(*record->material);
        float const density = float(1.0 / (2.0 * hv::math::kPi * (1.0 - e.cosHalf)));
        return emissionMisWeight(bounce, choice * density, false, 1.0f, 1.0f);
    }
    LightHit hit;
    hit.instance = p.instance;
    hit.position = sent->position;
    hit.normal = sent->normal;
    hit.element = p.ray.hit.primID;
    hit.flags = sent->sides; // the shape's pdf counts the candidates that point could sample
    if (!p.instance->intersector || !p.instance->intersector->sampleAreaPdf(hit) || !(hit.density > 0.0f))
        return 0.0f;
    float const cosLight = std::fabs(dot(p.surface.geometricNormal, w));
    // From the point the bounce left (the ray may have been restarted at surfaces it went through).
    float3 const v = p.hitPoint() - sent->position;
    bool const byArea = (hit.flags & AreaSample::ShapeSample) != 0; // else the density is per solid angle
    return emissionMisWeight(bounce, choice * hit.density, byArea, cosLight, dot(v, v));
}

float environmentLightPdf(Solver& solver, PathSlot const& p, float3 direction, int32_t cell)
{
    Scene const* scene = solver.scene;
    // The miss stage counts the vertex the ray would have made.
    LightChoice const* sent = sendingChoice(p, p.vertices + (p.sharpness != -1.0f ? 1 : 0) - 1);
    if (!scene || !sent) return -1.0f;
    Instance const* dome = scene->environment.slots[Environment::Illumination].imageInstance;
    EmitterRecord const* record = dome ? dome->lightRecord : nullptr;
    if (!record || record->recordIndex < 0) return -1.0f;
    float const choice = lightSelectionPdf(*sent, record->recordIndex);
    if (!(choice > 0.0f)) return -1.0f; // the dome was not sampled there: the bounce keeps it all
    LightKind kind;
    if (!lightKindOf(*record, kind) || kind != LightKind::Dome) return -1.0f;
    Ibl const& ibl = *static_cast<EmitterIbl const&>(*record->material).dome;
    float const density = ibl.pdf(double3 {direction.x, direction.y, direction.z}, cell);
    return density < 0.0f ? -choice : choice * density;
}

} // namespace hv::didod::ziziro::cpu
