#include "didod/core/scene/Scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/RayTracingDevice.h"
#include "didod/core/scene/RenderFlags.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/surfaces/ClipPlane.h"
#include "didod/core/surfaces/CurveSet.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/FractalSurface.h"
#include "didod/core/surfaces/GridSurface.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/Metaballs.h"
#include "didod/core/surfaces/PointSurface.h"
#include "didod/core/surfaces/PolygonalSurface.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "didod/core/surfaces/Strand.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/System.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

void logOutOfMemory(const char* list) { hv::os::logOutOfMemory(LogType::Error, "cannot add to %s", list); }

// A new object of the arena, or null when memory runs short (or the test hook refuses).
template <class T>
T* newObject(SceneArena& objects)
{
    if (detail::allocationRefused()) return nullptr;
    return objects.make<T>();
}

// Frees every entry of a list that owns its objects, then releases the list.
template <class T>
void destroyAll(SceneArena& objects, Vector<T*>& list)
{
    for (T*& entry : list) objects.free(entry);
    list.release();
}

// Drops every occurrence of p from a list of pointers; a list that held it is resized to the
// kept entries (released when none stays). Untouched when p is not in it.
template <class T>
void dropFrom(Vector<T*>& list, const Intersector* p)
{
    bool found = false;
    for (uint32_t i = 0; i < list.size && !found; ++i) found = static_cast<const Intersector*>(list[i]) == p;
    if (!found) return;
    Vector<T*> kept;
    for (T* entry : list)
        if (static_cast<const Intersector*>(entry) != p) {
            T** slot = kept.appendSlot();
            if (!slot) return; // memory short: the list keeps p rather than losing entries
            *slot = entry;
        }
    if (kept.size == 0) {
        list.release();
        return;
    }
    Vector<T*> exact;
    if (!exact.allocate(kept.size)) return;
    std::copy(kept.begin(), kept.end(), exact.begin());
    list = std::move(exact);
}

} // namespace

hv::didod_sdk::InputVector readLiveLights(const LightSet& lights)
{
    hv::didod_sdk::InputVector groups;
    const hv::didod_sdk::Node settings = lights.sdkScene.settings(false);
    if (settings.isNullHandle()) return groups;
    const hv::didod_sdk::Node live = hv::didod_sdk::acceptedNode(settings, "liveLights");
    if (live.isNullHandle()) return groups;
    const hv::didod_sdk::InputVector all = live[hv::String("groups")].inputs();
    for (unsigned long i = 0; i < all.size(); ++i)
        if (all[i][hv::String("elements")].inputCount() != 0) groups.push_back(all[i]);
    return groups;
}

float liveLightMultiplier(const hv::didod_sdk::InputVector& groups, uint32_t i)
{
    if (i >= groups.size()) return 1.0f;
    const float m = static_cast<float>(groups[i][hv::String("multiplier")].asReal(true, nullptr));
    const float capped = m <= 1000.0f ? m : 1000.0f; // NaN fails the comparison
    return capped >= 0.0f ? capped : 0.0f;
}

Scene::Scene()
{
    for (Material* m : {static_cast<Material*>(&blackMaterial), static_cast<Material*>(&defaultMaterial),
             static_cast<Material*>(&booleanMaterial), static_cast<Material*>(&shadowMaterial)})
        m->unowned = true;
    camera = &thinLensCamera;
    initDefaultMaterials();
}

Scene::~Scene()
{
    clear(true);
    objects.clear(); // what was taken out of the lists and not freed, while the device lives
    // The referenced scenes go before the scene their nodes point to.
    composedReferencePaths.clear();
    visibleReferencePaths.clear();
    allReferencePaths.clear();
    referenceScenes.clear();
    if (spacePartition.scene) rtcReleaseScene(spacePartition.scene);
    spacePartition.scene = nullptr;
    if (device) rtcReleaseDevice(device);
}

