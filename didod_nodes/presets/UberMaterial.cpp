// The uber preset: an ordered blend of a conductor, a subsurface, a dielectric and an Oren-Nayar
// base under a specular sheet that also carries the thin medium (a tinted transmittance and a
// scattering volume), with an optional interference film on the conductor, the sheet or both.
// Preset inputs reach the hidden nodes through copyNodeInput (evaluated value and connection).
#include <cmath>

#include "didod_nodes/presets/LayeredBlend.h"
#include "didod_sdk/api/AcceptedNodes.h"

using namespace hv::didod_nodes;

DIDOD_PRESET_FORMS(uber, SmartNodeInfo)

namespace {

constexpr const char* kRoot = "t1gy2fk_w4";
constexpr unsigned long kElements = 6;

void mirror(const Node& node, const char* name, const Input& object, const char* member_)
{
    mirrorOnto(node, name, memberOf(object, member_), Mirror::Evaluated);
}

double stored(const Input& in) { return in.asReal(false, nullptr); }

// Connected, or the stored colour differs from the reference by 1e-12 or more in a component.
bool differsFrom(const Input& in, const hv::math::Rgbad& reference)
{
    if (in.connected()) return true;
    const hv::math::Rgbad c = in.asRgba(false, nullptr);
    const double a[4] = {c.r, c.g, c.b, c.a}, b[4] = {reference.r, reference.g, reference.b, reference.a};
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) < 1e-12)) return true;
    return false;
}

struct Film {
    Node node; // null when the film is off
    bool onConductor = false, onSheet = false;
};

// The interference film N + "_TF" and where it goes.
Film thinFilmStep(Scene& scene, const hv::String& name, const Input& thinFilm)
{
    Film film;
    const hv::String applyTo = memberOf(thinFilm, "applyTo").asString(false, nullptr);
    if (!connectedOrAbove(memberOf(thinFilm, "thickness"), 0.0)) return film;
    film.node = hiddenNode(scene, name, "_TF", "thinFilm");
    mirror(film.node, "ior", thinFilm, "ior");
    mirror(film.node, "thickness", thinFilm, "thickness");
    film.onConductor = applyTo == "metallic" || applyTo == "both";
    film.onSheet = applyTo == "specular" || applyTo == "both";
    return film;
}

struct Sheet {
    Node node; // null when no sheet is needed
    bool substrateDisabled = false;
};

// The specular sheet N + "_sheet" with the thin medium's colour (N + "_tcb") and scattering
// (N + "_lss", with N + "_lssa" for connected amounts).
Sheet sheetStep(Scene& scene, const hv::String& name, const Node& uber, const Film& film)
{
    const Input specular = uber[hv::String("specular")];
    const Input medium = uber[hv::String("thinMedium")];
    const Input weight = memberOf(medium, "weight");
    const Input albedo = memberOf(medium, "albedo");
    const bool tinted = differsFrom(memberOf(medium, "color"), {1, 1, 1, 1});
    const bool scatters
        = connectedOrAbove(albedo, 0.0) && differsFrom(memberOf(medium, "scattering"), {0, 0, 0, 1});
    const bool active = connectedOrAbove(weight, 0.0) && (tinted || scatters);
    Sheet sheet;
    sheet.substrateDisabled = memberOf(medium, "substrate").asString(false, nullptr) == "disabled";
    const Input specularWeight = memberOf(specular, "weight");
    if (!connectedOrAbove(specularWeight, 0.0) && !active && !sheet.substrateDisabled) return sheet;

    const Node s = hiddenNode(scene, name, "_sheet", "sheet");
    sheet.node = s;
    const Input surface = hiddenInput(s, "surfaceOpacity", AttrType::Real);
    assign(surface, stored(specularWeight) * 100.0);
    connectTo(surface, specularWeight.output());
    for (const char* in : {"roughness", "anisotropy", "rotation", "ior"}) mirror(s, in, specular, in);
    assign(hiddenInput(s, "thinFilm", AttrType::Node), film.onSheet ? film.node : Node());
    put(s, "mediumOpacity", "ignore");
    put(s, "multiScattering", false);

    const Input transmittance = hiddenInput(s, "transmittance", AttrType::Rgba);
    if (!tinted) {
        assign(transmittance, hv::math::Rgbad {1, 1, 1, 1});
        connectTo(transmittance, Output());
    } else {
        const Node blend = hiddenNode(scene, name, "_tcb", "colorBlend");
        growArray(blend, "colors", 2);
        const Input first = arrayElement(blend, "colors", 0);
        put(first, "blendMode", "multiply");
        mirrorInput(
            hiddenInput(first, "color", AttrType::Rgba), memberOf(medium, "color"), Mirror::Evaluated);
        mirrorInput(hiddenInput(first, "opacity", AttrType::Real), weight, Mirror::Evaluated);
        const Input second = arrayElement(blend, "colors", 1);
        put(second, "blendMode", "normal");
        put(second, "color", hv::math::Rgbad {1, 1, 1, 1});
        put(second, "opacity", 1.0);
        // The snapshot is taken of the prepared node.
        Node(blend).nodePrep();
        const Output out = hiddenOutput(blend, "outColor");
        assign(transmittance, out.asRgba(nullptr));
        connectTo(transmittance, out);
    }

    const Input scattering = hiddenInput(s, "scattering", AttrType::Node);
    if (!scatters) {
        clearNode(scattering);
    } else {
        const Node volume = hiddenNode(scene, name, "_lss", "scattering");
        assign(scattering, volume);
        mirror(volume, "color", medium, "scattering");
        mirror(volume, "anisotropy", medium, "anisotropy");
        const Input amount = hiddenInput(volume, "albedo", AttrType::Real);
        if (!albedo.connected() && !weight.connected()) {
            assign(amount, stored(albedo) * stored(weight));
            connectTo(amount, Output());
        } else {
            const Node product = hiddenNode(scene, name, "_lssa", "scalarOp");
            mirror(product, "valueA", medium, "albedo");
            mirror(product, "valueB", medium, "weight");
            put(product, "operation", "multiply");
            Node(product).nodePrep();
            const Output out = hiddenOutput(product, "outValue");
            assign(amount, out.asReal(nullptr));
            connectTo(amount, out);
        }
    }
    return sheet;
}

