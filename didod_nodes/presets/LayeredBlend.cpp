#include "didod_nodes/presets/LayeredBlend.h"

#include <algorithm>

namespace hv::didod_nodes {

namespace {

constexpr double kPresent = 0.000001;
constexpr double kMetallicFull = 0.999999;

double stored(const Input& in) { return in.asReal(false, nullptr); }

} // namespace

void mirrorInput(Input destination, const Input& source, Mirror mode)
{
    if (mode == Mirror::Evaluated) {
        copyNodeInput(destination, source);
        return;
    }
    switch (source.type()) {
    case AttrType::Real:
        mirrorStored<double>(destination, source);
        break;
    case AttrType::Rgba:
        mirrorStored<hv::math::Rgbad>(destination, source);
        break;
    default:
        copyNodeInput(destination, source);
        break;
    }
}

void mirrorOnto(const Node& node, const char* name, const Input& source, Mirror mode)
{
    const AttrType type = source.isNullHandle() ? AttrType::Real : source.type();
    mirrorInput(hiddenInput(node, name, type), source, mode);
}

bool connectedOrAbove(const Input& in, double threshold) { return in.connected() || stored(in) > threshold; }

void wireBaseColor(
    Scene& scene, const hv::String& presetName, const Input& base, const BlendMembers& members, Mirror mode)
{
    const Input weight = base[hv::String("weight")];
    const Input color = base[hv::String("color")];
    const double w = stored(weight);
    const hv::math::Rgbad weighted = weightedBaseColor(color.asRgba(false, nullptr), w);

    hv::math::Rgbad value = weighted;
    Output source; // the reflectances' connection; none keeps the weighted colour
    if (!weight.connected() && w < kPresent) {
        value = {0.0, 0.0, 0.0, 1.0};
    } else if (color.connected() && color.output().node().isTypeOf("complexIor")) {
        source = color.output();
    } else if (weight.connected() || color.connected()) {
        Node toVector;
        if (weight.connected()) {
            toVector = hiddenNode(scene, presetName, "_baseWeightS2V", "scalarToVector");
            mirrorOnto(toVector, "all", weight, mode);
        }
        const Node blend = hiddenNode(scene, presetName, "_blendColorAO", "colorBlend");
        growArray(blend, "colors", 2);
        const Input first = arrayElement(blend, "colors", 0);
        put(first, "blendMode", "multiply");
        const Input firstColor = hiddenInput(first, "color", AttrType::Rgba);
        assign(firstColor, hv::math::Rgbad {w, w, w, 1.0});
        connectTo(firstColor, hiddenOutput(toVector, "outVec3"));
        const Input secondColor = hiddenInput(arrayElement(blend, "colors", 1), "color", AttrType::Rgba);
        assign(secondColor, weighted);
        connectTo(secondColor, color.output());
        source = hiddenOutput(blend, "outColor");
    }
    for (const Node& member : {members.orenNayar, members.conductor}) {
        const Input reflectance = hiddenInput(member, "reflectance", AttrType::Rgba);
        assign(reflectance, value);
        connectTo(reflectance, source);
    }
}

void chooseMembers(const Node& blend, const MemberElements& at, const BlendMembers& members,
    const Input& metallic, const Input& subsurfaceWeight, const Input& transmissionWeight, Node* chosen)
{
    auto place = [&](unsigned long element, const Node& member, const Input& weight) {
        chosen[element] = member;
        const Input opacity
            = hiddenInput(arrayElement(blend, "materials", element), "opacity", AttrType::Real);
        if (weight.isNullHandle()) {
            assign(opacity, 100.0);
            return;
        }
        assign(opacity, std::clamp(stored(weight), 0.0, 1.0) * 100.0);
        connectTo(opacity, weight.output());
    };
    auto full = [](const Input& weight) { return !weight.connected() && stored(weight) >= 1.0; };
    if (connectedOrAbove(metallic, kPresent)) place(at.conductor, members.conductor, metallic);
    if (metallic.connected() || !(stored(metallic) > kMetallicFull)) {
        if (connectedOrAbove(subsurfaceWeight, kPresent))
            place(at.subsurface, members.subsurface, subsurfaceWeight);
        if (!full(subsurfaceWeight)) {
            if (connectedOrAbove(transmissionWeight, kPresent))
                place(at.dielectric, members.dielectric, transmissionWeight);
            if (!full(transmissionWeight)) place(at.orenNayar, members.orenNayar, Input());
        }
    }
}

void setBlendMaterials(const Node& blend, const Node* chosen, unsigned long count)
{
    const Input materials = arrayInput(blend, "materials");
    for (unsigned long i = 0; i < count && i < materials.inputCount(); ++i)
        assign(hiddenInput(materials.input(i), "material", AttrType::Node), chosen[i]);
}

} // namespace hv::didod_nodes
