// The build of the render scene when a render starts: what the scene update made is checked
// (emitters on transforms that cannot carry them, null materials) and completed
// (emitter and clip-plane records, bounds, directional-light placement, live-light groups,
// material and environment preparation, debug overlays). Every problem is one error line; the
// build runs to its end and answers false, except when the BSDF tables or the record lists
// cannot be had.
#include <cmath>
#include <unordered_map>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/lights/EmitterArea.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/scene/IdentificationColour.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/SceneBuildHooks.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/surfaces/ClipPlane.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

constexpr uint32_t kVisible = 0x0100;
constexpr uint32_t kOverride = 0x0200;
constexpr float kHuge = 3.4028235e38f;

void makeEmpty(float box[6])
{
    for (int a = 0; a < 3; ++a) {
        box[a] = kHuge;
        box[3 + a] = -kHuge;
    }
}

bool isEmptyOnSomeAxis(const float box[6]) { return box[0] > box[3] || box[1] > box[4] || box[2] > box[5]; }

void widen(float box[6], const float by[6])
{
    for (int a = 0; a < 3; ++a) {
        box[a] = std::min(box[a], by[a]);
        box[3 + a] = std::max(box[3 + a], by[3 + a]);
    }
}

// Widens every axis thinner than 1e-16 by a step on both sides, doubling the step, until none is.
void giveMinimumExtent(float box[6])
{
    float step = 1e-16f;
    for (;;) {
        bool thin = false;
        for (int a = 0; a < 3; ++a)
            if (box[3 + a] - box[a] < 1e-16f) {
                box[a] -= step;
                box[3 + a] += step;
                thin = true;
            }
        if (!thin) return;
        step *= 2.0f;
    }
}

hv::didod_sdk::Node firstParent(const Instance& instance)
{
    return instance.path.isNullHandle() ? hv::didod_sdk::Node() : instance.path.parent(0);
}

// The emitter of a single-material instance with an intersector, else null.
Emitter* emitterOf(const Instance& instance)
{
    if (instance.elementMaterials.size != 0 || !instance.intersector) return nullptr;
    Material* m = instance.material;
    return m && m->isEmitter() ? static_cast<Emitter*>(m) : nullptr;
}

bool goesUnsampled(const Instance& instance, const Emitter& m)
{
    return (instance.renderFlags & kOverride) || m.noEmissionMis || m.illuminationOff;
}

bool isDirectional(const Intersector& x, const Emitter& m)
{
    return m.isSun() || x.node.isTypeOf("directionalLight");
}

hv::String nameOf(const hv::didod_sdk::Node& node) { return node.displayName(); }

// The emitters that the records will hold, sampled and not, and the clip planes.
struct RecordCounts {
    uint32_t sampled = 0, unsampled = 0, clip = 0;
};

