// The pbr kind: a smart material over a ready-made texture set. The path names one file of the
// set (or an archive of it); Prep resolves the set, makes one hidden texture node per channel
// found and wires them into a coated blend of a metal, a subsurface member and a diffuse base,
// whose root N + "_blendMat" it names on `outNode`.
#include <algorithm>
#include <array>
#include <vector>

#include "didod_nodes/presets/SmartPreset.h"
#include "didod_nodes/shared/KeptExamination.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/api/FilesRead.h"
#include "hv_core/fs/Path.h"

using namespace hv::didod_nodes;
using hv::didod_sdk::NodeOutputSlot;
using hv::didod_sdk::PbrTextureSet;

namespace {

constexpr int kChannels = 14;

enum Channel {
    Opacity,
    Color,
    Roughness,
    Metallic,
    Specular,
    Glossiness,
    Aniso,
    AnisoRotation,
    Bump,
    Normal,
    Displacement,
    Emission,
    Scattering,
    Ao
};

// One channel: its `overrides` member, path output and texture-set accessor, the output type an
// override connection is taken with directly, the texture output used otherwise, and its hidden
// texture node (none for emission).
struct ChannelRow {
    const char* member;
    const char* pathOutput;
    hv::String (PbrTextureSet::*path)() const;
    AttrType overrideType;
    const char* fallback;
    const char* suffix;
    const char* kind;
    bool copiesInterpolation;
};

const std::array<ChannelRow, kChannels> kRows {{
    {"opacity", "outOpacityPath", &PbrTextureSet::opacity, AttrType::Real, "outAlpha", "_opacityTex",
        "fileTexture", false},
    {"color", "outColorPath", &PbrTextureSet::color, AttrType::Rgba, "outColor", "_colorTex", "fileTexture",
        true},
    {"roughness", "outRoughnessPath", &PbrTextureSet::roughness, AttrType::Real, "outAverage",
        "_roughnessTex", "fileTexture", false},
    {"metallic", "outMetallicPath", &PbrTextureSet::metallic, AttrType::Real, "outAlpha", "_metallicTex",
        "fileTexture", false},
    {"specular", "outSpecularPath", &PbrTextureSet::specular, AttrType::Real, "outAlpha", "_specularTex",
        "fileTexture", false},
    {"glossiness", "outGlossinessPath", &PbrTextureSet::glossiness, AttrType::Real, "outAverageInv",
        "_glossinessTex", "fileTexture", false},
    {"aniso", "outAnisoPath", &PbrTextureSet::aniso, AttrType::Real, "outAverage", "_anisoTex", "fileTexture",
        false},
    {"anisoRotation", "outAnisoRotationPath", &PbrTextureSet::anisoRotation, AttrType::Real, "outAverage",
        "_anisoRotationTex", "fileTexture", false},
    {"bump", "outBumpPath", &PbrTextureSet::bump, AttrType::Vec3, "outNormal", "_bumpTex", "bumpMap", true},
    {"normal", "outNormalPath", &PbrTextureSet::normal, AttrType::Vec3, "outNormal", "_normalTex",
        "normalMap", true},
    {"displacement", "outDisplacementPath", &PbrTextureSet::displacement, AttrType::Vec3, "outNormal",
        "_displacementTex", "bumpMap", true},
    {"emission", "outEmissionPath", &PbrTextureSet::emission, AttrType::Rgba, "outColor", nullptr, nullptr,
        false},
    {"scattering", "outScatteringPath", &PbrTextureSet::scattering, AttrType::Rgba, "outColor",
        "_scatteringTex", "fileTexture", false},
    {"ao", "outAoPath", &PbrTextureSet::ao, AttrType::Real, "outAverage", "_aoTex", "fileTexture", false},
}};

// The fourteen path outputs, bound in channel order.
struct ChannelOutputs {
    ChannelOutputs()
    {
        for (int c = 0; c < kChannels; ++c) slot[c] = NodeOutputSlot(kRows[c].pathOutput);
    }
    bool init(INode* node)
    {
        for (NodeOutputSlot& s : slot)
            if (!s.init(node)) return false;
        return true;
    }
    bool prep() { return true; }
    std::array<NodeOutputSlot, kChannels> slot;
};

struct PbrNodeInfo {
    auto slots()
    {
        return std::tie(
            dir, file, ext, outNode, outColor, outDir, outFile, outExt, outPath, outSummary, paths);
    }
    // Forgets the last Prep; the texture set stays until resolveChannels replaces or resolves it.
    void reset()
    {
        outNode.value = hv::String();
        lastPath = hv::Path();
        lastOverridePaths.fill(hv::String());
    }

