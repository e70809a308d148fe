// Removing intersectors with the instances that show them, and pruning the intersectors no
// instance needs.
#include <unordered_set>

#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/IntersectorSet.h"
#include "didod/core/scene/Scene.h"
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
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

// The entries of a list split into those that stay (first `reserved` always do) and those that
// leave; false when memory runs short.
template <class T, class Leaves>
bool split(const Vector<T*>& list, uint64_t reserved, Leaves leaves, Vector<T*>& kept, Vector<T*>& gone)
{
    uint64_t leaving = 0;
    for (uint64_t i = reserved; i < list.size; ++i) leaving += leaves(list[i]) ? 1 : 0;
    if (leaving == 0) return true;
    if (!gone.allocate(leaving)) return false;
    if (list.size > leaving && !kept.allocate(list.size - leaving)) return false;
    uint64_t k = 0, g = 0;
    for (uint64_t i = 0; i < list.size; ++i) {
        if (i >= reserved && leaves(list[i]))
            gone[g++] = list[i];
        else
            kept[k++] = list[i];
    }
    return true;
}

} // namespace

uint32_t Scene::removeIntersectors(Intersector* const* set, uint32_t count)
{
    const IntersectorSet members(set, count);
    if (members.empty()) return 0;
    Vector<Intersector*> keptIntersectors, removed;
    if (!split(
            intersectors, kReservedIntersectors, [&](Intersector* p) { return members.contains(p); },
            keptIntersectors, removed)) {
        hv::os::logOutOfMemory(LogType::Error, "cannot remove %u intersectors", count);
        return 0;
    }
    if (removed.empty()) return 0;
    Vector<Instance*> keptInstances, removedInstances;
    if (!split(
            instances, kReservedInstances, [&](Instance* i) { return i && members.contains(i->intersector); },
            keptInstances, removedInstances)) {
        hv::os::logOutOfMemory(LogType::Error, "cannot remove %u intersectors", count);
        return 0;
    }
    intersectors = std::move(keptIntersectors);
    if (!removedInstances.empty()) instances = std::move(keptInstances);
    for (uint64_t i = kReservedIntersectors; i < intersectors.size; ++i)
        intersectors[i]->sceneIndex = static_cast<uint32_t>(i);
    for (uint64_t i = kReservedInstances; i < instances.size; ++i)
        if (instances[i]) instances[i]->id = static_cast<uint32_t>(i);

    const IntersectorSet gone(removed.data, removed.size);
    bool listsKept = eraseContained(gone, pointSurfaces);
    listsKept = eraseContained(gone, pointOrientedSurfaces) && listsKept;
    listsKept = eraseContained(gone, vectorSurfaces) && listsKept;
    listsKept = eraseContained(gone, meshes) && listsKept;
    listsKept = eraseContained(gone, diskSurfaces) && listsKept;
    listsKept = eraseContained(gone, polygonalSurfaces) && listsKept;
    listsKept = eraseContained(gone, cylinderSurfaces) && listsKept;
    listsKept = eraseContained(gone, ribbons) && listsKept;
    listsKept = eraseContained(gone, hairs) && listsKept;
    listsKept = eraseContained(gone, grasses) && listsKept;
    listsKept = eraseContained(gone, curveSets) && listsKept;
    listsKept = eraseContained(gone, metaballs) && listsKept;
    listsKept = eraseContained(gone, steinerPatches) && listsKept;
    listsKept = eraseContained(gone, sphereSurfaces) && listsKept;
    listsKept = eraseContained(gone, spheres) && listsKept;
    listsKept = eraseContained(gone, quadSurfaces) && listsKept;
    listsKept = eraseContained(gone, gridSurfaces) && listsKept;
    listsKept = eraseContained(gone, fractalSurfaces) && listsKept;
    listsKept = eraseContained(gone, bevelBoxSurfaces) && listsKept;
    listsKept = eraseContained(gone, spareSurfaces) && listsKept;
    listsKept = eraseContained(gone, clipPlaneSurfaces) && listsKept;
    if (!listsKept) {
        // A typed list that cannot be rewritten would point at freed objects: keep them alive.
        hv::os::logOutOfMemory(
            LogType::Error, "%u removed intersectors stay allocated", static_cast<unsigned>(removed.size));
        for (Intersector*& p : removed) p = nullptr;
    }

    const hv::didod_sdk::NodeVector meshNodes = sdkScene.nodes(hv::String("mesh"), false);
    for (hv::didod_sdk::Node mesh : meshNodes) {
        if (!grassTable.contains(mesh)) continue;
        const hv::didod_sdk::Node grass = hv::didod_sdk::acceptedNode(mesh, "grass");
        if (grass.isNullHandle()
            || !(mesh.hasInput(hv::String("renderAs"), hv::didod_sdk::AttrType::Null)
                && mesh[hv::String("renderAs")].asString(false, nullptr) == "mesh"))
            grassTable.erase(mesh);
    }
    for (Intersector* p : removed) {
        if (!p) continue;
        grassTable.erase(p->node);
        meshTable.erase(p->node);
        objects.free(p);
    }
    for (Instance*& instance : removedInstances) {
        instanceTable.erase(instance->index);
        objects.free(instance);
    }
    return static_cast<uint32_t>(removed.size);
}

void Scene::pruneIntersectors(bool* sceneChanged)
{
    std::unordered_set<const Intersector*> used;
    for (uint64_t i = kReservedInstances; i < instances.size; ++i) {
        const Instance* instance = instances[i];
        if (!instance || !instance->intersector) continue;
        if (!instance->intersector->valid) {
            if (sceneChanged) *sceneChanged = true;
        } else {
            used.insert(instance->intersector);
        }
    }
    Vector<Intersector*> candidates;
    for (uint64_t i = kReservedIntersectors; i < intersectors.size; ++i)
        if (!used.count(intersectors[i]) && !candidates.push_back(intersectors[i])) {
            hv::os::logOutOfMemory(LogType::Error, "cannot remove the intersectors no instance shows");
            return;
        }
    if (!candidates.empty()) removeIntersectors(candidates.data, static_cast<uint32_t>(candidates.size));
}

} // namespace hv::didod
