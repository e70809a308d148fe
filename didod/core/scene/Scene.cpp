#include "didod/core/scene/Scene.h"

#include <cstdlib>
#include <cstring>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/RayTracingDevice.h"
#include "hv_core/os/System.h"

namespace hv::didod {

namespace {

bool envIsOne(const char* name)
{
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

} // namespace

bool debugOverlaysEnabled()
{
    static const bool normals = envIsOne("DIDOD_DRAW_NORMALS");
    static const bool frames = envIsOne("DIDOD_DRAW_TANGENT_FRAMES");
    return normals || frames;
}

Scene::Scene()
{
    for (Material* m : {static_cast<Material*>(&blackMaterial), static_cast<Material*>(&defaultMaterial),
             static_cast<Material*>(&booleanMaterial), static_cast<Material*>(&shadowMaterial)})
        m->unowned = true;
    initDefaultMaterials();
}

Scene::~Scene()
{
    spacePartition.stopBuild();
    for (Instance* instance : instances) delete instance;
    for (size_t i = kReservedMaterials; i < materials.size(); ++i)
        if (materials[i] && !materials[i]->unowned) delete materials[i];
    for (uint32_t i = 0; i < kReservedIntersectors && i < intersectors.size(); ++i) delete intersectors[i];
    if (spacePartition.scene) rtcReleaseScene(spacePartition.scene);
    spacePartition.scene = nullptr;
    if (device) rtcReleaseDevice(device);
}

void Scene::initDefaultMaterials()
{
    if (materials.empty()) materials.assign(kReservedMaterials, &defaultMaterial);
    if (instances.empty()) instances.assign(kReservedInstances, nullptr);
    if (intersectors.empty()) intersectors.assign(kReservedIntersectors, nullptr);
}

Instance* Scene::setInstance(uint32_t position, const hv::didod_sdk::Path& path, uint64_t index,
    Intersector* intersector, const double transform[4][4], Material* material,
    const ElementMaterialMap& elements)
{
    if (position >= kReservedInstances || position >= instances.size()) return nullptr;
    Instance*& slot = instances[position];
    if (!slot) slot = new Instance();
    slot->set(position, path, index, intersector, transform, material, elements, 0);
    return slot;
}

void Scene::removeInstance(uint32_t position)
{
    if (position >= instances.size()) return;
    delete instances[position];
    instances[position] = nullptr;
}

void Scene::releaseEnvironmentInstances()
{
    for (uint32_t p : {2u, 4u, 6u, 8u}) removeInstance(p);
}

void Scene::releaseSunInstances()
{
    for (uint32_t p : {3u, 5u, 7u, 9u}) removeInstance(p);
}

bool Scene::prepareDevice()
{
    if (device) return true;
    device = createRayTracingDevice(hv::os::useHighPriority());
    if (!device) return false;
    spacePartition.newScene(device);
    return true;
}

} // namespace hv::didod
