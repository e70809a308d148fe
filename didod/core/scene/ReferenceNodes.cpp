// The private scene of a reference node: a copy of the definitions-only scene with a bare copy
// of the reference node as its world, filled by the node's Prep, and tied to the rendered scene.
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeScene.h"
#include "hv_core/log/LogProgress.h"

namespace hv::didod {

void untieReferencedScene(const hv::didod_sdk::Scene& scene)
{
    auto* own = dynamic_cast<hv::didod_sdk::impl::NodeScene*>(scene.impl());
    if (!own) return;
    const hv::didod_sdk::NodeVector all = scene.nodes(hv::String(), false);
    for (const hv::didod_sdk::Node& node : all)
        if (auto* impl = dynamic_cast<hv::didod_sdk::impl::Node*>(node.impl())) {
            impl->setScene(own);
            impl->setOuterScene(nullptr);
        }
}

void Scene::prepareReferenceNodes(
    const hv::didod_sdk::Node& reference, bool& hadEntry, bool& needsPaths, UpdateFlags& flags)
{
    if (definitionsScene.defCount() == 0) definitionsScene.loadDefs(hv::String());
    const hv::didod_sdk::Scene rendered = sdkScene;
    hv::didod_sdk::Scene referenced = definitionsScene.clone();
    // The reference kind's Prep replaces the nodes of the scene it runs in: only such a private
    // scene may be filled.
    referenced.setReferenceScene(true);
    hv::didod_sdk::Node copy = referenced.cloneNode(reference, true, false);
    copy[hv::String("children")].clearInputs();
    const hv::didod_sdk::NodeVector dependencies = copy.dependencies(true, false);
    for (hv::didod_sdk::Node dependency : dependencies) referenced.removeNode(dependency);
    const hv::didod_sdk::InputVector inputs = copy.inputs();
    for (hv::didod_sdk::Input input : inputs) {
        input.disconnect();
        if (input.isNode()) input.set(hv::didod_sdk::Node());
    }
    referenced.world(true).parentTo(copy);
    referenced.state(true)[hv::String("world")] = copy;

    hadEntry = referenceScenes.contains(reference);
    referenceScenes.insert(reference, referenced);
    needsPaths = true;
    flags.materials = true;
    flags.geometry = true;
    flags.instances = true;

    copy.setPath(reference.asPath());
    copy.nodePrep();

    auto* owner = dynamic_cast<hv::didod_sdk::impl::NodeScene*>(rendered.impl());
    const hv::didod_sdk::NodeVector all = referenced.nodes(hv::String(), false);
    hv::LogProgress progress(hv::String("Prepare reference nodes"), all.size(), 0, true);
    for (hv::didod_sdk::Node node : all) {
        progress.step(-1);
        // Asked for its scene, a node answers the rendered scene; asked for its own, this one.
        if (auto* impl = dynamic_cast<hv::didod_sdk::impl::Node*>(node.impl())) {
            impl->setScene(owner);
            impl->setOuterScene(referenced.impl());
        }
        if (!node.isTypeOf("geometry")) node.setDirty(false);
    }
    progress.end();
}

} // namespace hv::didod