PresetBuild buildUber(PresetScope& scope)
{
    const Node& node = scope.node;
    Scene& scene = scope.scene;
    const hv::String& name = scope.name;
    const hv::String rootName = name + kRoot;

    const Node root = hiddenNode(scene, rootName, "", "blendMaterial");
    BlendMembers members;
    members.subsurface = hiddenNode(scene, rootName, "S", "subsurface");
    members.dielectric = hiddenNode(scene, rootName, "D", "dielectric");
    members.conductor = hiddenNode(scene, rootName, "C", "conductor");
    members.orenNayar = hiddenNode(scene, rootName, "O", "orenNayar");

    const Input base = node[hv::String("base")];
    const Input transmission = node[hv::String("transmission")];
    const Input subsurface = node[hv::String("subsurface")];

    // The root's normal goes to its members instead (below): the root keeps the value alone.
    copyNodeInputs(node, root, {"normal"});
    const Input rootNormal = root[hv::String("normal")];
    copyNodeInputValue(rootNormal, node[hv::String("normal")]);
    connectTo(rootNormal, Output());
    put(root, "mixing", "ordered");
    growArray(root, "materials", kElements);

    for (const char* in : {"color", "radius", "scale", "anisotropy"})
        mirror(members.subsurface, in, subsurface, in);
    for (const char* in : {"ior", "roughness", "anisotropy", "rotation"})
        mirror(members.dielectric, in, transmission, in);
    mirror(members.dielectric, "transmittance", transmission, "color");
    for (const char* in : {"depth", "abbe", "dispersion"}) mirror(members.dielectric, in, transmission, in);
    clearNode(hiddenInput(members.dielectric, "thinFilm", AttrType::Node));

    wireBaseColor(scene, name, base, members, Mirror::Evaluated);
    mirror(members.orenNayar, "gd", base, "diffuseRoughness");
    mirror(members.conductor, "roughness", base, "metallicRoughness");
    mirror(members.conductor, "anisotropy", base, "anisotropy");
    mirror(members.conductor, "rotation", base, "rotation");

    const Film film = thinFilmStep(scene, name, node[hv::String("thinFilm")]);
    assign(hiddenInput(members.conductor, "thinFilm", AttrType::Node), film.onConductor ? film.node : Node());

    const Sheet sheet = sheetStep(scene, name, node, film);
    for (const Node& m : {members.orenNayar, members.subsurface, members.dielectric, members.conductor})
        assign(hiddenInput(m, "layer", AttrType::Node), sheet.node);

    Node chosen[kElements];
    if (sheet.substrateDisabled) {
        chosen[0] = sheet.node;
        assign(hiddenInput(arrayElement(root, "materials", 0), "opacity", AttrType::Real), 100.0);
    } else {
        chooseMembers(root, {1, 2, 3, 5}, members, memberOf(base, "metallic"), memberOf(subsurface, "weight"),
            memberOf(transmission, "weight"), chosen);
    }
    setBlendMaterials(root, chosen, kElements);

    // The uber normal reaches every material of the blend, the user's extra elements too.
    const Output normal = node[hv::String("normal")].output();
    if (root.isTypeOf("blendMaterial")) {
        const Input materials = arrayInput(root, "materials");
        for (unsigned long i = 0; i < materials.inputCount(); ++i) {
            const Node m = hv::didod_sdk::acceptedNode(materials.input(i), "material");
            if (m.hasInput(hv::String("normal"), AttrType::Vec3)) connectTo(m[hv::String("normal")], normal);
        }
    }
    assign(hiddenInput(root, "bevel", AttrType::Node), hv::didod_sdk::acceptedNode(node, "bevel"));

    PresetBuild built {root, nodeList(root.dependencies(true, false))};
    built.prepOrder.push_back(root);
    return built;
}

} // namespace

DIDOD_NODE_EXPORT bool uberPrep(INode* node, void* data)
{
    return runPresetPrep<SmartNodeInfo>(node, data, buildUber);
}