    NodeInputSlot<hv::String> dir {"dir"};
    NodeInputSlot<hv::String> file {"file"};
    NodeInputSlot<hv::String> ext {"ext"};
    NodeValueOutputSlot<hv::String> outNode {"outNode"}; // its value: the blend root's name
    NodeOutputSlot outColor {"outColor"};
    NodeOutputSlot outDir {"outDir"};
    NodeOutputSlot outFile {"outFile"};
    NodeOutputSlot outExt {"outExt"};
    NodeOutputSlot outPath {"outPath"};
    NodeOutputSlot outSummary {"outSummary"};
    ChannelOutputs paths;
    hv::Path lastPath;
    std::array<hv::String, kChannels> lastOverridePaths;
    PbrTextureSet textureSet {nullptr};           // null until the first Prep
    hv::didod_nodes::KeptExamination examined;    // of the node's path
    std::array<hv::Path, kChannels> channelParts; // each channel file's text split into its parts
    hv::didod_nodes::HiddenNodeCache hidden;
};

hv::String canonicalOf(const hv::Path& path) { return path.isEmpty() ? hv::String() : path.canonical(); }

// The pictures of the set the path picks, as Prep resolves them (the overrides are inputs that name
// files of their own).
std::vector<hv::String> textureSetFiles(const hv::String& path)
{
    PbrTextureSet set;
    std::vector<hv::String> files;
    if (set.resolve(path, Node()) != 0)
        for (const hv::String& file : set.resolvedPaths()) files.push_back(file);
    return files;
}
const bool kFilesListed = hv::didod_sdk::registerFilesOfPath("pbr", &textureSetFiles);

Output outputOf(const Node& node, const char* name) { return hiddenOutput(node, name); }

// What the first half of Prep leaves: the channel nodes and the values read from the pbr node.
struct Channels {
    Node node[kChannels];
    double specularity = 0.5;
    double normalStrength = 1.0;
    bool flipRed = false, flipGreen = true;
};

// The override output of a channel: a texture's output connected to the member, taken directly
// when of the channel's type, else that texture's fallback output; null otherwise.
Output overrideOutput(const Input& member, const ChannelRow& row)
{
    if (!member.connected()) return Output();
    const Output out = member.output();
    const Node texture = out.node();
    if (!texture.isTypeOf("texture")) return Output();
    if (out.type() == row.overrideType) return out;
    return outputOf(texture, row.fallback);
}

void resolveChannels(PbrNodeInfo& info, PresetScope& scope, Channels& ch)
{
    const Node& pbr = scope.node;
    const hv::String nodePath = pbr.asPath();
    const Input overrides = pbr[hv::String("overrides")];
    const hv::String interpolation = pbr[hv::String("interpolation")].asString(true, nullptr);
    ch.specularity = pbr[hv::String("specularity")].asReal(true, nullptr);
    ch.flipRed = pbr[hv::String("normalFlipRed")].asBool(true, nullptr);
    ch.flipGreen = pbr[hv::String("normalFlipGreen")].asBool(true, nullptr);
    ch.normalStrength = pbr[hv::String("normalStrength")].asReal(true, nullptr);

    Output override[kChannels];
    std::array<hv::String, kChannels> overridePaths;
    bool anyOverride = false;
    for (int c = 0; c < kChannels; ++c) {
        const Input member = memberOf(overrides, kRows[c].member);
        override[c] = overrideOutput(member, kRows[c]);
        overridePaths[c] = override[c].isNullHandle() ? member.asString(true, nullptr) : override[c].path();
        anyOverride = anyOverride || !overridePaths[c].isEmpty();
    }
    // The block was just reset: the set is resolved whenever there is a path or an override,
    // into the last Prep's set when there is one (a resolve forgets all it found before), else
    // it is a new empty set.
    const hv::Path path = info.examined.examine(nodePath);
    if (canonicalOf(path) != canonicalOf(info.lastPath) || anyOverride) {
        info.lastPath = path;
        info.lastOverridePaths = overridePaths;
        if (info.textureSet.isNullHandle()) info.textureSet = PbrTextureSet();
        info.textureSet.resolve(canonicalOf(path), pbr);
    } else {
        info.textureSet = PbrTextureSet();
    }

    const Input uvCoord = pbr[hv::String("uvCoord")];
    const Input projection = pbr[hv::String("projection")];
    const Input space = pbr[hv::String("space")];
    const Input xform = pbr[hv::String("xform")];
    for (int c = 0; c < kChannels; ++c) {
        const ChannelRow& row = kRows[c];
        if (!row.suffix) continue;
        if (!override[c].isNullHandle()) {
            ch.node[c] = override[c].node();
            continue;
        }
        const hv::String file = (info.textureSet.*row.path)();
        if (file.isEmpty()) continue;
        Node tex = hiddenNode(scope.scene, scope.name, row.suffix, row.kind);
        ch.node[c] = tex;
        // The path's parts, written only where they differ (setPath would write all three).
        if (info.channelParts[c].input() != file) info.channelParts[c] = hv::Path(file, false);
        const hv::Path& parts = info.channelParts[c];
        put(tex, "dir", parts.dir());
        put(tex, "file", parts.file(false));
        put(tex, "ext", parts.ext(true));
        copyNodeInput(hiddenInput(tex, "uvCoord", AttrType::Vec2), uvCoord);
        if (row.copiesInterpolation) put(tex, "interpolation", interpolation);
        copyNodeInput(hiddenInput(tex, "projection", AttrType::String), projection);
        copyNodeInput(hiddenInput(tex, "space", AttrType::String), space);
        copyNodeInput(hiddenInput(tex, "xform", AttrType::Mat4), xform);
        put(tex, "strictAlpha", false);
    }
}

// The colour blend N + suffix: element 0 multiplies by the AO texture, element 1 carries the colour.
Node aoBlend(PresetScope& scope, const char* suffix, const Node& ao, const Node& colour)
{
    const Node blend = hiddenNode(scope.scene, scope.name, suffix, "colorBlend");
    growArray(blend, "colors", 2);
    const Input first = arrayElement(blend, "colors", 0);
    put(first, "blendMode", "multiply");
    const Input firstColor = hiddenInput(first, "color", AttrType::Rgba);
    assign(firstColor, hv::math::Rgbad {1, 1, 1, 1});
    connectTo(firstColor, outputOf(ao, "outColor"));
    connectTo(
        hiddenInput(arrayElement(blend, "colors", 1), "color", AttrType::Rgba), outputOf(colour, "outColor"));
    return blend;
}

// Connects the node's input to the output; an input the node lacks is made only for a connection.
void connectNamed(const Node& node, const char* input, AttrType type, const Output& to)
{
    if (to.isNullHandle() && !node.hasInput(hv::String(input), AttrType::Null)) return;
    connectTo(hiddenInput(node, input, type), to);
}

PresetBuild buildNetwork(PresetScope& scope, Channels& ch)
{
    const Node& pbr = scope.node;
    Node* n = ch.node;
    auto has = [&](Channel c) { return !n[c].isNullHandle(); };

    // Members.
    const bool specularWorkflow = !has(Metallic) && has(Glossiness);
    const bool metalWanted = (has(Color) && has(Roughness)) || (has(Glossiness) && has(Specular));
    const Node metal
        = metalWanted ? hiddenNode(scope.scene, scope.name, "_metallicMat", "conductor") : Node();
    const Node subsurface
        = has(Scattering) ? hiddenNode(scope.scene, scope.name, "_subsurfaceMat", "subsurface") : Node();
    const Node plastic = hiddenNode(scope.scene, scope.name, "_plasticMat", "orenNayar");
    const Node coat = hiddenNode(scope.scene, scope.name, "_specularLayer", "layer");

    // Normal source.
    Node normalSource;
    if (has(Normal)) {
        normalSource = n[Normal];
        copyNodeInput(hiddenInput(normalSource, "normal", AttrType::Vec3), pbr[hv::String("normal")]);
        put(normalSource, "flipRed", ch.flipRed);
        put(normalSource, "flipGreen", ch.flipGreen);
        put(normalSource, "strength", ch.normalStrength);
    } else if (has(Bump)) {
        normalSource = n[Bump];
        copyNodeInput(hiddenInput(normalSource, "normal", AttrType::Vec3), pbr[hv::String("normal")]);
        put(normalSource, "strength", 0.5 * ch.normalStrength);
    } else if (has(Displacement)) {
        normalSource = n[Displacement];
        put(normalSource, "strength", 0.5 * ch.normalStrength);
    }

    // Texture settings.
    const Input borderColor = pbr[hv::String("borderColor")];
    copyNodeInput(hiddenInput(n[Color], "borderColor", AttrType::Rgba), borderColor);
    copyNodeInput(hiddenInput(n[Color], "variation", AttrType::Real), pbr[hv::String("variation")]);
    copyNodeInput(hiddenInput(n[Ao], "borderColor", AttrType::Rgba), borderColor);
    for (Channel c : {Opacity, Metallic, Roughness})
        put(n[c], "borderColor", hv::math::Rgbad {0.5, 0.5, 0.5, 1});

    // Colour transform: a copy of the user's rgbXform takes the colour node's place.
    const Node userXform = hv::didod_sdk::acceptedNode(pbr, "rgbXform");
    if (userXform.isTypeOf("rgbXform")) {
        const Node xform = hiddenNode(scope.scene, scope.name, "_rgbXform", "rgbXform");
        const Output colourOut = outputOf(n[Color], "outColor");
        const Input map = hiddenInput(xform, "map", AttrType::Rgba);
        assign(map, colourOut.asRgba(nullptr));
        connectTo(map, colourOut);
        for (const char* in : {"invert", "hue", "saturation", "brightness", "contrast", "min", "max"}) {
            if (!userXform.hasInput(hv::String(in), AttrType::Null)) continue;
            const Input from = userXform[hv::String(in)];
            copyNodeInput(hiddenInput(xform, in, from.type()), from);
        }
        n[Color] = xform;
    }

    // Ambient occlusion.
    Node colourSource = n[Color], specularSource = n[Specular];
    if (has(Ao)) {
        colourSource = has(Color) ? aoBlend(scope, "_blendColorAO", n[Ao], n[Color]) : Node();
        specularSource = has(Specular) ? aoBlend(scope, "_blendSpecularAO", n[Ao], n[Specular]) : Node();
    }

    // Coat.
    const double s = ch.specularity;
    connectNamed(coat, "anisotropy", AttrType::Real, outputOf(n[Aniso], "outAverage"));
    connectNamed(coat, "rotation", AttrType::Real, outputOf(n[AnisoRotation], "outAverage"));
    put(coat, "mediumOpacity", "inherit");
    put(coat, "transmittance", hv::math::Rgbad {1, 1, 1, 1});
    const Input surfaceOpacity = hiddenInput(coat, "surfaceOpacity", AttrType::Real);
    const Input coatRoughness = hiddenInput(coat, "roughness", AttrType::Real);
    double opacityValue = 25.0 + 75.0 * s;
    Output opacityFrom, roughnessFrom;
    if (specularWorkflow && has(Specular) && has(Glossiness)) {
        opacityValue = 100.0;
        opacityFrom = outputOf(n[Specular], "outAlpha");
        roughnessFrom = outputOf(n[Glossiness], "outAverageInv");
    } else if (!specularWorkflow && has(Roughness)) {
        opacityValue = 100.0;
        opacityFrom = outputOf(n[Metallic], "outAlphaInv");
        roughnessFrom = outputOf(n[Roughness], "outAverage");
    }
    assign(surfaceOpacity, opacityValue);
    connectTo(surfaceOpacity, opacityFrom);
    assign(coatRoughness, 45.0 * (1.0 - s));
    connectTo(coatRoughness, roughnessFrom);
    put(coat, "ior", 1.0 + std::clamp(s, 0.0, 1.0));
    put(coat, "multiScattering", false);

    // Metal.
    if (!metal.isNullHandle()) {
        put(metal, "roughness", 75.0);
        connectNamed(metal, "anisotropy", AttrType::Real, outputOf(n[Aniso], "outAverage"));
        connectNamed(metal, "rotation", AttrType::Real, outputOf(n[AnisoRotation], "outAverage"));
        Output rough, reflect;
        if (specularWorkflow && has(Glossiness) && has(Specular)) {
            rough = outputOf(n[Glossiness], "outAverageInv");
            reflect = outputOf(specularSource, "outColor");
        } else if (!specularWorkflow && has(Roughness) && has(Color)) {
            rough = outputOf(n[Roughness], "outAverage");
            reflect = outputOf(colourSource, "outColor");
        }
        connectNamed(metal, "roughness", AttrType::Real, rough);
        connectNamed(metal, "reflectance", AttrType::Rgba, reflect);
    }

    // Subsurface member and plastic.
    const Output colourOut = outputOf(colourSource, "outColor");
    if (!subsurface.isNullHandle()) {
        put(subsurface, "layer", coat);
        connectNamed(subsurface, "color", AttrType::Rgba, colourOut);
        put(subsurface, "radius", hv::math::Rgbad {1, 1, 1, 1});
        put(subsurface, "scale", 0.1);
        put(subsurface, "anisotropy", 0.0);
    }
    put(plastic, "layer", coat);
    put(plastic, "gd", 0.0);
    connectNamed(plastic, "reflectance", AttrType::Rgba, colourOut);

    // Root.
    const Node root = hiddenNode(scope.scene, scope.name, "_blendMat", "blendMaterial");
    copyNodeInputs(pbr, root);
    put(root, "mixing", "ordered");
    resizeArray(root, "materials", 3);
    auto element = [&](unsigned long i, const Node& material, const Output& opacity, double value) {
        const Input e = arrayElement(root, "materials", i);
        assign(hiddenInput(e, "material", AttrType::Node), material);
        const Input o = hiddenInput(e, "opacity", AttrType::Real);
        if (opacity.isNullHandle()) assign(o, value);
        connectTo(o, opacity);
    };
    const Channel weight = specularWorkflow ? Specular : Metallic;
    if (!metal.isNullHandle() && has(weight))
        element(0, metal, outputOf(n[weight], "outAlpha"), 0.0);
    else
        element(0, Node(), Output(), 0.0);
    if (!subsurface.isNullHandle())
        element(1, subsurface, outputOf(n[Scattering], "outAlpha"), 0.0);
    else
        element(1, Node(), Output(), 0.0);
    element(2, plastic, Output(), 100.0);

    put(n[Opacity], "strictAlpha", false);
    const Input opacity = pbr[hv::String("opacity")];
    const Input rootOpacity = hiddenInput(root, "opacity", AttrType::Real);
    if (!opacity.output().isNullHandle() && !opacity.outputDisabled())
        copyNodeInput(rootOpacity, opacity);
    else
        connectTo(rootOpacity, outputOf(n[Opacity], "outAlpha"));

    propagateToRoot(root, "normal", outputOf(normalSource, "outNormal"));
    assign(hiddenInput(root, "bevel", AttrType::Node), hv::didod_sdk::acceptedNode(pbr, "bevel"));

    PresetBuild built {root, nodeList(root.dependencies(true, false))};
    built.prepOrder.push_back(root);
    return built;
}

hv::String channelPath(const PbrNodeInfo& info, int c) { return (info.textureSet.*kRows[c].path)(); }

} // namespace

