// stageTraceRay and stageMiss: closest hits of queued rays (with the ground and the clip planes) and
// the environment seen by the rays that left the scene.

#include "didod/core/base/Atomics.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/scene/EnvironmentGathering.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/raytrace/RayRecord.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/solvers/ziziro/Contribution.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/Stages.h"

namespace hv::didod::ziziro::cpu {

namespace {

bool missed(RTCRayHit const& r) { return r.hit.geomID == RTC_INVALID_GEOMETRY_ID; }

// A ray that left the scene may meet a light shape at infinity (the sun disk of its ray kind's
// environment): its emission, weighed as an emitter hit of vertex d against the light samples of the
// shape, in the slot's XYZ and the sun's light group. The sky behind it is added as for any miss.
void addLightShapeEmission(Solver& solver, PathSlot& p, Scene const& scene, uint32_t kind, int32_t d)
{
    LightShapeList shapes;
    shapes.build(scene, kind);
    RayHit hit;
    if (shapes.count == 0 || !intersectLightShapesF(shapes, p.position, p.direction(), hit)) return;
    Instance const* shape = hit.instance < scene.instances.size ? scene.instances[hit.instance] : nullptr;
    Material const* const m = shape ? shape->material : nullptr;
    Emitter const* e = m && m->isEmitter() ? static_cast<Emitter const*>(m) : nullptr;
    if (!e) return;
    EmissionWeightInput in;
    in.vertices = d;
    in.spread = p.lastSpread;
    in.alwaysFull = e->noEmissionMis;
    if (d >= 3 && !in.alwaysFull) {
        // The weight reads the slot as it would stand on the shape.
        int32_t const vertices = p.vertices;
        Instance const* instance = p.instance;
        p.vertices = d;
        p.instance = shape;
        in.misWeight = emitterMisWeight(solver, p);
        p.vertices = vertices;
        p.instance = instance;
    }
    float const w = emissionWeight(in);
    if (!(w > 0.0f)) return;
    float radiance[8] = {};
    e->emittedRadiance(radiance, double3 {0.0, 0.0, 1.0}, p.wavelengths);
    float v[8];
    for (int j = 0; j < 8; ++j) v[j] = w * p.throughput[j] * p.weights[j] * radiance[j];
    EmitterRecord const* light = shape->lightRecord;
    addContribution(solver, p,
        d > 3 ? clampedContributionXyz(solver, p, v, p.causticBound) : contributionXyz(solver, p, v),
        light ? light->liveLightGroup : -1);
}

} // namespace

void startPathRay(RTCRayHit& record, float3 origin, float3 direction, float far)
{
    setRayRecord(record.ray, origin, kSmallestNormal, direction, far, 1);
    record.ray.id = 0;
    record.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    record.hit.primID = RTC_INVALID_GEOMETRY_ID;
    record.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
}

bool stageTraceRay(Solver& solver, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    uint32_t const n = b.batch(kTraceQueue, drain);
    if (n == 0) return false;
    RTCRayHit* rays[kStageBatch];
    bool coherent = true;
    for (uint32_t i = 0; i < n; ++i) {
        PathSlot& p = b.slots[b.at(kTraceQueue, i)];
        rays[i] = &p.ray;
        coherent = coherent && p.vertices == 1;
    }
    RayQuery const query(coherent);
    intersectRayBatch(solver.spacePartition, &query.args, rays, n);
    thread.rayQueries += n;
    SpacePartition const* partition = solver.spacePartition;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t const k = b.at(kTraceQueue, i);
        PathSlot& p = b.slots[k];
        if (partition && partition->hitGround(p.ray)) {
            b.push(kHitQueue, k);
            continue;
        }
        if (missed(p.ray)) {
            MediumEntry const& m = p.media.entries[p.media.top];
            b.push((m.flags & kMediumScattering) ? kHitQueue : kMissQueue, k);
            continue;
        }
        if (partition) {
            if (partition->clipped(p.hitPoint(), p.vertices == 1)) p.ray.hit.primID = RTC_INVALID_GEOMETRY_ID;
        }
        b.push(kHitQueue, k);
    }
    b.consume(kTraceQueue, n);
    return true;
}

bool stageMiss(Solver& solver, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    Scene const* scene = solver.scene;
    return b.runBatch(kMissQueue, drain, [&](uint32_t k) {
        PathSlot& p = b.slots[k];
        MediumEntry const& m = p.media.entries[p.media.top];
        if (!(m.flags & kMediumAbsorbing)) {
            int32_t const d = p.vertices + (p.sharpness != -1.0f ? 1 : 0);
            Vector2d<float, true>* counts = solver.backgroundCounts;
            if (d == 2 && counts && counts->data) {
                uint32_t const cx = p.pixelX2 / 2u, cy = p.pixelY2 / 2u;
                if (cx < counts->width && cy < counts->height)
                    relaxedAccumulate(counts->data[uint64_t(cy) * counts->width + cx], 1.0f);
            }
            uint32_t const kind = p.rayKind();
            Environment const* env = scene ? scene->environment.current[kind] : nullptr;
            float radiance[8] = {};
            if (env) {
                float3 const w = p.direction();
                double3 const dir {w.x, w.y, w.z};
                int32_t const cell
                    = env->radiance(radiance, p.wavelengths, uint8_t(kind), dir, p.filmPosition);
                Environment const* lit = scene->environment.current[Environment::Illumination];
                if (solver.sampleLights && d >= 3 && cell >= 0 && lit && env->samplesAs(*lit)) {
                    float const pl = environmentLightPdf(solver, p, w, cell);
                    float mis = 1.0f;
                    if (pl < 1e-24f)
                        mis = pl < 0.0f ? 1.0f : 0.0f;
                    else
                        mis = powerHeuristic(p.lastSurvival * p.lastPdf, pl);
                    for (float& v : radiance) v *= mis;
                }
            }
            if (scene) addLightShapeEmission(solver, p, *scene, kind, d);
            float v[8];
            for (int j = 0; j < 8; ++j) v[j] = p.throughput[j] * p.weights[j] * radiance[j];
            addContribution(solver, p,
                d > 3 ? clampedContributionXyz(
                    solver, p, v, std::min(1.0f - p.causticBound, std::fabs(p.sharpness)))
                      : contributionXyz(solver, p, v),
                env ? env->liveLightGroup : -1);
        }
        finishPath(solver, thread, k);
    });
}

} // namespace hv::didod::ziziro::cpu