void Scene::destroySurfaces()
{
    destroyAll(objects, pointSurfaces);
    destroyAll(objects, pointOrientedSurfaces);
    destroyAll(objects, vectorSurfaces);
    destroyAll(objects, meshes);
    destroyAll(objects, diskSurfaces);
    destroyAll(objects, polygonalSurfaces);
    destroyAll(objects, cylinderSurfaces);
    destroyAll(objects, ribbons);
    destroyAll(objects, hairs);
    destroyAll(objects, grasses);
    destroyAll(objects, curveSets);
    destroyAll(objects, metaballs);
    destroyAll(objects, steinerPatches);
    destroyAll(objects, sphereSurfaces);
    destroyAll(objects, spheres);
    destroyAll(objects, quadSurfaces);
    destroyAll(objects, gridSurfaces);
    destroyAll(objects, fractalSurfaces);
    destroyAll(objects, bevelBoxSurfaces);
    destroyAll(objects, spareSurfaces);
    destroyAll(objects, clipPlaneSurfaces);
}

void Scene::clear(bool keepReferences)
{
    spacePartition.release(*this);
    destroySurfaces();
    for (Instance*& instance : instances) objects.free(instance);
    instances.release();
    clipPlanes.release();
    if (materials.size > kReservedMaterials) {
        Vector<Material*> owned;
        for (uint64_t i = kReservedMaterials; i < materials.size; ++i) {
            Material* m = materials[i];
            materials[i] = nullptr;
            if (!m || m->unowned) continue;
            bool seen = false;
            for (Material* o : owned) seen = seen || o == m;
            if (seen) continue;
            if (Material** slot = owned.appendSlot())
                *slot = m;
            else
                objects.free(m); // no room to remember it: it was not seen before, so free it now
        }
        for (Material*& m : owned) objects.free(m);
    }
    materials.release();
    environment.environmentNode = hv::didod_sdk::Node();
    for (unsigned r = 0; r < EnvironmentSet::kSlots; ++r) {
        environment.current[r] = nullptr;
        environment.slots[r].sunInstance = environment.slots[r].imageInstance = nullptr;
    }
    for (uint32_t i = 0; i < kReservedIntersectors && i < intersectors.size; ++i)
        objects.free(intersectors[i]);
    intersectors.release();
    lights.sampled.release();
    lights.unsampled.release();
    materialTable = {};
    meshTable = {};
    grassTable = {};
    instanceTable = {};
    worldNode = settingsNode = cameraNode = defaultMaterialNode = overrideMaterialNode
        = hv::didod_sdk::Node();
    cameraPath = hv::didod_sdk::Path();
    // The cameras' path holds the world node and with it the whole tree: dropped here, the
    // nodes go with the last handle of their scene, not at the next camera set-up.
    for (Camera* c : {static_cast<Camera*>(&thinLensCamera), static_cast<Camera*>(&thickLensCamera)}) {
        c->cameraPath = hv::didod_sdk::Path();
        c->lensNode = hv::didod_sdk::Node();
    }
    if (!keepReferences) {
        // The paths hold nodes of the referenced scenes: they go before those scenes.
        composedReferencePaths.clear();
        visibleReferencePaths.clear();
        allReferencePaths.clear();
        referenceScenes.clear();
        sdkScene = hv::didod_sdk::Scene();
        copyOrigin = CopyOrigin();
    }
}

bool Scene::initDefaultMaterials()
{
    bool ok = true;
    if (materials.empty()) {
        if (materials.allocate(kReservedMaterials)) {
            materials.fill(&defaultMaterial);
        } else {
            logOutOfMemory("the material list");
            ok = false;
        }
    }
    if (instances.empty()) {
        if (instances.allocate(kReservedInstances)) {
            instances.fill(nullptr);
        } else {
            logOutOfMemory("the instance list");
            ok = false;
        }
    }
    if (intersectors.empty()) {
        if (intersectors.allocate(kReservedIntersectors)) {
            intersectors.fill(nullptr);
        } else {
            logOutOfMemory("the intersector list");
            ok = false;
        }
    }
    return ok;
}

bool Scene::assignDefaultMaterials()
{
    if (!initDefaultMaterials()) return false;
    materials[0] = &defaultMaterial;
    for (uint32_t i = 2; i < kReservedMaterials; ++i) materials[i] = &defaultMaterial;
    auto nodeOf = [&](unsigned r) {
        const Environment* e = environment.current[r];
        return e ? e->node : hv::didod_sdk::Node();
    };
    const hv::didod_sdk::Node illumination = nodeOf(1);
    for (unsigned r = 0; r < EnvironmentSet::kSlots; ++r) {
        EnvironmentSlot& set = environment.slots[r];
        const bool other = r != 1 && !(nodeOf(r) == illumination);
        if (environment.current[r] == &set.imageEnv && set.imageEnv.picture) {
            materials[2 + 2 * r] = &set.imageEnv.emitter;
            if (other) set.imageEnv.emitter.noEmissionMis = true;
        }
        if (set.sunEmitter.environment) {
            materials[3 + 2 * r] = &set.sunEmitter;
            if (other) set.sunEmitter.noEmissionMis = true;
        }
    }
    return true;
}