// Numbers the instances, gives them identification colours, hides clip planes and counts the
// records; false (each fault logged) for an emitter on a non-uniform scale or on a multi-material
// instance, and for a null element material.
bool checkInstances(Scene& scene, RecordCounts& counts)
{
    bool result = true;
    uint32_t sampled = 0, unsampled = 0, clip = 0;
    for (uint64_t p = 0; p < scene.instances.size; ++p) {
        Instance* instance = scene.instances[p];
        if (!instance) continue;
        instance->id = static_cast<uint32_t>(p);
        Intersector* x = instance->intersector;
        if (x && dynamic_cast<ClipPlane*>(x)) {
            ++clip;
            instance->renderFlags &= ~kVisible;
            continue;
        }
        if (!(instance->renderFlags & kVisible)) continue;
        const hv::didod_sdk::Node parent = firstParent(*instance);
        const hv::String objectId("_objectID");
        const unsigned long seed
            = !parent.isNullHandle() && parent.hasInput(objectId, hv::didod_sdk::AttrType::String)
            ? parent[objectId].asString(false, nullptr).hash()
            : instance->path.hash();
        giveIdentificationColour(instance->objectColor, seed);

        if (instance->elementMaterials.size == 0) {
            Emitter* m = emitterOf(*instance);
            if (!m) continue;
            x->noteOrientation(instance->meanScale);
            if (!x->shapeFlag && x->orientation > 1 && !m->isSun()) {
                hv::logError("Emitter '%s' not supported on non-uniformly scaled xform '%s'.",
                    nameOf(m->node).buf(), nameOf(parent).buf());
                result = false;
            }
            if (goesUnsampled(*instance, *m))
                ++unsampled;
            else
                ++sampled;
            continue;
        }
        // Per-element materials: each fault is reported once per instance.
        const uint32_t n = x ? x->elementCount() : 0;
        bool nullReported = false;
        Vector<Material*> reported;
        for (uint32_t e = 0; e < n; ++e) {
            Material* m
                = e < instance->elementMaterials.size ? instance->elementMaterials[e] : instance->material;
            if (!m) {
                if (!nullReported)
                    hv::logError("Instance '%s' contains a null material.", nameOf(parent).buf());
                nullReported = true;
                result = false;
                continue;
            }
            if (!m->isEmitter()) continue;
            result = false;
            bool seen = false;
            for (Material* r : reported) seen = seen || r == m;
            if (seen) continue;
            reported.push_back(m);
            hv::logError("Emitter '%s' not supported on multi-material xform '%s'.", nameOf(m->node).buf(),
                nameOf(parent).buf());
        }
    }
    counts = {sampled, unsampled, clip};
    return result;
}

// The emitter-record and clip-plane lists at their sizes; false (logged) when one cannot get its
// storage, before anything is written.
bool sizeRecordLists(Scene& scene, const RecordCounts& counts)
{
    const uint32_t sampled = counts.sampled, unsampled = counts.unsampled, clip = counts.clip;
    for (Instance* instance : scene.instances)
        if (instance) instance->lightRecord = nullptr;
    scene.resizeEmitterRecords(sampled, unsampled);
    if (scene.lights.sampled.size != sampled || scene.lights.unsampled.size != unsampled) {
        hv::os::logOutOfMemory(LogType::Error, "%u emitter records cannot be made", sampled + unsampled);
        scene.lights.sampled.release();
        scene.lights.unsampled.release();
        return false;
    }
    if (clip == 0) {
        scene.clipPlanes.release();
    } else if (!scene.clipPlanes.allocate(clip)) {
        hv::os::logOutOfMemory(LogType::Error, "%u clip planes cannot be made", clip);
        return false;
    }
    return true;
}

// The emitter and clip-plane records of the visible instances, and the bounds of the scene with
// and without its sampled emitters.
void writeRecords(Scene& scene, float all[6], float withoutEmitters[6])
{
    scene.lights.hasNormalisedEmitter = false;
    makeEmpty(all);
    makeEmpty(withoutEmitters);
    uint32_t k = 0, d = 0, u = 0, c = 0;
    for (Instance* instance : scene.instances) {
        if (!instance) continue;
        float box[6];
        makeEmpty(box);
        instance->worldBounds(box);
        Intersector* x = instance->intersector;
        if (!(instance->renderFlags & kVisible)) {
            if (x && dynamic_cast<ClipPlane*>(x)) {
                ClipPlaneRecord& record = scene.clipPlanes[c++];
                record.flags = static_cast<ClipPlane*>(x)->opaque ? 1 : 0;
                for (int r = 0; r < 3; ++r) {
                    record.point[r] = static_cast<float>(instance->transform[r][3]);
                    record.normal[r] = static_cast<float>(instance->transform[r][2]);
                }
            }
            continue;
        }
        bool sampledEmitter = false;
        if (Emitter* m = emitterOf(*instance)) {
            if (m->normalisedEmission) scene.lights.hasNormalisedEmitter = true;
            if (goesUnsampled(*instance, *m)) {
                EmitterRecord& record = scene.lights.unsampled[u++];
                record.instance = instance;
                record.material = m;
                record.recordIndex = -1;
                record.liveLightGroup = -1;
                record.directional = 0;
                record.guideFlags = 0;
                record.guideIndex = -1;
                instance->lightRecord = &record;
                continue;
            }
            EmitterRecord& record = scene.lights.sampled[k];
            record.instance = instance;
            record.material = m;
            record.recordIndex = static_cast<int32_t>(k);
            record.liveLightGroup = -1;
            record.directional = 0;
            record.guideFlags = 0;
            record.guideIndex = -1;
            if (isDirectional(*x, *m)) {
                record.directional = 1;
                record.guideFlags = EmitterRecord::kGuided;
                record.guideIndex = static_cast<int32_t>(d);
                record.directionalIndex = d++;
            }
            instance->lightRecord = &record;
            x->prepareLightShape(*instance);
            ++k;
            sampledEmitter = true;
        }
        if (x && x->node.isTypeOf("directionalLight")) {
            x->outsideSceneBounds = true;
            continue;
        }
        if (isEmptyOnSomeAxis(box) || (x && x->outsideSceneBounds)) continue;
        // A shape the ray tracer leaves out (beyond its range) bounds nothing that is rendered.
        if (!sampledEmitter && !withinTracedReach(box)) continue;
        widen(all, box);
        if (!sampledEmitter) widen(withoutEmitters, box);
    }
}

