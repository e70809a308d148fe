// The shader translator: node graphs through their first child that yields a node, shaders by
// their "info:id". A UsdPreviewSurface becomes an "uber" material (or a kind its custom
// attributes ask for) with its layers, opacity, normal and displacement; a glass-like surface
// and a surface named like glass become clear glass.
#include <cmath>

#include "didod_sdk/import/usd/UsdSurfaceInputs.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

bool isChannel(const hv::String& name)
{
    return name.compareNoCase("r") == 0 || name.compareNoCase("g") == 0 || name.compareNoCase("b") == 0;
}

// The chain of shader prims being translated, one entry per active readMaterial.
class ChainEntry {
public:
    ChainEntry(std::vector<std::string>& chain, std::string path) : chain_(chain) { chain_.push_back(path); }
    ~ChainEntry() { chain_.pop_back(); }
    ChainEntry(const ChainEntry&) = delete;
    ChainEntry& operator=(const ChainEntry&) = delete;

private:
    std::vector<std::string>& chain_;
};

bool glassCandidate(const ImporterUsd::SurfaceInputs& in)
{
    const double sum = in.diffuseColor.r + in.diffuseColor.g + in.diffuseColor.b;
    return std::fabs(double(in.opacityThreshold)) < 1e-5 && double(in.opacity) < 0.11
        && !usdConnected(in.opacityIn) && sum < 0.33 && !usdConnected(in.diffuseColorIn)
        && double(in.metallic) < 0.11 && !usdConnected(in.metallicIn) && double(in.ior) > 1.4
        && double(in.ior) < 1.6 && double(in.roughness) < 0.1;
}

} // namespace

Output usdInputOutput(const ImporterUsd::ShaderInputResult& result, const char* output, bool inverted)
{
    const hv::String channel
        = isChannel(result.sourceOutputName) ? result.sourceOutputName : hv::String(output);
    return textureChannelOutput(result.source, channel, inverted);
}

void usdWireOpacity(Node node, const ImporterUsd::SurfaceInputs& in)
{
    node["opacity"] = double(in.chosenOpacity()) * 100.0;
    node["opacity"] |= usdInputOutput(in.chosenOpacityIn(), "outAlpha");
}

Node ImporterUsd::readMaterial(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
    const hvusd::UsdShadeConnectableAPI& shader, const hv::String& inputName)
{
    const hvusd::UsdPrim prim = shader.GetPrim();
    if (!prim.IsValid()) return Node();
    const hv::String nodeName = usdObjectNodeName(namePrefix, prim).toSimpleCID("unnamed");
    const hv::String displayName = usdShortName(materialPrim);
    const hv::String id(
        usdGetOr(prim.GetAttribute(hvusd::TfToken("info:id")), timeCode, hvusd::TfToken()).GetText());

    if (!consumerPrim.IsValid() && prim.IsA<hvusd::UsdShadeNodeGraph>()) {
        for (const hvusd::UsdPrim& child : prim.GetFilteredChildren(hvusd::UsdPrimDefaultPredicate)) {
            const Node node
                = readMaterial(materialPrim, prim, hvusd::UsdShadeConnectableAPI(child), inputName);
            if (!node.isNullHandle()) return node;
        }
    }
    const ChainEntry entry(shaderChain, prim.GetPath().GetString());
    if (id == "UsdPreviewSurface")
        return readPreviewSurface(materialPrim, consumerPrim, shader, nodeName, displayName);
    if (id == "UsdUVTexture")
        return readUvTexture(materialPrim, consumerPrim, shader, inputName, nodeName, displayName);
    if (id == "UsdTransform2d")
        return readTransform2d(materialPrim, consumerPrim, shader, nodeName, displayName);
    return Node();
}

Node ImporterUsd::readPreviewSurface(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
    const hvusd::UsdShadeConnectableAPI& shader, const hv::String& nodeName, const hv::String& displayName)
{
    SurfaceInputs in;
    const auto read = [&](const char* name, auto& value) {
        return readShaderInput(materialPrim, consumerPrim, shader, hv::String(name), value);
    };
    in.didodOpacityIn = read("didod:opacity", in.didodOpacity);
    in.diffuseColorIn = read("diffuseColor", in.diffuseColor);
    in.emissiveColorIn = read("emissiveColor", in.emissiveColor);
    read("useSpecularWorkflow", in.useSpecularWorkflow);
    in.specularColorIn = read("specularColor", in.specularColor);
    in.metallicIn = read("metallic", in.metallic);
    in.roughnessIn = read("roughness", in.roughness);
    in.clearcoatIn = read("clearcoat", in.clearcoat);
    in.clearcoatRoughnessIn = read("clearcoatRoughness", in.clearcoatRoughness);
    in.opacityIn = read("opacity", in.opacity);
    read("opacityThreshold", in.opacityThreshold);
    read("ior", in.ior);
    hv::math::Vec3d normal {{0.0, 0.0, 1.0}};
    in.normalIn = read("normal", normal);
    float displacement = 0.0f, occlusion = 1.0f;
    in.displacementIn = read("displacement", displacement);
    in.occlusionIn = read("occlusion", occlusion);

    const hvusd::UsdPrim prim = shader.GetPrim();
    usdReadCustomAttributes(prim, timeCode, in);
    if (in.sgType == "dielectric" || in.sgType == "conductor")
        return readSgMaterial(prim, in, nodeName, displayName);

    const bool glass = glassCandidate(in);
    Node node;
    if (in.type == "emitter" || in.type == "quick" || in.type == "pbr") {
        const char* kind = in.type == "emitter" ? "emitter" : in.type == "quick" ? "quickMaterial" : "pbr";
        node = findOrCreateNode(nullptr, kind, nodeName, displayName);
        usdWireOpacity(node, in);
        buildExtendedKind(node, in, nodeName, displayName);
    } else {
        node = findOrCreateNode(nullptr, "uber", nodeName, displayName);
        buildUber(node, in, glass, nodeName, displayName);
    }

    if (!node.isTypeOf("pbr")) {
        node["normal"] |= usdInputOutput(in.normalIn, "outNormal");
        if (usdConnected(in.displacementIn)) {
            if (node["normal"].connected())
                in.normalIn.source["normal"] |= usdInputOutput(in.displacementIn, "outAverage");
            else
                node["normal"] |= usdInputOutput(in.displacementIn, "outAverage");
        }
    }
    if (glassByName && !glass && in.type != "sheet" && node.isTypeOf("uber")
        && node.displayName().contains("glass", true)) {
        if (usdDebugEnabled())
            hv::logCustomTs("Reading %s as glass, due to its name.", node.displayName().buf());
        node["base"]["metallic"] = 0.0;
        node["specular"]["weight"] = 0.0;
        node["transmission"]["weight"] = 1.0;
        node["transmission"]["roughness"] = 0.0;
    }
    return node;
}

