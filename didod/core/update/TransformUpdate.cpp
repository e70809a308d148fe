// The transform-only road of the scene update: every existing instance re-reads its transform from
// its SDK path in place; an instance that cannot be so updated sends the update down the full road.
#include <vector>

#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/update/SceneUpdate.h"
#include "didod_sdk/graph/Path.h"

namespace hv::didod {

namespace {

// Instancer copies by path (keyed by the path object's address), paths in first-seen order per
// bucket.
class PathInstanceTable {
public:
    struct Entry {
        uint64_t key;
        hv::didod_sdk::Path path;
        std::vector<Instance*> instances;
    };
    std::vector<Entry>& bucketOf(uint64_t key) { return buckets[key & 255]; }
    void add(Instance* instance)
    {
        const uint64_t key = reinterpret_cast<uintptr_t>(instance->path.impl());
        std::vector<Entry>& b = bucketOf(key);
        for (Entry& e : b)
            if (e.key == key) {
                e.instances.push_back(instance);
                return;
            }
        b.push_back(Entry {key, instance->path, {instance}});
    }
    std::vector<Entry> buckets[256];
};

} // namespace

bool Scene::updateTransformsOnly(UpdateFlags& flags)
{
    PathInstanceTable copies;
    bool fallback = false;
    double t[4][4];
    for (uint64_t i = kReservedInstances; i < instances.size && !fallback; ++i) {
        Instance* instance = instances[i];
        if (!instance || !instance->intersector) continue;
        if (instance->step != UINT64_MAX) {
            copies.add(instance);
            continue;
        }
        const hv::didod_sdk::Path& path = instance->path;
        if (!instance->intersector->node.isTypeOf("mesh")) {
            fallback = !instance->updateTransform(0.0);
            continue;
        }
        const unsigned long count = path.count();
        if (count > 1) (count == 2 ? path.leaf() : path.parent(count - 3)).setDirty(true);
        const hv::math::Mat4d m = path.transform(0.0, ~0ul);
        const auto* mesh = dynamic_cast<const Mesh*>(instance->intersector);
        transposed(t, mesh ? shapePlacement(*mesh, m) : m);
        instance->setTransform(t, true);
    }
    for (const std::vector<PathInstanceTable::Entry>& bucket : copies.buckets)
        for (const PathInstanceTable::Entry& e : bucket) {
            const auto* impl = static_cast<const hv::didod_sdk::impl::Path*>(e.path.impl());
            if (!impl) continue;
            const std::vector<hv::math::Mat4d> steps = hv::didod_sdk::impl::Path::transformSteps(*impl);
            for (Instance* instance : e.instances)
                if (instance->step < steps.size()) {
                    transposed(t, steps[instance->step]);
                    instance->setTransform(t, true);
                }
        }
    if (!fallback) return true;
    flags.instances = flags.instanceXforms = true;
    return false;
}

} // namespace hv::didod
