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

// The transform steps of instancer paths (keyed by the path object's address), each computed once.
class PathStepsCache {
public:
    // Null when the path has no object.
    const std::vector<hv::math::Mat4d>* steps(const hv::didod_sdk::Path& path)
    {
        const auto* impl = static_cast<const hv::didod_sdk::impl::Path*>(path.impl());
        if (!impl) return nullptr;
        const uint64_t key = reinterpret_cast<uintptr_t>(impl);
        std::vector<Entry>& bucket = buckets[(key >> 4) & 255];
        for (const Entry& e : bucket)
            if (e.key == key) return &e.steps;
        bucket.push_back(Entry {key, path, hv::didod_sdk::impl::Path::transformSteps(*impl)});
        return &bucket.back().steps;
    }

private:
    struct Entry {
        uint64_t key;
        hv::didod_sdk::Path path; // keeps the object (and so the key) alive
        std::vector<hv::math::Mat4d> steps;
    };
    std::vector<Entry> buckets[256];
};

} // namespace

bool Scene::updateTransformsOnly(UpdateFlags& flags)
{
    // One pass: each instance is touched once (the next ones are fetched ahead).
    PathStepsCache copies;
    double t[4][4];
    constexpr uint64_t kAhead = 8;
    for (uint64_t i = kReservedInstances; i < instances.size; ++i) {
        if (i + kAhead < instances.size) __builtin_prefetch(instances[i + kAhead]);
        Instance* instance = instances[i];
        if (!instance || !instance->intersector) continue;
        if (instance->step != UINT64_MAX) {
            const std::vector<hv::math::Mat4d>* steps = copies.steps(instance->path);
            if (steps && instance->step < steps->size()) {
                transposed(t, (*steps)[instance->step]);
                instance->setTransform(t, true);
            }
            continue;
        }
        const hv::didod_sdk::Path& path = instance->path;
        if (!instance->intersector->node.isTypeOf("mesh")) {
            if (!instance->updateTransform(0.0)) {
                flags.instances = flags.instanceXforms = true;
                return false;
            }
            continue;
        }
        const unsigned long count = path.count();
        if (count > 1) (count == 2 ? path.leaf() : path.parent(count - 3)).setDirty(true);
        const hv::math::Mat4d m = path.transform(0.0, ~0ul);
        const auto* mesh = dynamic_cast<const Mesh*>(instance->intersector);
        transposed(t, mesh ? shapePlacement(*mesh, m) : m);
        instance->setTransform(t, true);
    }
    return true;
}

} // namespace hv::didod
