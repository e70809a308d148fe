// The render instances of one visible path: one for the path, or one per copy of the first
// instancer on it, each with a grass instance beside it when the mesh grows grass.
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/CurveSet.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/update/SceneUpdate.h"
#include "didod/core/update/StaleIds.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/graph/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"

namespace hv::didod {

namespace {

using hv::didod_sdk::Node;
using Matrix = double[4][4];

const hv::StringVector& geometryKinds()
{
    static const hv::StringVector kinds {hv::String("mesh"), hv::String("gridSurface"), hv::String("disk"),
        hv::String("cylinder"), hv::String("polygon"), hv::String("sphere"), hv::String("box"),
        hv::String("plane"), hv::String("fractal"), hv::String("spheres")};
    return kinds;
}

const hv::StringVector& lightKinds()
{
    static const hv::StringVector kinds {hv::String("areaLight"), hv::String("pointLight"),
        hv::String("spotLight"), hv::String("directionalLight"), hv::String("iesLight")};
    return kinds;
}

struct PathInstancer {
    Scene& scene;
    const hv::didod_sdk::Path& path;
    const Node leaf;
    StaleIds& staleIds;
    Material* material;
    const ElementMaterialMap& elements;
    bool hasMaterial;

    Instance* place(uint64_t id, Intersector* shape, const Matrix& t, Material* m,
        const ElementMaterialMap& sets, bool flag, int64_t copy)
    {
        Instance* instance = scene.createInstance(path, id, shape, t, m, sets, flag, false);
        if (!instance) return nullptr;
        if (copy >= 0) instance->step = static_cast<uint64_t>(copy);
        scene.instanceTable.set(id, instance);
        return instance;
    }

    void addGrassInstance(uint64_t id, int64_t copy, const Matrix& t)
    {
        if (!leaf.isTypeOf("mesh")) return;
        const Node grassNode = hv::didod_sdk::acceptedNode(leaf, "grass");
        if (grassNode.isNullHandle()) return;
        Grass* const* grass = scene.grassTable.find(leaf);
        if (!grass || !*grass) return;
        const uint64_t gx = combineInstanceId(id, grassNode.hash(hv::StringVector()));
        Material* used = material;
        const Node grassMaterial = hv::didod_sdk::acceptedNode(grassNode, "material");
        const int32_t index = scene.findSdkMaterial(grassMaterial, path.path() + "[\"grass\"].material");
        if (index < 0 || static_cast<uint64_t>(index) >= scene.materials.size) {
            if (!grassMaterial.isNullHandle())
                hv::logError("Failed to find grass material %s.", grassMaterial.name().buf());
        } else {
            used = scene.materials[index];
        }
        place(gx, *grass, t, used, elements, hasMaterial, copy);
        staleIds.remove(gx);
    }
};

} // namespace

void transposed(double (&out)[4][4], const hv::math::Mat4d& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[c][r] = m.m[4 * r + c];
}

hv::math::Mat4d shapePlacement(const Mesh& mesh, const hv::math::Mat4d& placement)
{
    if (mesh.settings.rendersAsMesh()) return placement;
    hv::math::Mat4d fp;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += mesh.settings.boxFrame[r][k] * placement.m[4 * k + c];
            fp.m[4 * r + c] = sum;
        }
    return fp;
}

bool Scene::updateSdkInstancer(const hv::didod_sdk::Path& path, StaleIds& staleIds, Material* material,
    const ElementMaterialMap& elements, bool hasMaterial, bool& ok)
{
    const Node leaf = path.leaf();
    const uint64_t h = path.hash();
    Node instancer;
    const hv::didod_sdk::NodeVector nodes = path.nodes();
    for (unsigned long i = 0; i < nodes.size() && instancer.isNullHandle(); ++i)
        if (nodes[i].isTypeOf("instancer")) instancer = nodes[i];
    if (!instancer.isNullHandle()) {
        const hv::BufRef copies
            = instancer[hv::String("steps")][0ul][hv::String("instances")].asBuffer(true, nullptr);
        if (!copies.ptr || copies.count == 0) return true;
    }
    Intersector* const* entry = meshTable.find(leaf);
    Intersector* shape = entry ? *entry : nullptr;
    if (!shape) {
        hv::logError("Intersector for node %s not found.", leaf.name().buf());
        return false;
    }
    if (!material) {
        if (materials.size == 0) {
            hv::logError("Cannot get material for %s as there are zero materials.", path.path().buf());
            return false;
        }
        material = materials[0];
    }
    PathInstancer work {*this, path, leaf, staleIds, material, elements, hasMaterial};
    const hv::math::Mat4d placement = path.transform(0.0, ~0ul);
    Matrix t;
    transposed(t, placement);
    if (instancer.isNullHandle()) {
        if (leaf.isTypeOf(geometryKinds())) {
            if (const auto* mesh = leaf.isTypeOf("mesh") ? dynamic_cast<const Mesh*>(shape) : nullptr)
                transposed(t, shapePlacement(*mesh, placement));
            work.addGrassInstance(h, -1, t);
            work.place(h, shape, t, material, elements, hasMaterial, -1);
        } else if (leaf.isTypeOf(lightKinds()) || leaf.isTypeOf("blobSystem") || leaf.isTypeOf("clipPlane")) {
            work.place(h, shape, t, material, ElementMaterialMap(), true, -1);
        } else {
            hv::logError("Unknown procedural type: %s", leaf.type().buf());
            ok = false;
        }
        return true;
    }
    const auto* impl = static_cast<const hv::didod_sdk::impl::Path*>(path.impl());
    const std::vector<hv::math::Mat4d> steps = hv::didod_sdk::impl::Path::transformSteps(*impl);
    hv::LogProgress progress(hv::String("Update ") + instancer.type(), steps.size(), 0, true);
    for (size_t i = 0; i < steps.size(); ++i) {
        progress.step();
        transposed(t, steps[i]);
        const uint64_t x = combineInstanceId(h, i);
        work.addGrassInstance(x, static_cast<int64_t>(i), t);
        work.place(x, shape, t, material, elements, hasMaterial, static_cast<int64_t>(i));
        staleIds.remove(x);
    }
    progress.end();
    return true;
}

} // namespace hv::didod