hv::didod_sdk::Node Scene::groundPlaneNode() const
{
    const hv::didod_sdk::Node n = sdkScene.groundPlane();
    return !n.isNullHandle() && n.type() == "groundPlane" ? n : hv::didod_sdk::Node();
}

hv::didod_sdk::Node Scene::groundPlaneMaterialNode() const
{
    const hv::didod_sdk::Node ground = groundPlaneNode();
    if (ground.isNullHandle()) return {};
    return hv::didod_sdk::acceptedNode(ground, "material");
}

void Scene::resizeEmitterRecords(uint32_t sampled, uint32_t unsampled)
{
    lights.sampled.release();
    lights.unsampled.release();
    if (sampled) lights.sampled.allocate(sampled);
    if (unsampled) lights.unsampled.allocate(unsampled);
}

void Scene::logSceneStatistics() const
{
    logInfoDev("Scene Data:");
    logInfoDev("  Num Intersectors: %d", static_cast<int>(intersectors.size));
    logInfoDev("  Num Instances:    %d", static_cast<int>(instances.size));
    long long sumIntersectors = 0, sumInstances = 0;
    logInfoDev("  Intersectors:");
    for (uint64_t i = kReservedIntersectors; i < intersectors.size; ++i) {
        const int n = intersectors[i] ? static_cast<int>(intersectors[i]->elementCount()) : 0;
        logInfoDev("    %d: elems: %d", static_cast<int>(i), n);
        sumIntersectors += n;
    }
    logInfoDev("  Instances:");
    for (uint64_t j = kReservedInstances; j < instances.size; ++j) {
        const Instance* inst = instances[j];
        const int n = inst && inst->intersector ? static_cast<int>(inst->intersector->elementCount()) : 0;
        logInfoDev("    %d: elems: %d", static_cast<int>(j), n);
        sumInstances += n;
    }
    logInfoDev("  Total Elements Intersectors: %lld", sumIntersectors);
    logInfoDev("  Total Elements Instances:    %lld", sumInstances);
}

namespace {

uint32_t flagsOfPath(const hv::didod_sdk::Path& path, bool flag)
{
    const hv::didod_sdk::Node parent = path.isNullHandle() ? hv::didod_sdk::Node() : path.parent(0);
    return readRenderFlags(parent, true, flag);
}

} // namespace

Instance* Scene::setInstance(uint32_t position, const hv::didod_sdk::Path& path, uint64_t id,
    Intersector* intersector, const double transform[4][4], Material* material,
    const ElementMaterialMap& elements)
{
    if (position >= kReservedInstances || position >= instances.size) return nullptr;
    const uint32_t flags = flagsOfPath(path, true);
    Instance*& slot = instances[position];
    if (!slot) {
        slot = newObject<Instance>(objects);
        if (!slot) {
            logOutOfMemory("the instance list");
            return nullptr;
        }
    }
    slot->set(position, path, id, intersector, transform, material, elements, flags);
    return slot;
}

Instance* Scene::createInstance(const hv::didod_sdk::Path& path, uint64_t id, Intersector* intersector,
    const double transform[4][4], Material* material, const ElementMaterialMap& elements, bool flag,
    bool forceAppend)
{
    const uint32_t flags = flagsOfPath(path, flag);
    if (!spacePartition.fullBuild && !forceAppend) {
        Instance* reused = nullptr;
        if (Instance* const* known = instanceTable.find(id)) {
            reused = *known;
        } else {
            for (uint64_t i = kReservedInstances; i < instances.size && !reused; ++i)
                if (instances[i] && instances[i]->index == id) reused = instances[i];
        }
        if (reused) {
            reused->init(intersector, transform, material, elements, flags);
            return reused;
        }
    }
    Instance* instance = newObject<Instance>(objects);
    Instance** slot = instance ? instances.appendSlot() : nullptr;
    if (!slot) {
        objects.free(instance);
        logOutOfMemory("the instance list");
        return nullptr;
    }
    *slot = instance;
    instance->set(static_cast<uint32_t>(instances.size - 1), path, id, intersector, transform, material,
        elements, flags);
    return instance;
}