// The scene's bounds and bounding sphere (a unit box when nothing bounds it); the half diagonal of
// the bounds without emitters.
double setSceneBounds(Scene& scene, float all[6], float withoutEmitters[6])
{
    double halfDiagonal;
    if (isEmptyOnSomeAxis(withoutEmitters)) {
        const float unitBox[6] = {-1, -1, -1, 1, 1, 1};
        std::copy(unitBox, unitBox + 6, withoutEmitters);
        for (double& v : scene.lights.sphereCentre) v = 0.0;
        halfDiagonal = 1.7320507764816284;
        scene.lights.sphereRadius = 1.73378282725811;
        scene.lights.inverseSphereRadius = 0.5767735060459963;
    } else {
        giveMinimumExtent(withoutEmitters);
        for (int a = 0; a < 3; ++a)
            scene.lights.sphereCentre[a] = (withoutEmitters[a] + withoutEmitters[3 + a]) * 0.5f;
        const float3 diagonal {withoutEmitters[3] - withoutEmitters[0],
            withoutEmitters[4] - withoutEmitters[1], withoutEmitters[5] - withoutEmitters[2]};
        halfDiagonal = static_cast<double>(length(diagonal) * 0.5f);
        scene.lights.sphereRadius = halfDiagonal * 1.001;
        scene.lights.inverseSphereRadius = 0.9990009990009991 / halfDiagonal;
    }
    if (isEmptyOnSomeAxis(all)) {
        const float unitBox[6] = {-1, -1, -1, 1, 1, 1};
        std::copy(unitBox, unitBox + 6, all);
    } else {
        giveMinimumExtent(all);
    }
    scene.lights.guideScale = scene.lights.inverseSphereRadius;
    std::copy(all, all + 6, scene.lights.bounds);
    std::copy(withoutEmitters, withoutEmitters + 6, scene.lights.boundsWithoutEmitters);
    scene.lights.liveLightGroupCount = 0;
    scene.lights.sdkScene = scene.sdkScene;
    return halfDiagonal;
}

// Every emitter record, dome and sun out of its live-light group, before the groups are assigned.
void clearLiveLightGroups(Scene& scene)
{
    for (Instance* instance : scene.instances)
        if (instance && instance->lightRecord) instance->lightRecord->liveLightGroup = -1;
    for (unsigned r = 0; r < EnvironmentSet::kSlots; ++r) {
        if (scene.environment.current[r]) scene.environment.current[r]->liveLightGroup = -1;
        if (Instance* dome = scene.environment.slots[r].imageInstance; dome && dome->lightRecord)
            dome->lightRecord->liveLightGroup = -1;
    }
    if (Instance* sun = scene.environment.slots[1].sunInstance; sun && sun->lightRecord)
        sun->lightRecord->liveLightGroup = -1;
}

