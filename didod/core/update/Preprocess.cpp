#include "didod/core/update/Preprocess.h"

#include <atomic>

#include "didod/core/pool/ThreadPool.h"
#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"

namespace hv::didod_sdk {

NodeVector collectChangedLeaves(const PathVector& paths)
{
    NodeVector leaves;
    for (unsigned long i = 0; i < paths.size(); ++i) {
        const Node leaf = paths[i].leaf();
        if (!leaf.isNullHandle() && leaf.dirty(true) && !leaves.contains(leaf)) leaves.push_back(leaf);
    }
    return leaves;
}

bool runMeshPass(const NodeVector& nodes, const std::function<bool(const Node&)>& work, MeshPassStats* stats)
{
    const uint32_t count = static_cast<uint32_t>(nodes.size());
    std::atomic<uint32_t> next {0};
    std::atomic<uint32_t> claims {0};
    std::atomic<uint32_t> processed {0};
    std::atomic<int32_t> success {1};
    hv::LogProgress progress(hv::String("Preprocess meshes"), count, 0, true);
    {
        hv::didod::ThreadPool<hv::didod::Thread> pool;
        pool.start(count == 1 ? 1 : 0, true);
        if (stats) stats->workers = pool.threadCount;
        pool.runAll([&](hv::didod::Thread&) {
            for (;;) {
                if (success.load() == 0) return;
                const uint32_t i = next.fetch_add(1);
                claims.fetch_add(1, std::memory_order_relaxed);
                if (i >= count) return;
                progress.step(static_cast<long>(i));
                const Node node = nodes[i];
                if (!node.isTypeOf("mesh")) continue;
                processed.fetch_add(1, std::memory_order_relaxed);
                if (!work(node)) {
                    success.store(0);
                    return;
                }
            }
        });
    }
    progress.end();
    if (stats) {
        stats->claims = claims.load();
        stats->processed = processed.load();
    }
    return success.load() == 1;
}

bool preprocessMeshes(NodeVector nodes, hv::didod::UpdateFlags&)
{
    return runMeshPass(
        nodes, [](const Node& mesh) { return generateMeshTangents(mesh, false); }, nullptr);
}

bool prepareNodes(const NodeVector& nodes)
{
    const hv::StringVector skipped {hv::String("reference"), hv::String("smart")};
    for (unsigned long i = 0; i < nodes.size(); ++i) {
        Node node = nodes[i];
        if (node.isNullHandle() || !node.hasNodePrep() || node.isTypeOf(skipped)) continue;
        if (!node.nodePrep()) {
            hv::logError("nodePrep() failed for %s node '%s'.", node.type().buf(), node.name().buf());
            return false;
        }
    }
    return true;
}

bool preprocessScene(Scene scene, hv::didod::UpdateFlags& flags, const PathVector& paths)
{
    NodeVector prepList = scene.stateDependencies(hv::StringVector(), true);
    if (prepList.empty() && paths.empty()) return true;
    NodeVector smartOutputs;
    executeSmartNodes(scene, flags.materials, smartOutputs);
    const NodeVector leaves = collectChangedLeaves(paths);
    if (!preprocessMeshes(leaves, flags)) return false;
    hv::logProgressBegin(hv::String("Execute modifiers"));
    const bool modified = executeGeoModifiers(leaves, flags);
    hv::logProgressEnd();
    if (!modified) return false;
    for (unsigned long i = 0; i < smartOutputs.size(); ++i) prepList.push_back(smartOutputs[i]);
    connectContextInputs(scene, prepList);
    return prepareNodes(prepList);
}

} // namespace hv::didod_sdk