void ImporterUsd::buildUber(
    Node node, const SurfaceInputs& in, bool glass, const hv::String& nodeName, const hv::String& displayName)
{
    const bool clear = glass || in.type == "sheet";
    const double roughness = clear ? 0.0 : double(in.roughness);
    if (clear) {
        node["thinMedium"]["substrate"] = "disabled";
    } else if (std::fabs(double(in.opacityThreshold)) < 1e-5) {
        usdWireOpacity(node, in);
        if (!usdConnected(in.chosenOpacityIn()) && usdConnected(in.diffuseColorIn))
            node["opacity"] |= usdInputOutput(in.diffuseColorIn, "outAlpha");
    } else {
        Node threshold = findOrCreateNode(nullptr, "scalarOp", nodeName + "_sop", displayName);
        threshold["operation"] = "thresholdValue";
        threshold["valueA"] |= usdInputOutput(in.chosenOpacityIn(), "outAlpha");
        threshold["valueB"] = double(in.opacityThreshold);
        node["opacity"] = double(in.opacity) * 100.0;
        node["opacity"] |= threshold.output("outValue");
    }
    const auto color = [&](Input input) {
        input = in.diffuseColor;
        input |= usdInputOutput(in.diffuseColorIn, "outColor");
    };
    const auto rough = [&](Input input) {
        input = roughness * 100.0;
        input |= usdInputOutput(in.roughnessIn, "outAverage");
    };

    Input base = node["base"];
    base["weight"] = 1.0;
    base["weight"] |= usdInputOutput(in.occlusionIn, "outAverage");
    color(base["color"]);
    base["diffuseRoughness"] = 0.0;
    base["metallic"] = double(in.metallic);
    base["metallic"] |= usdInputOutput(in.metallicIn, "outAverage");
    rough(base["metallicRoughness"]);
    base["anisotropy"] = 0.0;
    base["rotation"] = 0.0;

    Input specular = node["specular"];
    specular["weight"] = 1.0;
    specular["weight"] |= usdInputOutput(in.metallicIn, "outAverage", true);
    specular["ior"] = double(in.ior);
    rough(specular["roughness"]);
    specular["anisotropy"] = 0.0;
    specular["rotation"] = 0.0;

    Input transmission = node["transmission"];
    transmission["weight"] = 0.0;
    color(transmission["color"]);
    transmission["depth"] = 3.0;
    transmission["ior"] = double(in.ior);
    rough(transmission["roughness"]);
    transmission["anisotropy"] = 0.0;
    transmission["rotation"] = 0.0;
    transmission["dispersion"] = in.dispersion;
    transmission["abbe"] = double(in.abbe);

    Input subsurface = node["subsurface"];
    subsurface["weight"] = 0.0;
    color(subsurface["color"]);
    color(subsurface["radius"]);
    subsurface["scale"] = 3.0;
    subsurface["anisotropy"] = 3.0;

    Input thinMedium = node["thinMedium"];
    thinMedium["weight"] = 0.0;
    color(thinMedium["color"]);
    thinMedium["albedo"] = 0.0;
    color(thinMedium["scattering"]);
    thinMedium["anisotropy"] = 0.0;

    Input thinFilm = node["thinFilm"];
    thinFilm["thickness"] = 0.0;
    thinFilm["ior"] = 1.5;
    thinFilm["applyTo"] = "both";

    if (in.useSpecularWorkflow != 0 && usdConnected(in.specularColorIn)) {
        base["metallic"].disconnect();
        base["metallicRoughness"].disconnect();
        specular["weight"] |= usdInputOutput(in.specularColorIn, "outAverage");
    }
    if (std::fabs(double(in.clearcoat)) >= 1e-5 || usdConnected(in.clearcoatIn)) {
        specular["weight"] = double(in.clearcoat);
        specular["weight"] |= usdInputOutput(in.clearcoatIn, "outAverage");
        specular["roughness"] = double(in.clearcoatRoughness) * 100.0;
        specular["roughness"] |= usdInputOutput(in.clearcoatRoughnessIn, "outAverage");
    }
}

} // namespace hv::didod_sdk
