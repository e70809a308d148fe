// Capture of structural scene edits during an interactive render (nodes added and removed,
// inputs added, removed and connected), the watched-node upkeep that goes with node edits, and
// the path index that tells the apply step which nodes scatter nodes depend on.
#include "didod/core/control/Didod.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/scene/Scene.h"

namespace hv::didod_sdk::impl {

namespace sdk = hv::didod_sdk;

namespace {

using Flags = hv::didod::UpdateFlags;
constexpr bool Flags::*kFlags[16] = {&Flags::camera, &Flags::cameraXform, &Flags::materials,
    &Flags::environment, &Flags::groundPlane, &Flags::geometry, &Flags::instances, &Flags::instanceXforms,
    &Flags::liveLights, &Flags::settings, &Flags::passes, &Flags::references, &Flags::xforms,
    &Flags::visibility, &Flags::generators, &Flags::modifiers};

void appendOnce(sdk::NodeVector& list, const sdk::NodeVector& nodes)
{
    for (unsigned long i = 0; i < nodes.size(); ++i)
        if (!list.contains(nodes[i])) list.push_back(nodes[i]);
}

} // namespace

bool& updateFlag(hv::didod::UpdateFlags& flags, int i) { return flags.*kFlags[i]; }
bool updateFlag(const hv::didod::UpdateFlags& flags, int i) { return flags.*kFlags[i]; }

hv::didod_sdk::Scene Engine::coreScene()
{
    std::lock_guard<std::mutex> lock(updateMutex);
    return renderScene()->sdkScene;
}

bool Engine::renderGate() const
{
    return didod->solverCount() != 0 && running.load() && interactiveModeEnabled();
}

void Engine::appendChange(int32_t kind, const sdk::Node& node, const sdk::Input& input)
{
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        changes.push_back(ChangeRecord {kind, node, input});
    }
    wakeTimers();
}

void Engine::onNodeAdded(const sdk::Node& node)
{
    if (closing.load()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(fileMutex);
        if (node.isTypeOf("inputPath") && !watchedNodes.contains(node)) watchedNodes.push_back(node);
        refreshWatchedFiles();
    }
    if (node.isTypeOf("environment") && renderGate()) appendChange(NodeAdded, node, sdk::Input());
}

void Engine::onNodeRemoved(const sdk::Node& node)
{
    if (closing.load()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(fileMutex);
        watchedNodes.erase(node);
        refreshWatchedFiles();
    }
    if (node.isTypeOf("environment") && renderGate()) appendChange(NodeRemoved, node, sdk::Input());
}

void Engine::onInputAdded(const sdk::Input& input)
{
    if (!closing.load() && renderGate()) appendChange(InputAdded, input.node(), input);
}

void Engine::onInputRemoved(const sdk::Input& input)
{
    if (!closing.load() && renderGate()) appendChange(InputRemoved, input.node(), input);
}

void Engine::onInputConnected(const sdk::Input& input)
{
    if (!closing.load() && renderGate()) appendChange(InputConnected, input.node(), input);
}

void Engine::rebuildPathIndex()
{
    const hv::didod_sdk::Scene user = currentScene();
    pathIndex.paths = user.paths(hv::String(), false);
    // New lists: the copies the apply step took keep their contents.
    sdk::NodeVector scatter, surface;
    const hv::didod_sdk::PathVector& paths = pathIndex.paths;
    for (unsigned long p = 0; p < paths.size(); ++p) {
        const sdk::NodeVector nodes = paths[p].nodes();
        sdk::Node n;
        for (unsigned long i = 0; i < nodes.size() && n.isNullHandle(); ++i)
            if (nodes[i].isTypeOf("scatter")) n = nodes[i];
        if (n.isNullHandle()) continue;
        appendOnce(scatter, n.dependencies(false, false));
        const hv::didod_sdk::InputVector children = n.input(hv::String("children")).inputs();
        for (unsigned long c = 0; c < children.size(); ++c) {
            const sdk::Node child = children[c].asNode(false, nullptr);
            if (!child.isNullHandle()) appendOnce(scatter, child.dependencies(false, false));
        }
        const hv::didod_sdk::InputVector surfaces = n.input(hv::String("surfaces")).inputs();
        for (unsigned long s = 0; s < surfaces.size(); ++s) {
            const sdk::Node m = surfaces[s].asNode(false, nullptr);
            if (m.isNullHandle()) continue;
            for (unsigned long q = 0; q < paths.size(); ++q)
                if (paths[q].contains(m)) appendOnce(surface, paths[q].nodes());
        }
    }
    pathIndex.scatterDependencies = scatter;
    pathIndex.surfaceDependencies = surface;
}

} // namespace hv::didod_sdk::impl
