// The geometry step of the scene update: the visible geometry paths as render instances, kept,
// refreshed or created per path, and the instances no path claims removed at the end.
#include <cmath>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/RenderFlags.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/update/SceneUpdate.h"
#include "didod/core/update/StaleIds.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"
#include "hv_core/sys/Time.h"

namespace hv::didod {

namespace {

using hv::didod_sdk::Node;

// The first node of the path, from the world down, that is an instancer.
Node firstInstancer(const hv::didod_sdk::Path& path)
{
    const hv::didod_sdk::NodeVector nodes = path.nodes();
    for (unsigned long i = 0; i < nodes.size(); ++i)
        if (nodes[i].isTypeOf("instancer")) return nodes[i];
    return Node();
}

// The per-element material sets of the path's leaf from its parent's "materials" array; a later
// element of the same render material replaces an earlier one.
ElementMaterialMap elementMaterials(Scene& scene, const hv::didod_sdk::Path& path)
{
    ElementMaterialMap sets;
    const Node parent = path.parent(0);
    if (parent.isNullHandle()) return sets;
    const hv::didod_sdk::InputVector elements = parent[hv::String("materials")].inputs();
    for (unsigned long i = 0; i < elements.size(); ++i) {
        const hv::didod_sdk::Input element = elements[i];
        const Node node = hv::didod_sdk::acceptedNode(element, "material");
        if (node.isNullHandle()) continue;
        const hv::BufRef indices = element[hv::String("indices")].asBuffer(false, nullptr);
        if (!indices.ptr || indices.count == 0 || hv::typeSize(indices.type) != 4) continue;
        int32_t index = scene.overrideMaterialSelection.found && isPlainMaterialNode(node)
            ? scene.overrideMaterialSelection.index
            : scene.materialIndexOf(node);
        if (index < 0 || static_cast<uint64_t>(index) >= scene.materials.size) {
            hv::logError("Material %s not found, will use default material.", node.name().buf());
            index = 0;
        }
        hv::ds::Vector<uint32_t> list;
        for (unsigned long k = 0; k < indices.count; ++k)
            list.push_back(*static_cast<const uint32_t*>(indices.at(k)));
        sets.set(scene.materials[index], list);
    }
    return sets;
}

// The sizes a shape kind needs: each a finite number above 0 (or at least 0 where zero is allowed).
struct NeededSize {
    const char* kind;
    const char* input;
    bool zeroAllowed;
};
const NeededSize kNeededSizes[] = {
    {"sphere", "radius", false},
    {"disk", "radius", false},
    {"polygon", "radius", false},
    {"cylinder", "radius", false},
    {"cylinder", "height", false},
    {"plane", "sizeX", false},
    {"plane", "sizeY", false},
    {"box", "sizeX", false},
    {"box", "sizeY", false},
    {"box", "sizeZ", false},
    {"areaLight", "sizeX", false},
    {"areaLight", "sizeY", false},
    {"pointLight", "radius", true},
    {"spotLight", "radius", true},
    {"light", "intensity", true},
    {"light", "multiplier", true},
};

// Empty when the path's leaf can be shown, else why not: a size or light power that is not a
// finite positive number, a light power outside its kind's range, or a placement that is not usable.
hv::String unusableObject(const hv::didod_sdk::Path& path, const Node& leaf)
{
    for (const NeededSize& n : kNeededSizes) {
        if (!leaf.isTypeOf(n.kind) || !leaf.hasInput(n.input, hv::didod_sdk::AttrType::Null)) continue;
        const double v = leaf[hv::String(n.input)].asReal(true, nullptr);
        if (!std::isfinite(v) || v < 0.0 || (v == 0.0 && !n.zeroAllowed))
            return hv::String::format("its %s is %g", n.input, v);
    }
    // A light's power past its kind's range overflows the renderer's single-precision sums.
    if (leaf.isTypeOf("light"))
        for (const char* input : {"intensity", "multiplier"}) {
            const hv::String outside = outsideHardRange(leaf, input);
            if (!outside.isEmpty()) return outside;
        }
    const hv::String placement = unusablePlacement(path.transform(0.0, ~0ul));
    return placement.isEmpty() ? placement : hv::String("its transform ") + placement;
}

} // namespace

hv::String outsideHardRange(const Node& node, const char* input)
{
    if (!node.hasInput(input, hv::didod_sdk::AttrType::Null)) return hv::String();
    const hv::didod_sdk::Input in = node[hv::String(input)];
    const double v = in.asReal(true, nullptr);
    double lo = -HUGE_VAL, hi = HUGE_VAL;
    const bool hasLo = in.impl()->minReal(lo), hasHi = in.impl()->maxReal(hi);
    if ((hasLo && v < lo) || (hasHi && v > hi))
        return hv::String::format("its %s of %g is outside its range %g to %g", input, v, lo, hi);
    return hv::String();
}

hv::String unusablePlacement(const hv::math::Mat4d& m)
{
    for (double v : m.m)
        if (!std::isfinite(v)) return hv::String("holds a value that is not a finite number");
    const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1))
        - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0))
        + m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    if (!std::isfinite(det) || det == 0.0) return hv::String("has no inverse (a zero scale)");
    return hv::String();
}

