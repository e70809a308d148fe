// The coated-opaque presets: plastic and ceramic, a rough conductor N + "_base" carrying the colour
// under a layer N + "_layer" whose index grows with the specularity.
#include <algorithm>
#include <cmath>

#include "didod_nodes/presets/SmartPreset.h"

using namespace hv::didod_nodes;

namespace {

struct PlasticNodeInfo {
    auto slots() { return std::tie(color, roughness, specularity, outNode); }
    NodeInputSlot<hv::math::Rgbad> color {"color"};
    NodeInputSlot<double> roughness {"roughness"};
    NodeInputSlot<double> specularity {"specularity"};
    NodeValueOutputSlot<hv::String> outNode {"outNode"};
};

struct CeramicNodeInfo {
    auto slots() { return std::tie(color, specularity, roughness, outNode); }
    NodeInputSlot<hv::math::Rgbad> color {"color"};
    NodeInputSlot<double> specularity {"specularity"};
    NodeInputSlot<double> roughness {"roughness"};
    NodeValueOutputSlot<hv::String> outNode {"outNode"};
};

struct CoatedConstants {
    double conductorRoughness; // percent
    double iorAtZero;          // the layer's index at specularity 0
    double iorPerSpecularity;
};

constexpr CoatedConstants kPlastic {100.0, 1.05, 0.35};
constexpr CoatedConstants kCeramic {92.5, 1.35, 0.2};

// x clamped to the range, NaN counting as 0.
double clampedOrZero(double x, double lo, double hi) { return std::isnan(x) ? 0.0 : std::clamp(x, lo, hi); }

template <const CoatedConstants& k>
PresetBuild buildCoated(PresetScope& scope)
{
    const Node& node = scope.node;
    const Input roughness = node[hv::String("roughness")];
    Node base = hiddenNode(scope.scene, scope.name, "_base", "conductor");
    Node layer = hiddenNode(scope.scene, scope.name, "_layer", "layer");

    // The conductor keeps the roughness connection beside its own fixed value.
    copyNodeInputs(node, base, {"roughness"});
    put(base, "layer", layer);
    copyNodeInput(hiddenInput(base, "reflectance", AttrType::Rgba), node[hv::String("color")]);
    if (base.hasInput(hv::String("roughness"), AttrType::Real))
        assignConnected(base[hv::String("roughness")], k.conductorRoughness, roughness);
    else
        put(base, "roughness", k.conductorRoughness);

    const double s = clampedOrZero(node[hv::String("specularity")].asReal(true, nullptr), 0.0, 1.0);
    put(layer, "ior", k.iorAtZero + k.iorPerSpecularity * s);
    put(layer, "roughness", clampedOrZero(roughness.asReal(true, nullptr), 0.0, 100.0) * 0.5);

    return {base, {base, layer}};
}

} // namespace

DIDOD_PRESET_FORMS(plastic, PlasticNodeInfo)
DIDOD_PRESET_FORMS(ceramic, CeramicNodeInfo)

DIDOD_NODE_EXPORT bool plasticPrep(INode* node, void* data)
{
    return runPresetPrep<PlasticNodeInfo>(node, data, buildCoated<kPlastic>);
}
DIDOD_NODE_EXPORT bool ceramicPrep(INode* node, void* data)
{
    return runPresetPrep<CeramicNodeInfo>(node, data, buildCoated<kCeramic>);
}
