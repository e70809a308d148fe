// The metal preset: one conductor N + "_custom" whose reflectance is the custom colour, or the
// colour of a hidden complexIor node N + "_ior" set to the chosen metal.
#include <algorithm>
#include <cmath>

#include "didod_nodes/presets/SmartPreset.h"

using namespace hv::didod_nodes;

namespace {

struct MetalNodeInfo {
    auto slots() { return std::tie(type, color, roughness, outNode); }
    NodeInputSlot<hv::String> type {"type"};
    NodeInputSlot<hv::math::Rgbad> color {"color"};
    NodeInputSlot<double> roughness {"roughness"};
    NodeValueOutputSlot<hv::String> outNode {"outNode"};
};

// Half the roughness evaluated through its connection, clamped to [0, 100] first; NaN gives 0.
double conductorRoughness(const Input& roughness)
{
    const double r = roughness.asReal(true, nullptr);
    return std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 100.0) * 0.5;
}

PresetBuild buildMetal(PresetScope& scope)
{
    const Node root = hiddenNode(scope.scene, scope.name, "_custom", "conductor");
    const Input roughness = scope.node[hv::String("roughness")];
    copyNodeInputs(scope.node, root, {"roughness"});
    assignConnected(hiddenInput(root, "roughness", AttrType::Real), conductorRoughness(roughness), roughness);

    Input reflectance = hiddenInput(root, "reflectance", AttrType::Rgba);
    // The type's own value decides; a connection on it is not followed.
    const hv::String type = scope.node[hv::String("type")].asString(false, nullptr);
    if (type == "custom") {
        copyNodeInput(reflectance, scope.node[hv::String("color")]);
        return {root, {root}};
    }
    const Node ior = hiddenNode(scope.scene, scope.name, "_ior", "complexIor");
    put(ior, "type", type);
    const Output color = hiddenOutput(ior, "outColor");
    assign(reflectance, color.asRgba(nullptr));
    connectTo(reflectance, color);
    return {root, {ior, root}};
}

} // namespace

DIDOD_PRESET_FORMS(metal, MetalNodeInfo)

DIDOD_NODE_EXPORT bool metalPrep(INode* node, void* data)
{
    return runPresetPrep<MetalNodeInfo>(node, data, buildMetal);
}