// Directional lights placed far outside the scene (halfDiagonal its half size), and the light
// shapes of the sampled emitters.
void placeLights(Scene& scene, double halfDiagonal)
{
    const float3 eye = scene.camera ? scene.camera->position() : float3 {0, 0, 0};
    const float3 target = scene.camera ? scene.camera->target() : float3 {0, 0, 0};
    const double cameraDistance = static_cast<double>(length(target - eye));
    for (Instance* instance : scene.instances) {
        if (!instance || !(instance->renderFlags & kVisible)) continue;
        Emitter* m = emitterOf(*instance);
        if (!m) continue;
        Intersector* x = instance->intersector;
        if (isDirectional(*x, *m)) {
            double placed[4][4];
            std::copy(&instance->pathTransform[0][0], &instance->pathTransform[0][0] + 16, &placed[0][0]);
            const double r = std::max(100000.0 * cameraDistance, 100000.0 * halfDiagonal);
            for (int row = 0; row < 3; ++row) placed[row][3] = -r * placed[row][2];
            const auto* directional = dynamic_cast<const EmitterDirectional*>(m);
            const double angle = directional ? directional->angularSize() : 0.0;
            const float t = static_cast<float>(std::tan(angle * 0.5) * r);
            if (t != x->directionalHalfSize) {
                x->needsBuild = true;
                x->directionalHalfSize = t;
                const float disk[6] = {-t, -t, 0.0f, t, t, 0.0f};
                std::copy(disk, disk + 6, x->localBounds);
            }
            instance->setTransform(placed, false);
        }
        if (!(instance->renderFlags & kOverride) && !m->noEmissionMis && instance->lightRecord) {
            instance->lightRecord->sceneRadius = static_cast<float>(scene.lights.sphereRadius);
            x->prepareLightShape(*instance);
            x->computeAreas(*instance);
        }
    }
}

// An emitter given in power spreads it over the world area of every shape it lights; a cone (a
// spot light) keeps its intensity on the disk of each shape.
void spreadEmittedPower(Scene& scene)
{
    struct Shapes {
        double area = 0;
        uint32_t count = 0;
    };
    std::unordered_map<Emitter*, Shapes> emittingArea;
    for (const EmitterRecord& record : scene.lights.sampled)
        if (record.instance && !record.directional)
            if (Emitter* m = emitterOf(*record.instance)) {
                emittingArea[m].area += record.lightShape.totalArea;
                ++emittingArea[m].count;
            }
    for (const auto& [m, shapes] : emittingArea) {
        m->setEmittingArea(shapes.area);
        if (auto* cone = dynamic_cast<EmitterCone*>(m)) cone->setShapeArea(shapes.area / shapes.count);
    }
}

} // namespace

bool Scene::buildSceneInstances(UpdateFlags flags, bool* sceneChanged)
{
    bool changedHere = false;
    bool& changed = sceneChanged ? *sceneChanged : changedHere;

    const bool geometryChanged = flags.instances || flags.xforms || flags.visibility;
    if (geometryChanged) spacePartition.release(*this);

    const bool tables
        = detail::t_loadBsdfTables ? detail::t_loadBsdfTables() : loadEnergyCompensationTables();
    if (!tables) {
        hv::logError("Failed to initialize internal BSDF data.");
        return false;
    }

    prepareEnvironment(flags);
    assignDefaultMaterials();
    bool pruned = false;
    pruneIntersectors(&pruned);
    if (pruned) changed = true;
    for (uint64_t i = kReservedIntersectors; i < intersectors.size; ++i)
        if (intersectors[i]) intersectors[i]->resetForBuild();
    if (geometryChanged && debugOverlaysEnabled() && instances.size > kReservedInstances)
        buildDebugOverlays();

    RecordCounts counts;
    const bool result = checkInstances(*this, counts);
    if (!sizeRecordLists(*this, counts)) return false;
    float all[6], withoutEmitters[6];
    writeRecords(*this, all, withoutEmitters);
    const double halfDiagonal = setSceneBounds(*this, all, withoutEmitters);
    clearLiveLightGroups(*this);
    assignLiveLightGroups();
    placeLights(*this, halfDiagonal);
    spreadEmittedPower(*this);

    prepareMaterials();
    setupEnvironmentLights();
    if ((geometryChanged || changed) && logDevEnabled()) logSceneStatistics();
    return result;
}

} // namespace hv::didod