std::vector<uint64_t> Scene::instanceIds(const hv::didod_sdk::Path& path) const
{
    std::vector<uint64_t> ids;
    const uint64_t h = path.hash();
    const Node instancer = firstInstancer(path);
    if (instancer.isNullHandle()) {
        ids.push_back(h);
    } else {
        const hv::BufRef copies
            = instancer[hv::String("steps")][0ul][hv::String("instances")].asBuffer(true, nullptr);
        const unsigned long n = copies.ptr ? copies.count * hv::typeSize(copies.type) / 64 : 0; // 4x4 floats
        for (unsigned long k = 0; k < n; ++k) ids.push_back(combineInstanceId(h, k));
    }
    const Node leaf = path.leaf();
    const Node grass = leaf.isTypeOf("mesh") ? hv::didod_sdk::acceptedNode(leaf, "grass") : Node();
    if (grass.isNullHandle()) return ids;
    const uint64_t g = grass.hash(hv::StringVector());
    std::vector<uint64_t> withGrass;
    withGrass.reserve(ids.size() * 2);
    for (uint64_t id : ids) {
        withGrass.push_back(id);
        withGrass.push_back(combineInstanceId(id, g));
    }
    return withGrass;
}

bool Scene::refreshPathInstances(const hv::didod_sdk::Path& path, StaleIds& staleIds)
{
    if (path.isNullHandle()) return false;
    const Node parent = path.parent(0);
    const bool visible = path.visible();
    for (uint64_t id : instanceIds(path)) {
        Instance* const* known = instanceTable.find(id);
        if (!known || !*known) continue;
        staleIds.remove(id);
        Instance* instance = *known;
        instance->renderFlags
            = readRenderFlags(parent, visible, (instance->renderFlags & RenderCallerFlag) != 0);
        instance->initialised = true;
    }
    return true;
}

void Scene::updateSdkPath(const hv::didod_sdk::Path& path, StaleIds& staleIds,
    hv::didod_sdk::NodeVector& builtMeshes, hv::didod_sdk::NodeVector& emptyMeshes, bool worldDirty, bool& ok)
{
    Node leaf = path.leaf();
    if (leaf.name().isEmpty()) {
        hv::logError("The scene contains an unnamed piece of geometry.");
        ok = false;
        return;
    }
    if (!worldDirty && !path.dirty()) {
        for (uint64_t id : instanceIds(path)) staleIds.remove(id);
        if (!defaultMaterialSelection.changed && !overrideMaterialSelection.changed) return;
    }
    // An object that cannot be shown is left out (its instances stay stale and go), with a warning.
    const hv::String unusable = unusableObject(path, leaf);
    if (!unusable.isEmpty()) {
        hv::logWarning("Leaving out %s '%s': %s.", leaf.type().buf(), leaf.name().buf(), unusable.buf());
        return;
    }
    if (!refreshPathInstances(path, staleIds)) return;
    const int32_t index = findSdkMaterial(path.material(), path.path());
    const bool hasMaterial = index >= 0 && static_cast<uint64_t>(index) < materials.size;
    Material* material = materials.size == 0 ? nullptr : materials[hasMaterial ? index : 0];
    const ElementMaterialMap elements = elementMaterials(*this, path);
    findOrCreateIntersector(leaf, builtMeshes, ok);
    if (!updateSdkProcedural(path, emptyMeshes, builtMeshes, material, ok)) return;
    if (updateSdkInstancer(path, staleIds, material, elements, hasMaterial, ok)) leaf.setDirty(false);
}

bool Scene::updateSdkGeometry(const UpdateFlags&, const hv::didod_sdk::PathVector& paths)
{
    if (!sdkScene.isDirty()) return true;
    const hv::sys::Time timer;
    logInfoDev("Update geometry.");
    StaleIds staleIds;
    for (uint64_t i = kReservedInstances; i < instances.size; ++i)
        if (instances[i]) staleIds.push_back(instances[i]->index);
    resolveDefaultMaterial(defaultMaterialSelection);
    resolveOverrideMaterial(overrideMaterialSelection);
    hv::didod_sdk::NodeVector builtMeshes, emptyMeshes;
    const bool worldDirty = sdkScene.world(true).dirty(false);
    bool ok = true;
    updateSdkScatterNodes(paths, builtMeshes, emptyMeshes, ok);
    {
        hv::LogProgress progress(hv::String("Update visible paths"), paths.size(), 10, true);
        for (unsigned long i = 0; i < paths.size(); ++i) {
            progress.step();
            updateSdkPath(paths[i], staleIds, builtMeshes, emptyMeshes, worldDirty, ok);
        }
        progress.end();
    }
    if (!spacePartition.fullBuild && !staleIds.empty()) {
        hv::LogProgress progress(hv::String("Finalize instances"), instances.size, 0, true);
        uint64_t kept = kReservedInstances;
        for (uint64_t i = kReservedInstances; i < instances.size; ++i) {
            progress.step();
            Instance* instance = instances[i];
            if (instance && staleIds.contains(instance->index)) {
                if (Instance* const* known = instanceTable.find(instance->index); known && *known == instance)
                    instanceTable.erase(instance->index);
                if (instance->topGeometryId != UINT32_MAX && spacePartition.scene)
                    instance->detachInstanceGeometry(spacePartition.scene);
                objects.free(instance);
                continue;
            }
            if (instance) instance->id = static_cast<uint32_t>(kept);
            instances[kept++] = instance;
        }
        instances.size = kept;
        progress.end();
    }
    spacePartition.fullBuild = false;
    logInfoDev("Update geometry time: %s", timer.elapsedToString().buf());
    return ok;
}

} // namespace hv::didod
