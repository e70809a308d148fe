// The subgraphs of the quick material's types: coated blends (plastic, ceramic), single nodes
// (diffuse, metal, glass, liquid, emitter), the gem, architectural glass and leaf.
#include <cmath>

#include "didod_nodes/presets/QuickMaterial.h"
#include "didod_sdk/api/AcceptedNodes.h"

namespace hv::didod_nodes {

namespace {

// The element i of the blend's `materials`: its member and its constant weight.
void member(const Node& blend, unsigned long i, const Node& material, double opacity)
{
    const Input element = arrayElement(blend, "materials", i);
    assign(hiddenInput(element, "material", AttrType::Node), material);
    const Input weight = hiddenInput(element, "opacity", AttrType::Real);
    assign(weight, opacity);
    connectTo(weight, Output());
}

// A pale tint of the colour: its hue kept, the saturation scaled by a, the value v made b + d v.
hv::math::Rgbad glassTint(const hv::math::Rgbad& c, double a, double b, double d)
{
    const hv::math::Vec3d hsv = rgbToHsvDegrees(c);
    return hsvDegreesToRgba(hsv[0], hsv[1] * a, b + d * hsv[2]);
}

} // namespace

Node buildQuickCoated(QuickScope& q, bool ceramic)
{
    const Node root = q.root("", "blendMaterial");
    const Node sss = q.hidden("_sss", "subsurface");
    const Node base = q.hidden("_base", ceramic ? "conductor" : "orenNayar");
    const Node coat = q.hidden("_layer", "layer");

    put(root, "mixing", "unordered");
    growArray(root, "materials", 2);
    member(root, 0, sss, q.t * 100.0);
    member(root, 1, base, 100.0);

    constant(coat, "ior", ceramic ? 1.2 + 0.3 * q.s : 1.2 + 0.25 * q.s);
    assignConnected(hiddenInput(coat, "roughness", AttrType::Real), q.r * 0.5, q.in("roughness"));

    const Input color = q.in("color");
    put(base, "layer", coat);
    mirrorQuick(base, "reflectance", color);
    if (ceramic)
        constant(base, "roughness", 90.0);
    else
        constant(base, "gd", 50.0);

    const double translucence = q.in("translucence").asReal(true, nullptr);
    put(sss, "layer", coat);
    mirrorQuick(sss, "color", color);
    mirrorQuick(sss, "radius", color);
    constant(sss, "scale", translucence * (ceramic ? 0.5 : 10.0));
    constant(sss, "anisotropy", ceramic ? -0.5 : 1.0 - 2.0 * q.t);
    return root;
}

Node buildQuickDiffuse(QuickScope& q)
{
    const Node root = q.root("", "orenNayar");
    put(root, "layer", hv::didod_sdk::acceptedNode(q.in("topcoat")));
    mirrorQuick(root, "reflectance", q.in("color"));
    return root;
}

Node buildQuickMetal(QuickScope& q)
{
    const Node root = q.root("", "conductor");
    put(root, "layer", hv::didod_sdk::acceptedNode(q.in("topcoat")));
    mirrorQuick(root, "reflectance", q.in("color"));
    mirrorQuick(root, "roughness", q.in("roughness"));
    mirrorQuick(root, "anisotropy", q.in("metalAnisotropy"));
    mirrorQuick(root, "rotation", q.in("metalRotation"));
    return root;
}

Node buildQuickGlass(QuickScope& q)
{
    const Node root = q.root("", "dielectric");
    mirrorQuick(root, "depth", q.in("glassDepth"));
    mirrorQuick(root, "transmittance", q.in("color"));
    mirrorQuick(root, "ior", q.in("glassIor"));
    mirrorQuick(root, "roughness", q.in("roughness"));
    return root;
}

// Liquid depths are given in decimetres; the dielectric takes centimetres.
Node buildQuickLiquid(QuickScope& q)
{
    const Node root = q.root("", "dielectric");
    constant(root, "depth", q.in("liquidDepth").asReal(false, nullptr) * 10.0);
    mirrorQuick(root, "transmittance", q.in("color"));
    mirrorQuick(root, "ior", q.in("liquidIor"));
    constant(root, "roughness", 0.0);
    return root;
}

Node buildQuickEmitter(QuickScope& q)
{
    const Node root = q.root("", "emitter");
    mirrorQuick(root, "color", q.in("color"));
    constant(root, "unit", q.in("emitterUnit").asString(false, nullptr));
    mirrorQuick(root, "energy", q.in("emitterEnergy"));
    return root;
}

Node buildQuickArchGlass(QuickScope& q)
{
    const Input ior = q.in("archGlassIor"), filmWeight = q.in("archGlassFilmWeight");
    const double w = filmWeight.asReal(false, nullptr);
    const hv::math::Rgbad color = q.in("color").asRgba(false, nullptr);
    if (!(std::fabs(w) >= 1e-12)) {
        const Node sheet = q.root("_sheet", "sheet");
        constant(sheet, "transmittance", glassTint(color, 0.3, 0.9, 0.1));
        mirrorQuick(sheet, "ior", ior);
        constant(sheet, "roughness", 0.0);
        return sheet;
    }
    const Node root = q.root("_blend", "blendMaterial");
    const Node sheet = q.hidden("_sheet", "sheet");
    const Node coating = q.hidden("_coating", "conductor");
    put(root, "mixing", "unordered");
    growArray(root, "materials", 2);
    const Input film = arrayElement(root, "materials", 0);
    assign(hiddenInput(film, "material", AttrType::Node), coating);
    assign(hiddenInput(arrayElement(root, "materials", 1), "material", AttrType::Node), sheet);
    assignConnected(hiddenInput(film, "opacity", AttrType::Real), w * 75.0, filmWeight);
    constant(coating, "roughness", 0.0);
    mirrorQuick(coating, "reflectance", q.in("archGlassFilmColor"));
    constant(sheet, "transmittance", glassTint(color, 0.2, 0.95, 0.05));
    mirrorQuick(sheet, "ior", ior);
    return root;
}

Node buildQuickLeaf(QuickScope& q)
{
    const Node root = q.root("", "sheet");
    const Node scattering = q.hidden("_scattering", "scattering");
    put(root, "scattering", scattering);
    const Node shift = q.hidden("_cm", "rgbXform");
    // The shifted colour as the transform stands before this Prep writes it.
    const hv::math::Rgbad before = hiddenOutput(shift, "outColor").asRgba(nullptr);

    mirrorQuick(shift, "map", q.in("color"));
    mirrorQuick(shift, "hue", q.in("leafHue"));
    mirrorQuick(shift, "saturation", q.in("leafSaturation"));

    constant(root, "ior", 1.05 + 0.45 * q.s);
    copyNodeInput(hiddenInput(root, "roughness", AttrType::Real), q.in("roughness"));
    constant(root, "transmittance", hv::math::Rgbad {0.8, 0.8, 0.8, 1});

    const Input shifted = hiddenInput(scattering, "color", AttrType::Rgba);
    assign(shifted, before);
    connectTo(shifted, hiddenOutput(shift, "outColor"));
    put(scattering, "albedo", 1.0);
    constant(scattering, "anisotropy", 0.3 * q.in("translucence").asReal(true, nullptr) - 0.15);
    return root;
}

} // namespace hv::didod_nodes
