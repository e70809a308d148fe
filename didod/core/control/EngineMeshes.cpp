// The facade's mesh checks and mesh optimisation, and the plain exported entry points.
#include "didod/core/control/Engine.h"

#include "didod/core/geometry/MeshOptimizer.h"
#include "didod_sdk/graph/MeshCheck.h"
#include "hv_core/os/Failures.h"

namespace hv::didod_sdk {

// Each static operation answers its failure value when memory or a thread cannot be had (logged).
bool Engine::optimizeMesh(Node node)
{
    return hv::os::answerOrFallback(
        [&] {
            NodeVector nodes;
            nodes.push_back(node);
            return impl::optimizeMeshes(nodes);
        },
        [] { return false; });
}

bool Engine::optimizeMeshes(NodeVector nodes)
{
    return hv::os::answerOrFallback([&] { return impl::optimizeMeshes(nodes); }, [] { return false; });
}

} // namespace hv::didod_sdk

extern "C" bool EngineOptimizeMesh(hv::didod_sdk::interfaces::INode* node)
{
    return hv::didod_sdk::Engine::optimizeMesh(hv::didod_sdk::Node(node));
}

extern "C" bool EngineOptimizeMeshes(hv::didod_sdk::interfaces::INode** nodes, int count)
{
    hv::didod_sdk::NodeVector vector;
    for (int i = 0; i < count && nodes; ++i) vector.push_back(hv::didod_sdk::Node(nodes[i]));
    return hv::didod_sdk::Engine::optimizeMeshes(vector);
}

namespace hv::didod_sdk {

hv::String Engine::checkMesh(Node node)
{
    return hv::os::answerOrFallback(
        [&] { return impl::checkMeshMessage(node.impl()); }, [] { return hv::String(); });
}

hv::StringVector Engine::checkMeshes(NodeVector nodes)
{
    return hv::os::answerOrFallback(
        [&] {
            std::vector<interfaces::INode*> raw;
            raw.reserve(nodes.size());
            for (unsigned long i = 0; i < nodes.size(); ++i) raw.push_back(nodes[i].impl());
            return impl::checkMeshesMessages(raw);
        },
        [] { return hv::StringVector(); });
}

} // namespace hv::didod_sdk
