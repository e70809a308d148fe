// The clear-dielectric presets: glass and water, each one dielectric N + "_base".
#include "didod_nodes/presets/SmartPreset.h"

using namespace hv::didod_nodes;

namespace {

struct GlassNodeInfo {
    auto slots() { return std::tie(color, roughness, ior, outNode); }
    NodeInputSlot<hv::math::Rgbad> color {"color"};
    NodeInputSlot<double> roughness {"roughness"};
    NodeInputSlot<double> ior {"ior"};
    NodeValueOutputSlot<hv::String> outNode {"outNode"};
};

struct WaterNodeInfo {
    auto slots() { return std::tie(color, outNode); }
    NodeInputSlot<hv::math::Rgbad> color {"color"};
    NodeValueOutputSlot<hv::String> outNode {"outNode"};
};

// The root N + "_base" with the preset's shared inputs, the depth and the mirrored colour.
Node clearDielectric(PresetScope& scope, double depth, std::initializer_list<const char*> except)
{
    const Node root = hiddenNode(scope.scene, scope.name, "_base", "dielectric");
    copyNodeInputs(scope.node, root, except);
    put(root, "depth", depth);
    copyNodeInput(hiddenInput(root, "transmittance", AttrType::Rgba), scope.node[hv::String("color")]);
    return root;
}

PresetBuild buildGlass(PresetScope& scope)
{
    // The index goes over as its stored value with its connection, not evaluated.
    const Node root = clearDielectric(scope, 10.0, {"ior"});
    copyNodeInput(hiddenInput(root, "roughness", AttrType::Real), scope.node[hv::String("roughness")]);
    mirrorStored<double>(hiddenInput(root, "ior", AttrType::Real), scope.node[hv::String("ior")]);
    return {root, {root}};
}

// The index reaches the root only through copyNodeInputs (evaluated, with its connection).
PresetBuild buildWater(PresetScope& scope)
{
    const Node root = clearDielectric(scope, 1000.0, {});
    return {root, {root}};
}

} // namespace

DIDOD_PRESET_FORMS(glass, GlassNodeInfo)
DIDOD_PRESET_FORMS(water, WaterNodeInfo)

DIDOD_NODE_EXPORT bool glassPrep(INode* node, void* data)
{
    return runPresetPrep<GlassNodeInfo>(node, data, buildGlass);
}
DIDOD_NODE_EXPORT bool waterPrep(INode* node, void* data)
{
    return runPresetPrep<WaterNodeInfo>(node, data, buildWater);
}
