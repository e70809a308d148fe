// The car-paint preset: an unordered blend of a coloured paint conductor under a clear coat and,
// optionally, a flake conductor under its own coat; a candy tint of both coats, an orange-peel bump
// and scratch normals on the paint. Every Prep rebuilds the graph from the node's inputs.
#include <cmath>

#include "didod_nodes/presets/SmartPreset.h"

using namespace hv::didod_nodes;

DIDOD_PRESET_FORMS(carPaint, SmartNodeInfo)

namespace {

double evaluated(const Input& in) { return in.asReal(true, nullptr); }
// |x| at least 1e-12; NaN is not.
bool notTiny(double x) { return std::fabs(x) >= 1e-12; }

Output outputOf(const Node& node, const char* name) { return hiddenOutput(node, name); }
void connectNamed(const Node& node, const char* input, const Output& output)
{
    connectTo(hiddenInput(node, input, AttrType::Real), output);
}

// The value with the source's connection beside it, on the named input of a hidden node.
void setMirrored(const Node& node, const char* input, double value, const Input& source)
{
    assignConnected(hiddenInput(node, input, AttrType::Real), value, source);
}

// A rotation by 45 degrees about the third axis.
const hv::math::Mat4d kPeelXform {{0.7071067811865476, 0.7071067811865475, 0, 0, -0.7071067811865475,
    0.7071067811865476, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

constexpr hv::math::Rgbad kWhite {1, 1, 1, 1};

PresetBuild buildCarPaint(PresetScope& scope)
{
    const Node& node = scope.node;
    Scene& scene = scope.scene;
    const hv::String& name = scope.name;
    const Input color = node[hv::String("color")];
    const Input candy = node[hv::String("candy")];
    const Input metallic = node[hv::String("metallic")];
    const Input roughness = node[hv::String("roughness")];
    const Input flakes = node[hv::String("flakes")];
    const Input peel = node[hv::String("orangePeel")];
    const Input scratches = node[hv::String("scratches")];

    const double coatRoughness = evaluated(roughness) * 100.0;
    const double paintRoughness = (0.6 * (1.0 - metallic.asReal(false, nullptr)) + 0.2) * 100.0;
    const double tint = evaluated(candy);
    const double sz = evaluated(memberOf(scratches, "size")), sw = evaluated(memberOf(scratches, "width")),
                 sd = evaluated(memberOf(scratches, "depth"));
    const double fs = evaluated(memberOf(flakes, "strength")), fz = evaluated(memberOf(flakes, "size")),
                 fd = evaluated(memberOf(flakes, "density")), fv = evaluated(memberOf(flakes, "deviation"));
    const double pz = evaluated(memberOf(peel, "size")), ps = evaluated(memberOf(peel, "strength")),
                 pm = evaluated(memberOf(peel, "smoothness")), pr = evaluated(memberOf(peel, "randomness"));
    const bool scratchesOn = notTiny(sz) && notTiny(sw) && notTiny(sd);
    const bool flakesOn = notTiny(100 * fs) && notTiny(0.5 * fz) && notTiny(fd) && notTiny(fv);
    const bool peelOn = notTiny(0.05 * pz) && notTiny(0.25 * ps);
    const bool candyOn = notTiny(tint);

    const Node blend = hiddenNode(scene, name, "__blend__", "blendMaterial");
    const Node flakeMat = hiddenNode(scene, name, "__flakesMat__", "conductor");
    const Node paintMat = hiddenNode(scene, name, "__paintMat__", "conductor");
    const Node flakeCoat = hiddenNode(scene, name, "__flakesLayer__", "layer");
    const Node paintCoat = hiddenNode(scene, name, "__paintLayer__", "layer");
    const Node flakeTex = flakesOn ? hiddenNode(scene, name, "__flakes__", "flakes") : Node();
    const Node peelTex = peelOn ? hiddenNode(scene, name, "__orangePeelTex__", "voronoi") : Node();
    const Node peelBump = peelOn ? hiddenNode(scene, name, "__orangePeelBump__", "bumpMap") : Node();
    const Node scratchTex = scratchesOn ? hiddenNode(scene, name, "__scratches__", "scratches") : Node();

    copyNodeInputs(node, blend);
    put(blend, "mixing", "unordered");
    resizeArray(blend, "materials", flakesOn ? 2 : 1);
    const Input paintElement = arrayElement(blend, "materials", 0);
    put(paintElement, "material", paintMat);
    put(paintElement, "opacity", 100.0);

    setMirrored(paintCoat, "roughness", coatRoughness, roughness);
    setMirrored(flakeCoat, "roughness", 0.0, Input());
    put(paintCoat, "ior", 1.35);
    put(flakeCoat, "ior", 1.35);

    if (flakesOn) {
        const Input flakeElement = arrayElement(blend, "materials", 1);
        put(flakeElement, "material", flakeMat);
        assignConnected(
            hiddenInput(flakeElement, "opacity", AttrType::Real), 100.0 * fs, memberOf(flakes, "strength"));
    }

    copyNodeInput(hiddenInput(flakeMat, "reflectance", AttrType::Rgba), color);
    copyNodeInput(hiddenInput(paintMat, "reflectance", AttrType::Rgba), color);
    setMirrored(paintMat, "roughness", paintRoughness, metallic);
    put(flakeMat, "layer", flakeCoat);
    put(flakeMat, "roughness", 25.0);
    put(paintMat, "layer", paintCoat);

    connectTo(hiddenInput(flakeMat, "normal", AttrType::Vec3), outputOf(flakeTex, "outNormal"));
    connectNamed(flakeMat, "opacity", outputOf(flakeTex, "outAlpha"));

    const Node paintNormal = peelOn ? peelBump : scratchTex;
    connectTo(hiddenInput(paintMat, "normal", AttrType::Vec3), outputOf(paintNormal, "outNormal"));
    if (peelOn) {
        connectNamed(peelBump, "map", outputOf(peelTex, "outValue"));
        connectTo(hiddenInput(peelBump, "normal", AttrType::Vec3), outputOf(scratchTex, "outNormal"));
    }

    if (!candyOn) {
        for (const Node& coat : {paintCoat, flakeCoat}) {
            const Input t = hiddenInput(coat, "transmittance", AttrType::Rgba);
            assign(t, kWhite);
            connectTo(t, Output());
        }
    } else {
        const Node tintColor = hiddenNode(scene, name, "__candyRgb__", "rgbXform");
        const Node tintValue = hiddenNode(scene, name, "__candyVal__", "scalarOp");
        copyNodeInput(hiddenInput(tintColor, "map", AttrType::Rgba), color);
        setMirrored(tintValue, "valueB", tint, candy);
        connectNamed(tintColor, "brightness", outputOf(tintValue, "outValue"));
        put(tintValue, "valueA", 0.6);
        put(tintValue, "operation", "power");
        for (const Node& coat : {paintCoat, flakeCoat})
            connectTo(hiddenInput(coat, "transmittance", AttrType::Rgba), outputOf(tintColor, "outColor"));
    }

    if (flakesOn) {
        setMirrored(flakeTex, "size", 0.5 * fz, memberOf(flakes, "size"));
        setMirrored(flakeTex, "density", fd, memberOf(flakes, "density"));
        put(flakeTex, "variation", 0.5);
        setMirrored(flakeTex, "deviation", fv, memberOf(flakes, "deviation"));
        put(flakeTex, "space", "world");
    }

    if (peelOn) {
        const Input strength = memberOf(peel, "strength");
        setMirrored(peelBump, "strength", 0.25 * ps * (scratchesOn ? 1.75 : 1.25), strength);
        setMirrored(peelTex, "scale", 0.05 * pz, memberOf(peel, "size"));
        setMirrored(peelTex, "jitter", pr, memberOf(peel, "randomness"));
        setMirrored(peelTex, "smoothness", pm, memberOf(peel, "smoothness"));
        copyNodeInput(hiddenInput(peelTex, "deviation", AttrType::Real), strength);
        put(peelTex, "mode", "voronoise");
        put(peelTex, "chromatic", false);
        put(peelTex, "dimension", "3D");
        put(peelTex, "space", "uniform");
        put(peelTex, "xform", kPeelXform);
        put(peelTex, "min", -100.0);
        put(peelTex, "max", 100.0);
        put(peelTex, "invert", true);
    }

    if (scratchesOn) {
        setMirrored(scratchTex, "scale", sz, memberOf(scratches, "size"));
        setMirrored(scratchTex, "width", sw, memberOf(scratches, "width"));
        setMirrored(scratchTex, "depth", peelOn ? sd * 1.5 : sd, memberOf(scratches, "depth"));
    }

    PresetBuild built {blend, {blend}};
    for (const Node& n : nodeList(blend.dependencies(false, false))) built.prepOrder.push_back(n);
    return built;
}

} // namespace

DIDOD_NODE_EXPORT bool carPaintPrep(INode* node, void* data)
{
    return runPresetPrep<SmartNodeInfo>(node, data, buildCarPaint);
}