DIDOD_NODE_INIT_FREE(pbr, PbrNodeInfo)

DIDOD_NODE_EXPORT bool pbrPrep(INode* node, void* data)
{
    PbrNodeInfo* info = hv::didod_sdk::prepNodeInfo<PbrNodeInfo>(node, data);
    if (!info) return false;
    info->reset();
    PresetScope scope {Node(node), Node(node).scene(true), Node(node).id()};
    Channels channels;
    resolveChannels(*info, scope, channels);
    PresetBuild built;
    {
        HiddenNodeScope keeping(&info->hidden);
        built = buildNetwork(scope, channels);
    }
    info->outNode.value = built.root.id();
    HiddenNodeScope none(nullptr);
    for (Node& n : built.prepOrder) n.nodePrep();
    return true;
}

DIDOD_NODE_EXPORT bool pbrEval(EvalCtx* ctx, void* result)
{
    const PbrNodeInfo* info = hv::didod_sdk::evalNodeInfo<PbrNodeInfo>(ctx);
    if (!info || !result) return false;
    auto answer = [result](const hv::String& text) {
        *static_cast<hv::String*>(result) = text;
        return true;
    };
    if (answerOutNode(ctx, result, &info->outNode)) return true;
    if (info->outColor.requested(*ctx)) {
        const double grey[4] = {0.5, 0.5, 0.5, 1.0};
        writeReals(result, grey, 4);
        return true;
    }
    if (info->outSummary.requested(*ctx)) return answer(info->textureSet.summary());
    for (int c = 0; c < kChannels; ++c)
        if (info->paths.slot[c].requested(*ctx)) return answer(channelPath(*info, c));
    if (info->outDir.requested(*ctx)) return answer(info->dir.eval(ctx));
    if (info->outFile.requested(*ctx)) return answer(info->file.eval(ctx));
    if (info->outExt.requested(*ctx)) return answer(info->ext.eval(ctx));
    if (info->outPath.requested(*ctx))
        return answer(hv::Path::join(info->dir.eval(ctx), info->file.eval(ctx) + info->ext.eval(ctx)));
    return false;
}

// An edit of the path resolves a set of its own and writes its file names into `overrides` and
// its normal convention into `normalFlipGreen`, in one undo step; the reported paths wait for Prep.
DIDOD_NODE_EXPORT bool pbrChanged(IInput* changed)
{
    if (!changed) return false;
    const Input input(changed);
    const Node node = input.node();
    if (node.isNullHandle()) return false;
    const hv::String name = input.name();
    if (name == "dir" || name == "file" || name == "ext") {
        PbrTextureSet set;
        set.resolve(node.asPath(), node);
        set.applyTo(node, false);
    }
    return true;
}