void Scene::removeInstance(uint32_t position)
{
    if (position >= instances.size) return;
    objects.free(instances[position]);
}

void Scene::releaseEnvironmentInstances()
{
    for (uint32_t p : {2u, 4u, 6u, 8u}) removeInstance(p);
}

void Scene::releaseSunInstances()
{
    for (uint32_t p : {3u, 5u, 7u, 9u}) removeInstance(p);
}

template <class T>
T* Scene::createInto(Vector<T*>& list, const char* listName)
{
    const uint64_t index = intersectors.size;
    T** slot = list.appendSlot();
    if (!slot) {
        logOutOfMemory(listName);
        return nullptr;
    }
    T* object = newObject<T>(objects);
    Intersector** entry = object ? intersectors.appendSlot() : nullptr;
    if (!entry) {
        --list.size; // the typed list holds no null
        logOutOfMemory(object ? "the intersector list" : listName);
        objects.free(object);
        return nullptr;
    }
    *slot = object;
    object->sceneIndex = static_cast<uint32_t>(index);
    *entry = object;
    return object;
}

PointSurface* Scene::createPointSurface() { return createInto(pointSurfaces, "the point surface list"); }
PointOrientedSurface* Scene::createPointOrientedSurface()
{
    return createInto(pointOrientedSurfaces, "the oriented point surface list");
}
VectorSurface* Scene::createVectorSurface() { return createInto(vectorSurfaces, "the vector surface list"); }
Mesh* Scene::createMesh() { return createInto(meshes, "the mesh list"); }
DiskSurface* Scene::createDiskSurface() { return createInto(diskSurfaces, "the disk list"); }
PolygonalSurface* Scene::createPolygonalSurface()
{
    return createInto(polygonalSurfaces, "the polygon list");
}
CylinderSurface* Scene::createCylinderSurface() { return createInto(cylinderSurfaces, "the cylinder list"); }
Ribbon* Scene::createRibbon() { return createInto(ribbons, "the ribbon list"); }
Hair* Scene::createHair() { return createInto(hairs, "the hair list"); }
Grass* Scene::createGrass() { return createInto(grasses, "the grass list"); }
CurveSet* Scene::createCurveSet() { return createInto(curveSets, "the curve set list"); }
Metaballs* Scene::createMetaballs() { return createInto(metaballs, "the metaball list"); }
SteinerPatch* Scene::createSteinerPatch() { return createInto(steinerPatches, "the Steiner patch list"); }
SphereSurface* Scene::createSphereSurface() { return createInto(sphereSurfaces, "the sphere list"); }
Spheres* Scene::createSpheres() { return createInto(spheres, "the sphere set list"); }
QuadSurface* Scene::createQuadSurface() { return createInto(quadSurfaces, "the quad list"); }
GridSurface* Scene::createGridSurface() { return createInto(gridSurfaces, "the grid surface list"); }
FractalSurface* Scene::createFractalSurface() { return createInto(fractalSurfaces, "the fractal list"); }
BevelBoxSurface* Scene::createBevelBoxSurface() { return createInto(bevelBoxSurfaces, "the box list"); }
ClipPlane* Scene::createClipPlane() { return createInto(clipPlaneSurfaces, "the clip plane list"); }

bool Scene::removeIntersector(Intersector* p)
{
    if (!p) return true;
    dropFrom(intersectors, p);
    dropFrom(pointSurfaces, p);
    dropFrom(pointOrientedSurfaces, p);
    dropFrom(vectorSurfaces, p);
    dropFrom(meshes, p);
    dropFrom(diskSurfaces, p);
    dropFrom(polygonalSurfaces, p);
    dropFrom(cylinderSurfaces, p);
    dropFrom(ribbons, p);
    dropFrom(hairs, p);
    dropFrom(metaballs, p);
    dropFrom(steinerPatches, p);
    dropFrom(sphereSurfaces, p);
    dropFrom(spheres, p);
    dropFrom(quadSurfaces, p);
    dropFrom(bevelBoxSurfaces, p);
    dropFrom(spareSurfaces, p);
    return true;
}

bool Scene::prepareDevice()
{
    if (device) return true;
    device = sharedRayTracingDevice(hv::os::useHighPriority());
    if (!device) return false;
    spacePartition.newScene(device);
    return true;
}

} // namespace hv::didod
