// The translucent presets: urethane and polypropylene, a dielectric N + "_base" under a layer
// N + "_layer" whose scattering medium N + "_sss" carries the colour.
#include <algorithm>
#include <cmath>

#include "didod_nodes/presets/SmartPreset.h"

using namespace hv::didod_nodes;

namespace {

struct UrethaneNodeInfo {
    auto slots() { return std::tie(color, roughness, translucence, outNode); }
    NodeInputSlot<hv::math::Rgbad> color {"color"};
    NodeInputSlot<double> roughness {"roughness"};
    NodeInputSlot<double> translucence {"translucence"};
    NodeValueOutputSlot<hv::String> outNode {"outNode"};
};

struct PolypropyleneNodeInfo {
    auto slots() { return std::tie(color, transparency, outNode); }
    NodeInputSlot<hv::math::Rgbad> color {"color"};
    NodeInputSlot<double> transparency {"transparency"};
    NodeValueOutputSlot<hv::String> outNode {"outNode"};
};

constexpr hv::math::Rgbad kWhite {1, 1, 1, 1};

struct Translucent {
    Node root, layer, medium;
};

Translucent translucentNodes(PresetScope& scope)
{
    Translucent t;
    t.root = hiddenNode(scope.scene, scope.name, "_base", "dielectric");
    t.layer = hiddenNode(scope.scene, scope.name, "_layer", "layer");
    t.medium = hiddenNode(scope.scene, scope.name, "_sss", "scattering");
    return t;
}

// The colour brightened by the translucence t: its HSV value raised towards 1 (more for dark,
// unsaturated colours), hue and saturation kept; alpha 1.
hv::math::Rgbad brightened(const hv::math::Rgbad& c, double t)
{
    const double v = std::max({c.r, c.g, c.b});
    const double d = v - std::min({c.r, c.g, c.b});
    const double luma = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
    const double v2 = std::min(v + t * std::sqrt(v) * (1.0 - luma) * (1.0 - v), 1.0);
    if (std::fabs(d) < 1e-12) return {v2, v2, v2, 1.0};
    return hsvDegreesToRgba(rgbToHsvDegrees(c).c[0], d / v, v2);
}

// The input of that name on the root: the one copyNodeInputs would have mirrored when the root
// has it as a real, else one made for the write.
Input rootReal(const Node& root, const char* name) { return hiddenInput(root, name, AttrType::Real); }

PresetBuild buildUrethane(PresetScope& scope)
{
    const Node& node = scope.node;
    const Input roughness = node[hv::String("roughness")];
    Translucent n = translucentNodes(scope);
    const double t = node[hv::String("translucence")].asReal(true, nullptr);
    const hv::math::Rgbad color = brightened(node[hv::String("color")].asRgba(true, nullptr), t);
    const double anisotropy = (0.25 + 0.7 * t) * 1.96 - 0.98;

    copyNodeInputs(node, n.root, {"roughness"});
    assignConnected(
        hiddenInput(n.layer, "roughness", AttrType::Real), roughness.asReal(true, nullptr) * 0.5, roughness);
    put(n.layer, "transmittance", kWhite);
    put(n.layer, "ior", 1.5);
    put(n.layer, "scattering", n.medium);
    put(n.medium, "color", color);
    put(n.medium, "anisotropy", anisotropy);
    // The root keeps the roughness connection beside its own value 0.
    if (n.root.hasInput(hv::String("roughness"), AttrType::Real))
        assignConnected(rootReal(n.root, "roughness"), 0.0, roughness);
    else
        put(n.root, "roughness", 0.0);
    put(n.root, "transmittance", kWhite);
    put(n.root, "ior", 1.5);
    put(n.root, "layer", n.layer);

    return {n.root, {n.root, n.layer, n.medium}};
}

PresetBuild buildPolypropylene(PresetScope& scope)
{
    const Node& node = scope.node;
    const double transparency = node[hv::String("transparency")].asReal(true, nullptr);
    const Input roughness = node[hv::String("roughness")];
    Translucent n = translucentNodes(scope);
    const double halfRoughness = roughness.asReal(true, nullptr) * 0.5;

    copyNodeInputs(node, n.root, {"roughness"});
    assignConnected(hiddenInput(n.layer, "roughness", AttrType::Real), halfRoughness, roughness);
    put(n.layer, "transmittance", kWhite);
    put(n.layer, "ior", 1.49);
    put(n.layer, "scattering", n.medium);
    copyNodeInput(hiddenInput(n.medium, "color", AttrType::Rgba), node[hv::String("color")]);
    // Unclamped: the medium's reader keeps |g| below 1.
    put(n.medium, "anisotropy", transparency * 0.995);
    put(n.medium, "albedo", 1.0);
    assignConnected(rootReal(n.root, "roughness"), halfRoughness, roughness);
    put(n.root, "transmittance", kWhite);
    put(n.root, "ior", 1.49);
    put(n.root, "layer", n.layer);
    put(n.root, "depth", 0.0);

    return {n.root, {n.root, n.layer, n.medium}};
}

} // namespace

DIDOD_PRESET_FORMS(urethane, UrethaneNodeInfo)
DIDOD_PRESET_FORMS(polypropylene, PolypropyleneNodeInfo)

DIDOD_NODE_EXPORT bool urethanePrep(INode* node, void* data)
{
    return runPresetPrep<UrethaneNodeInfo>(node, data, buildUrethane);
}
DIDOD_NODE_EXPORT bool polypropylenePrep(INode* node, void* data)
{
    return runPresetPrep<PolypropyleneNodeInfo>(node, data, buildPolypropylene);
}
