// Expansion of smart and reference nodes: each smart node's Prep builds the node it stands for,
// which is handed on, with everything it depends on, to the preparation of the scene.
#include "didod/core/update/Preprocess.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"

namespace hv::didod_sdk {

namespace {

// A "pbr" node without a coordinate source gets a texture transform of its own.
void giveDefaultTexform(const Node& pbr)
{
    Input uv = pbr[hv::String("uvCoord")];
    if (uv.isNullHandle() || uv.connected()) return;
    Scene owner = pbr.scene(true);
    const Node texform
        = owner.createNode(hv::String("texform"), pbr.name() + "__deftexform__", hv::String(""));
    if (texform.isNullHandle()) return;
    uv |= texform.output(hv::String("outUV"));
}

void reportMissingOutput(const Node& smart, const hv::String& outName)
{
    if (smart.isTypeOf("refNode")) {
        const hv::String path = smart.asPath();
        if (!path.isEmpty()) {
            hv::logError("Ref node '%s' failed to produce an output node for path %s.", smart.name().buf(),
                path.buf());
            return;
        }
        const Node referenced = hv::didod_sdk::acceptedNode(smart, "node");
        if (!referenced.isNullHandle())
            hv::logError("Ref node '%s' failed to produce an output node for referenced node %s.",
                smart.name().buf(), referenced.name().buf());
        return;
    }
    if (!outName.isEmpty())
        hv::logError("Smart node '%s' failed to produce an output node named '%s'.", smart.name().buf(),
            outName.buf());
    else
        hv::logError("Smart node '%s' failed to produce an output node.", smart.name().buf());
}

} // namespace

void executeSmartNodes(Scene scene, bool& materialsChanged, NodeVector& outputs)
{
    const NodeVector smart = scene.nodes(hv::String("smart"), true);
    if (smart.empty()) return;
    materialsChanged = true;
    hv::LogProgress progress(hv::String("Execute smart nodes"), smart.size(), 0, true);
    for (unsigned long i = 0; i < smart.size(); ++i) {
        progress.step(-1);
        Node node = smart[i];
        if (node.isTypeOf("pbr")) giveDefaultTexform(node);
        node.nodePrep();
        const Output out = node.output(hv::String("outNode"));
        const hv::String outName = out.isNullHandle() ? hv::String() : out.asString(nullptr);
        const Node generated = outName.isEmpty() ? Node() : node.scene(true).findNode(outName);
        if (generated.isNullHandle()) {
            reportMissingOutput(node, outName);
            continue;
        }
        outputs.push_back(generated);
        const NodeVector dependencies = generated.dependencies(true, false);
        for (unsigned long k = 0; k < dependencies.size(); ++k) outputs.push_back(dependencies[k]);
    }
    progress.end();
}

} // namespace hv::didod_sdk
