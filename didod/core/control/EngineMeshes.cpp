// The facade's mesh checks and mesh optimisation, and the plain exported entry points.
#include "didod/core/control/Engine.h"

#include "didod/core/geometry/MeshOptimizer.h"
#include "didod_sdk/graph/MeshCheck.h"

namespace hv::didod_sdk {

bool Engine::optimizeMesh(Node node)
{
    NodeVector nodes;
    nodes.push_back(node);
    return impl::optimizeMeshes(nodes);
}

bool Engine::optimizeMeshes(NodeVector nodes) { return impl::optimizeMeshes(nodes); }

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

hv::String Engine::checkMesh(Node node) { return impl::checkMeshMessage(node.impl()); }

hv::StringVector Engine::checkMeshes(NodeVector nodes)
{
    std::vector<interfaces::INode*> raw;
    raw.reserve(nodes.size());
    for (unsigned long i = 0; i < nodes.size(); ++i) raw.push_back(nodes[i].impl());
    return impl::checkMeshesMessages(raw);
}

} // namespace hv::didod_sdk
