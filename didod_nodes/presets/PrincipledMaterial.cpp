// The principled preset: an ordered blend of a conductor, a subsurface, a dielectric and an
// Oren-Nayar base under one shared specular layer. Preset inputs reach the hidden nodes as their
// stored values with their connections; a connected source is never evaluated here.
#include "didod_nodes/presets/LayeredBlend.h"

using namespace hv::didod_nodes;

DIDOD_PRESET_FORMS(principled, SmartNodeInfo)

namespace {

void mirror(const Node& node, const char* name, const Input& object, const char* member_)
{
    mirrorOnto(node, name, memberOf(object, member_), Mirror::Stored);
}

PresetBuild buildPrincipled(PresetScope& scope)
{
    const Node& node = scope.node;
    Scene& scene = scope.scene;
    const hv::String& name = scope.name;

    const Node layer = hiddenNode(scene, name, "_layer", "layer");
    const Node blend = hiddenNode(scene, name, "_blend", "blendMaterial");
    BlendMembers members;
    members.subsurface = hiddenNode(scene, name, "_blendS", "subsurface");
    members.dielectric = hiddenNode(scene, name, "_blendD", "dielectric");
    members.conductor = hiddenNode(scene, name, "_blendC", "conductor");
    members.orenNayar = hiddenNode(scene, name, "_blendO", "orenNayar");

    const Input base = node[hv::String("base")];
    const Input specular = node[hv::String("specular")];
    const Input transmission = node[hv::String("transmission")];
    const Input subsurface = node[hv::String("subsurface")];

    put(blend, "mixing", "ordered");
    growArray(blend, "materials", 4);

    for (const char* in : {"color", "radius", "scale", "anisotropy"})
        mirror(members.subsurface, in, subsurface, in);
    mirror(members.dielectric, "roughness", transmission, "roughness");
    mirror(members.dielectric, "ior", transmission, "ior");
    mirror(members.dielectric, "transmittance", transmission, "color");
    mirror(members.dielectric, "depth", transmission, "depth");

    wireBaseColor(scene, name, base, members, Mirror::Stored);
    mirror(members.conductor, "roughness", base, "metallicRoughness");
    clearNode(hiddenInput(members.conductor, "thinFilm", AttrType::Node));

    // The specular coat: one layer over every member, or none.
    const Input specularWeight = memberOf(specular, "weight");
    const bool coated = connectedOrAbove(specularWeight, 0.0);
    for (const Node& m : {members.orenNayar, members.subsurface, members.dielectric, members.conductor})
        assign(hiddenInput(m, "layer", AttrType::Node), coated ? layer : Node());
    if (coated) {
        const Input surface = hiddenInput(layer, "surfaceOpacity", AttrType::Real);
        assign(surface, specularWeight.asReal(false, nullptr) * 100.0);
        connectTo(surface, specularWeight.output());
        mirror(layer, "roughness", specular, "roughness");
        mirror(layer, "ior", specular, "ior");
        clearNode(hiddenInput(layer, "thinFilm", AttrType::Node));
        put(layer, "mediumOpacity", "ignore");
        clearNode(hiddenInput(layer, "scattering", AttrType::Node));
        put(layer, "multiScattering", false);
    }

    Node chosen[4];
    chooseMembers(blend, {0, 1, 2, 3}, members, memberOf(base, "metallic"), memberOf(subsurface, "weight"),
        memberOf(transmission, "weight"), chosen);
    setBlendMaterials(blend, chosen, 4);

    // The dependencies are taken before the blend gets the preset's normal and bevel.
    PresetBuild built {blend, nodeList(blend.dependencies(true, false))};
    copyNodeInputs(node, blend);
    built.prepOrder.push_back(blend);
    return built;
}

} // namespace

DIDOD_NODE_EXPORT bool principledPrep(INode* node, void* data)
{
    return runPresetPrep<SmartNodeInfo>(node, data, buildPrincipled);
}
