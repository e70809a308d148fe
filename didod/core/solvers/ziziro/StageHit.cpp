// stageHit and stageBevel: the closest hit becomes a shading point (or is passed through when it does
// not count for the ray), the medium crossed on the way is applied, and rounded edges bend the shading
// normal through probe rays.

#include <cfloat>
#include <cmath>

#include "didod/core/base/Contracts.h"
#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/RayRecord.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/materials/SurfaceContext.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/Stages.h"

namespace hv::didod::ziziro::cpu {

namespace {

// Instance render flags that make a hit visible, by ray kind.
constexpr uint32_t kVisibleByKind[4] = {1u << 2, 1u << 5, 1u << 3, 1u << 4};
constexpr uint32_t kCaptureShadows = 1u << 7;

// The material's normal input turns the shading frame for every road that reads it afterwards:
// light samples, the material's own sampling, the bevel and the pixel passes.
void turnByNormalInput(PathSlot& p, Material const& m)
{
    HV_DCHECK(p.instance);
    RayHit hit;
    hit.t = p.ray.ray.tfar;
    hit.Ng = {p.ray.hit.Ng_x, p.ray.hit.Ng_y, p.ray.hit.Ng_z};
    hit.u = p.ray.hit.u;
    hit.v = p.ray.hit.v;
    hit.element = p.ray.hit.primID;
    if (applyNormalInput(p.shading, p.frame, *p.instance, m, hit, p.surface.geometricNormal))
        p.surface.shadingNormal = p.frame.normal;
}

} // namespace

Instance const* instanceOf(Scene const* scene, uint32_t id)
{
    if (!scene || id >= scene->instances.size) return nullptr;
    return scene->instances.data[id];
}

Material const* materialOf(Instance const& inst, uint32_t primitive)
{
    if (primitive < inst.elementMaterials.size && inst.elementMaterials.data[primitive])
        return inst.elementMaterials.data[primitive];
    return inst.material;
}

// Moves the ray just past the hit along the offset normal n (facing the ray) and queues it again.
void passThrough(PathSlotBlock& b, uint32_t slot, float3 n)
{
    PathSlot& p = b.slots[slot];
    RTCRay& r = p.ray.ray;
    float3 const hit = p.hitPoint();
    float const eps = surfaceOffset(hit.x, hit.y, hit.z, r.tfar);
    float far = 1.0e24f;
    MediumEntry const& m = p.media.entries[p.media.top];
    if (m.flags & kMediumScattering) far = passThroughFar(p.freeFlight, r.tfar);
    startPathRay(p.ray, hit - n * eps, p.direction(), far);
    b.push(kTraceQueue, slot);
}

// A slot whose ray ended inside a scattering medium scatters there; false when the path dies.
bool mediumScatter(Solver& solver, PathSlot& p)
{
    MediumEntry const& m = p.media.entries[p.media.top];
    RTCRay const& r = p.ray.ray;
    float3 const origin {r.org_x, r.org_y, r.org_z};
    float3 const end = origin + p.direction() * r.tfar;
    // A free flight that carried the path past what can be traced (a thin medium that fills the world)
    // ends it there.
    if (!(std::fabs(end.x) <= kTracedReach && std::fabs(end.y) <= kTracedReach
            && std::fabs(end.z) <= kTracedReach)) {
        if (solver.spacePartition)
            solver.spacePartition->warnBeyondRange(SpacePartition::BeyondRange::MediumPoint);
        return false;
    }
    float const a = p.freeFlight >= 0.0f ? p.freeFlight : length(end - p.position);
    if (!scatterInMedium(p.throughput, m.sigmaT, p.mediumChoice, a)) return false;
    // The ray's end: a from its origin, or, after surfaces passed on the way (the ray restarted
    // there), a from the last vertex.
    p.position = end;
    p.material = nullptr;
    p.instance = nullptr;
    ++p.vertices;
    p.setRayKind(1);
    if (p.vertices > 2) {
        p.sharpnessMemory = nextSharpnessMemory(p.sharpnessMemory, p.sharpness, 1.0f);
        if (solver.engineSettings.regulariseCaustics)
            p.causticBound = causticBoundAfterScatter(p.causticBound, p.sharpness);
    }
    p.freeFlight = kNoFreeFlight;
    p.mediumDistance = 0.0f;
    return true;
}

bool stageHit(Solver& solver, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    Scene const* scene = solver.scene;
    bool const regularise = solver.engineSettings.regulariseCaustics;
    float const causticFactor = solver.engineSettings.causticSharpness;
    return b.runBatch(kHitQueue, drain, [&](uint32_t k) {
        PathSlot& p = b.slots[k];
        MediumEntry const& m = p.media.entries[p.media.top];
        if (p.ray.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
            if (!mediumScatter(solver, p)) {
                finishPath(solver, thread, k);
                return;
            }
            b.push((m.flags & kMediumKind1) ? kScatterQueue : kLightQueue, k);
            return;
        }
        Instance const* inst = instanceOf(scene, p.ray.hit.instID[0]);
        if (!inst || !inst->intersector) {
            finishPath(solver, thread, k);
            return;
        }
        p.instance = inst;
        bool const primitive = p.ray.hit.primID != RTC_INVALID_GEOMETRY_ID;
        Material const* material = primitive ? materialOf(*inst, p.ray.hit.primID) : inst->material;
        if (primitive) {
            p.hitRandom[0] = p.random.nextFloatPcg();
            p.hitRandom[1] = p.random.nextFloatPcg();
        }
        p.mediumDistance += p.ray.ray.tfar;
        uint32_t const kind = p.rayKind();
        bool visible = primitive && (inst->renderFlags & kVisibleByKind[kind]) != 0;
        if (visible && kind == 0 && (inst->renderFlags & kCaptureShadows) && scene)
            material = &scene->shadowMaterial;
        MediaHit mh;
        mh.object = inst;
        mh.objectFlags = inst->renderFlags;
        mh.material = material;
        MediumEntry const& top = p.media.entries[p.media.top];
        bool const leaving = top.inUse() && top.object == inst;
        if (visible && !p.media.interfaceTest(mh)) visible = false;
        // Leaving a medium into the one inside it: the hit takes the inner medium's material, whose
        // body the ray enters.
        bool const entersInner = leaving && mh.material != material;
        material = mh.material;
        if (!visible) {
            float3 nrm {};
            UvSet unused;
            inst->intersector->facingNormal(nrm, unused, p.ray, *inst, false);
            passThrough(b, k, nrm);
            return;
        }
        p.material = material;
        float3 local {};
        bool const shaded = inst->intersector->surfacePoint(local, p.surface, p.frame, p.uvs, p.ray, *inst);
        p.hitFlags = uint8_t((shaded ? kHitFrontSide : 0) | (shaded || entersInner ? kHitEntersBody : 0));
        p.shading.setInstance(*inst, p.uvs.uv, p.frame, inst->intersector->localBounds, p.surface.position);
        p.position = p.surface.position;
        if (material && material->normalInput.connected()) turnByNormalInput(p, *material);
        float f = 1.0f;
        if (mh.interfaceEntry >= 0 && p.media.entries[mh.interfaceEntry].material)
            f = p.media.entries[mh.interfaceEntry].material->interfaceFactor(nullptr);
        if (p.sharpness != -1.0f) ++p.vertices;
        float const before = p.sharpnessMemory;
        if (p.vertices >= 3) {
            if (regularise && p.sharpness >= 0.0f)
                p.causticBound = nextCausticBound(p.causticBound, before, p.sharpness, f, causticFactor);
            p.sharpnessMemory = nextSharpnessMemory(before, p.sharpness, f);
        }
        if (m.flags & kMediumAbsorbing) {
            bool const scattering = (m.flags & kMediumScattering) != 0;
            bool const shortSteps = solver.sampleLights && (m.flags & kMediumKind1);
            if (!crossMedium(p.weights, m.sigmaT, p.mediumChoice, p.mediumDistance, scattering, shortSteps)) {
                finishPath(solver, thread, k);
                return;
            }
        }
        p.mediumDistance = 0.0f;
        float const sharpWeight = sharpnessWeight(p.sharpnessMemory);
        if (sharpWeight > 0.0f && material && material->bevelSamples > 0) {
            p.bevel.start(material->bevelSamples);
            b.push(kBevelQueue, k);
        } else {
            b.push(kShadeQueue, k);
        }
    });
}

bool stageBevel(Solver& solver, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    uint32_t const n = b.batch(kBevelQueue, drain);
    if (n == 0) return false;
    RTCRayHit* rays[kStageBatch];
    BevelProbeRay probes[kStageBatch];
    for (uint32_t i = 0; i < n; ++i) {
        PathSlot& p = b.slots[b.at(kBevelQueue, i)];
        HV_DCHECK(p.material);
        float const u1 = p.random.nextFloatPcg(), u2 = p.random.nextFloatPcg();
        float const u3 = p.random.nextFloatPcg(), u4 = p.random.nextFloatPcg();
        probes[i] = bevelProbeRay(p.position, p.material->bevelRadius, u1, u2, u3, u4);
        startPathRay(p.probe, probes[i].origin, probes[i].direction, 2.0f);
        rays[i] = &p.probe;
    }
    RayQuery const query(false);
    intersectRayBatch(solver.spacePartition, &query.args, rays, n);
    thread.rayQueries += n;
    Scene const* scene = solver.scene;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t const k = b.at(kBevelQueue, i);
        PathSlot& p = b.slots[k];
        float const radius = p.material->bevelRadius;
        float3 const nrm = p.frame.normal;
        float3 const dir = p.direction();
        Instance const* other = p.probe.hit.geomID == RTC_INVALID_GEOMETRY_ID
            ? nullptr
            : instanceOf(scene, p.probe.hit.instID[0]);
        Material const* om = other ? materialOf(*other, p.probe.hit.primID) : nullptr;
        bool const counts = other && other->intersector && om && om->bevelSamples > 0
            && (other == p.instance || !p.material->bevelSameObject);
        if (!other) {
            bevelMiss(p.bevel, p.position, nrm, dir, radius, probes[i]);
        } else if (counts) {
            ShadingPoint sp;
            Frame fr;
            UvSet uv;
            float3 local {};
            other->intersector->surfacePoint(local, sp, fr, uv, p.probe, *other);
            bevelHit(p.bevel, p.position, nrm, dir, radius, sp.position, sp.shadingNormal);
        }
        if (p.bevel.remaining > 0) --p.bevel.remaining;
        if (p.bevel.remaining == 0) {
            float3 const bent = bevelNormal(p.bevel, nrm);
            p.frame = Frame::fromNormalTangent(bent, p.frame.tangent);
            p.surface.shadingNormal = p.frame.normal;
            p.shading.setFrame(p.frame);
            b.push(kShadeQueue, k);
        } else {
            b.push(kBevelQueue, k);
        }
    }
    b.consume(kBevelQueue, n);
    return true;
}

} // namespace hv::didod::ziziro::cpu
