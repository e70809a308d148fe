// The scatter nodes of a geometry update: their surface meshes get render geometry, then each
// node's instance matrices are computed on a one-shot worker pool (whole nodes handed out one at
// a time) and stored as the node's instancer buffer.
#include <atomic>
#include <memory>
#include <vector>

#include "didod/core/pool/ThreadPool.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/update/ScatterDistribution.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/graph/Path.h"
#include "hv_core/log/LogProgress.h"

namespace hv::didod {

using hv::didod_sdk::Node;
using hv::didod_sdk::NodeVector;
using hv::didod_sdk::PathVector;

bool Scene::updateSdkScatterNodes(
    const PathVector& paths, NodeVector& builtMeshes, NodeVector& emptyMeshes, bool& ok)
{
    NodeVector scatters;
    for (unsigned long i = 0; i < paths.size(); ++i) {
        const NodeVector nodes = paths[i].nodes();
        for (unsigned long k = 0; k < nodes.size(); ++k)
            if (nodes[k].isTypeOf("scatter") && !scatters.contains(nodes[k])) scatters.push_back(nodes[k]);
    }
    if (scatters.empty()) return true;

    NodeMap<NodeVector> surfaceTable;
    NodeMap<PathVector> pathsBySurface;
    NodeMap<Mesh*> meshesBySurface;
    uint32_t surfaceMeshes = 0;
    for (unsigned long i = 0; i < scatters.size(); ++i) {
        const Node scatter = scatters[i];
        const hv::didod_sdk::InputVector elements = scatter[hv::String("surfaces")].inputs();
        for (unsigned long e = 0; e < elements.size(); ++e) {
            const Node surface = hv::didod_sdk::acceptedNode(elements[e]);
            NodeVector& list = surfaceTable[scatter];
            if (surface.isTypeOf("mesh") && !list.contains(surface)) {
                list.push_back(surface);
                ++surfaceMeshes;
            }
        }
    }
    if (surfaceMeshes == 0) return true;

    const NodeVector owners = surfaceTable.keys();
    for (unsigned long i = 0; i < owners.size(); ++i) {
        const NodeVector* list = surfaceTable.find(owners[i]);
        for (unsigned long m = 0; list && m < list->size(); ++m) {
            const Node surface = (*list)[m];
            const PathVector reaching = sdkScene.pathsTo(surface, false);
            for (unsigned long p = 0; p < reaching.size(); ++p) {
                const hv::didod_sdk::Path path = reaching[p];
                const Node leaf = path.leaf();
                if (!leaf.isTypeOf("mesh")) continue;
                if (!meshTable.find(leaf)) {
                    if (!findOrCreateIntersector(leaf, builtMeshes, ok)) continue;
                    Material* none = nullptr;
                    if (!updateSdkProcedural(path, emptyMeshes, builtMeshes, none, ok)) continue;
                }
                Intersector* const* built = meshTable.find(leaf);
                auto* mesh = built ? dynamic_cast<Mesh*>(*built) : nullptr;
                if (!mesh) continue;
                pathsBySurface.insert(surface, reaching);
                meshesBySurface.insert(surface, mesh);
            }
        }
    }
    if (surfaceTable.size() == 0 || pathsBySurface.size() == 0 || meshesBySurface.size() == 0) return true;

    // Nodes without an instancer step get one here, before the workers write into it.
    const uint32_t count = static_cast<uint32_t>(scatters.size());
    for (uint32_t i = 0; i < count; ++i) {
        hv::didod_sdk::Input steps = scatters[i][hv::String("steps")];
        if (surfaceTable.contains(scatters[i]) && steps.inputCount() == 0) steps.appendElement();
    }
    // A path object caches its transform steps and refreshes them while its nodes are dirty: each
    // node gets its own copies of the paths, made here, so no two workers share one.
    std::vector<std::unique_ptr<NodeMap<PathVector>>> ownPaths(count);
    for (uint32_t i = 0; i < count; ++i) {
        const NodeVector* surfaces = surfaceTable.find(scatters[i]);
        if (!surfaces) continue;
        ownPaths[i] = std::make_unique<NodeMap<PathVector>>();
        for (unsigned long m = 0; m < surfaces->size(); ++m) {
            const PathVector* shared = pathsBySurface.find((*surfaces)[m]);
            if (!shared) continue;
            PathVector copies;
            for (unsigned long p = 0; p < shared->size(); ++p) {
                const auto copy = hv::Ref<hv::didod_sdk::impl::Path>::adopt(
                    static_cast<const hv::didod_sdk::impl::Path*>((*shared)[p].impl())->copy());
                copies.push_back(hv::didod_sdk::Path(copy.get()));
            }
            ownPaths[i]->insert((*surfaces)[m], copies);
        }
    }
    // Workers compute; the calling thread stores each result once all have finished, so the SDK
    // scene is written from one thread only.
    std::atomic<uint32_t> next {0};
    std::vector<hv::ds::Vector<hv::math::Mat4f>> results(count);
    std::vector<int32_t> processed(count, -1); // -1: not computed, buffer left alone
    hv::LogProgress progress(hv::String("Update scatter nodes"), count, 10, true);
    {
        ThreadPool<Thread> pool;
        pool.start(count == 1 ? 1 : 0, true);
        pool.runAll([&](Thread&) {
            for (;;) {
                const uint32_t i = next.fetch_add(1);
                if (i >= count) return;
                progress.step(static_cast<long>(i));
                const NodeVector* surfaces = surfaceTable.find(scatters[i]);
                if (!surfaces) continue;
                processed[i] = buildScatterInstances(
                    scatters[i], *surfaces, *ownPaths[i], meshesBySurface, results[i]);
            }
        });
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (processed[i] < 0) continue;
        const hv::ds::Vector<hv::math::Mat4f>& matrices = results[i];
        const hv::BufRef buffer = processed[i] >= 1
            ? hv::BufRef {matrices.size ? matrices.data : nullptr, hv::DataType::Mat4f, matrices.size, 64, 0,
                false}
            : hv::BufRef {nullptr, hv::DataType::Null, 0, 0, 0, false};
        scatters[i][hv::String("steps")][0ul][hv::String("instances")].setBuffer(buffer);
    }
    progress.end();
    return true;
}

} // namespace hv::didod
