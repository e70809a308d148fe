// The quick material kind: Init, Changed (the priority follows the type), Prep (the dispatch by
// type and the finishing steps every type shares), Eval and Free.
#include "didod_nodes/presets/QuickMaterial.h"

#include <algorithm>
#include <cmath>

#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/fs/Path.h"

using namespace hv::didod_nodes;

namespace hv::didod_nodes {

Node QuickScope::root(const char* suffix, const char* kind)
{
    Node made = hidden(suffix, kind);
    copyNodeInputs(node, made);
    return made;
}
} // namespace hv::didod_nodes

namespace {

struct QuickMaterialNodeInfo {
    auto slots() { return std::tie(type, color, roughness, specularity, outNode, outColor); }
    NodeInputSlot<hv::String> type {"type"};
    NodeInputSlot<hv::math::Rgbad> color {"color"};
    NodeInputSlot<double> roughness {"roughness"};
    NodeInputSlot<double> specularity {"specularity"};
    NodeValueOutputSlot<hv::String> outNode {"outNode"}; // its value: the root built by the last Prep
    hv::didod_sdk::NodeOutputSlot outColor {"outColor"};
};

double clamped(double x, double hi) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, hi); }

Node dispatch(QuickScope& q, const hv::String& type)
{
    if (type == "plastic") return buildQuickCoated(q, false);
    if (type == "ceramic") return buildQuickCoated(q, true);
    if (type == "metal") return buildQuickMetal(q);
    if (type == "glass") return buildQuickGlass(q);
    if (type == "gem") return buildQuickGem(q);
    if (type == "archGlass") return buildQuickArchGlass(q);
    if (type == "liquid") return buildQuickLiquid(q);
    if (type == "emitter") return buildQuickEmitter(q);
    if (type == "leaf") return buildQuickLeaf(q);
    return buildQuickDiffuse(q);
}

// The colour's source node, when it is a path node whose file exists.
bool isFileTexture(const Node& node) { return node.isPath() && hv::Path(node.asPath(), true).isFile(); }

} // namespace

DIDOD_NODE_INIT_FREE(quickMaterial, QuickMaterialNodeInfo)

DIDOD_NODE_EXPORT bool quickMaterialPrep(INode* node, void* data)
{
    QuickMaterialNodeInfo* info = hv::didod_sdk::prepNodeInfo<QuickMaterialNodeInfo>(node, data);
    if (!info) return false;
    const Node quick(node);
    QuickScope q {quick, quick.scene(true), hv::String()};
    const Input opacity = q.in("opacity"), normal = q.in("normal"), color = q.in("color");
    const hv::String type = q.in("type").asString(true, nullptr);
    q.r = clamped(q.in("roughness").asReal(true, nullptr), 100.0);
    q.s = clamped(q.in("specularity").asReal(true, nullptr), 1.0);
    q.t = clamped(q.in("translucence").asReal(true, nullptr), 1.0);

    // A file texture on the colour lends its alpha and normal unless those inputs are in use.
    const Node colourNode = color.output().node();
    const bool fileTexture = isFileTexture(colourNode);
    const bool useAlpha = !opacity.connected() && std::fabs(opacity.asReal(false, nullptr) - 100.0) <= 1e-12
        && colourNode.hasOutput(hv::String("outAlpha"), AttrType::Null) && fileTexture;
    const bool useNormal
        = !normal.connected() && colourNode.hasOutput(hv::String("outNormal"), AttrType::Null) && fileTexture;

    q.b = quick.id() + "_" + type;
    const Node root = dispatch(q, type);

    info->outNode.value = root.id();
    propagateToRoot(root, "opacity", useAlpha ? colourNode.output(hv::String("outAlpha")) : opacity.output());
    propagateToRoot(root, "normal", useNormal ? colourNode.output(hv::String("outNormal")) : normal.output());
    if (!root.isNullHandle())
        assign(hiddenInput(root, "bevel", AttrType::Node), hv::didod_sdk::acceptedNode(q.in("bevel")));
    for (Node dep : root.dependencies(true, false)) dep.nodePrep();
    return true;
}

DIDOD_NODE_EXPORT bool quickMaterialEval(EvalCtx* ctx, void* result)
{
    const QuickMaterialNodeInfo* info = hv::didod_sdk::evalNodeInfo<QuickMaterialNodeInfo>(ctx);
    if (!info || !result) return false;
    if (answerOutNode(ctx, result, &info->outNode)) return true;
    if (info->outColor.requested(*ctx)) {
        const hv::math::Rgbad c = info->color.eval(ctx);
        const double v[4] = {c.r, c.g, c.b, c.a};
        writeReals(result, v, 4);
        return true;
    }
    return false;
}

// An edit of `type` sets the priority of the type: liquids over glasses over everything else.
DIDOD_NODE_EXPORT bool quickMaterialChanged(IInput* changed)
{
    if (!changed) return false;
    const Input input(changed);
    if (input.name() != "type") return false;
    Node node = input.node();
    if (!node.hasInput(hv::String("type"), AttrType::String)
        || !node.hasInput(hv::String("priority"), AttrType::Int))
        return false;
    const hv::String type = node[hv::String("type")].asString(false, nullptr);
    long priority = 0;
    if (type == "liquid")
        priority = 2;
    else if (type == "glass" || type == "gem" || type == "archGlass")
        priority = 1;
    node[hv::String("priority")].setInt(priority);
    return false;
}
