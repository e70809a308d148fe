// Material prims to nodes, once per import: the material of the prim's embedded scene text when
// it defines one (a blend material before the materials it blends), else the translation of its
// preview surface; the search for preview surfaces and the helpers that walk a shader tree.
#include <vector>

#include "didod_sdk/import/usd/ImporterUsd.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

hv::String primName(const hvusd::UsdPrim& prim) { return hv::String(prim.GetName().GetText()); }

// The surface among several: "PBRShader", else "material_shader" (the last of each name), else
// the first.
hvusd::UsdShadeShader chooseSurface(const std::vector<hvusd::UsdShadeShader>& list)
{
    hvusd::UsdShadeShader first, second, third;
    for (const hvusd::UsdShadeShader& shader : list) {
        const hv::String name = usdNodeName(shader.GetPrim());
        if (name == "PBRShader")
            first = shader;
        else if (name == "material_shader")
            second = shader;
        else if (!third.GetPrim().IsValid())
            third = shader;
    }
    if (first.GetPrim().IsValid()) return first;
    if (second.GetPrim().IsValid()) return second;
    return third;
}

} // namespace

void usdCollectPreviewSurfaces(
    const hvusd::UsdPrim& prim, hvusd::UsdTimeCode time, std::vector<hvusd::UsdShadeShader>& list)
{
    const hvusd::TfToken id = usdGetOr(prim.GetAttribute(hvusd::TfToken("info:id")), time, hvusd::TfToken());
    if (id == "UsdPreviewSurface" && prim.IsValid()) list.push_back(hvusd::UsdShadeShader(prim));
    for (const hvusd::UsdPrim& child : prim.GetFilteredChildren(hvusd::UsdPrimDefaultPredicate))
        usdCollectPreviewSurfaces(child, time, list);
}

Node ImporterUsd::readMaterialBinding(bool* found, const hvusd::UsdPrim& material)
{
    if (found) *found = false;
    if (!usdPrimPassesDefaultPredicate(material)) return Node();
    if (!material.IsA<hvusd::UsdShadeMaterial>()) {
        if (usdDebugEnabled()) hv::logCustomTs("Skipping possible material: %s", primName(material).buf());
        return Node();
    }
    const hv::String key = usdObjectNodeName(namePrefix, material);
    if (const Node* cached = materialNodes.find(key)) {
        if (found) *found = true;
        return *cached;
    }

    const hv::String text = readEmbeddedScene(material);
    if (!text.isEmpty()) {
        Scene scene = importMode ? scratchScene.clone() : targetScene;
        const NodeVector before = scene.nodes(hv::String("material"), false);
        scene.parse(text);
        Node candidate;
        for (const Node& node : scene.nodes(hv::String("material"), true)) {
            if (before.contains(node)) continue;
            if (candidate.isNullHandle() || node.isTypeOf("blendMaterial")) candidate = node;
        }
        Node result;
        if (!candidate.isNullHandle())
            result = importMode ? targetScene.cloneNode(candidate, true, true) : candidate;
        if (!result.isNullHandle()) {
            materialNodes.set(key, result);
            return result;
        }
        hv::logWarning("USD: Failed to find material in QSA text: %s", text.buf());
    }

    std::vector<hvusd::UsdShadeShader> surfaces;
    usdCollectPreviewSurfaces(material, timeCode, surfaces);
    hvusd::UsdShadeShader surface;
    if (surfaces.size() == 1) {
        surface = surfaces.front();
    } else if (surfaces.empty()) {
        if (usdDebugEnabled())
            hv::logCustomTs("no UsdPreviewSurface found for material %s.", primName(material).buf());
    } else {
        if (usdDebugEnabled())
            hv::logCustomTs("there are %d UsdPreviewSurface Shaders for material %s.",
                static_cast<int>(surfaces.size()), primName(material).buf());
        surface = chooseSurface(surfaces);
    }

    if (surface.GetPrim().IsValid()) {
        Node node = readMaterial(material, hvusd::UsdPrim(), surface.ConnectableAPI(), hv::String());
        if (!node.isNullHandle()) node.setDisplayName(usdShortName(material));
        materialNodes.set(key, node);
        return node;
    }
    if (!fallbackMaterials) return Node();
    if (usdDebugEnabled()) hv::logCustomTs("failed to find preview surface for %s", primName(material).buf());
    Node placeholder
        = findOrCreateNode(nullptr, "quickMaterial", key.toSimpleCID("unnamed"), usdShortName(material));
    placeholder["color"] = fallbackColor;
    materialNodes.set(key, placeholder);
    return placeholder;
}

void ImporterUsd::readSubtreeMaterials(const hvusd::UsdPrim& prim)
{
    readMaterialBinding(nullptr, prim);
    for (const hvusd::UsdPrim& child : prim.GetFilteredChildren(hvusd::UsdPrimDefaultPredicate))
        readSubtreeMaterials(child);
}

void ImporterUsd::createShaderPlaceholders(const hvusd::UsdPrim& prim)
{
    if (!usdPrimPassesDefaultPredicate(prim)) return;
    if (prim.IsA<hvusd::UsdShadeShader>()) {
        const hv::String key = usdObjectNodeName(namePrefix, prim);
        if (!colorNodes.contains(key))
            colorNodes.set(
                key, findOrCreateNode(nullptr, "color", key.toSimpleCID("unnamed"), usdNodeName(prim)));
    }
    for (const hvusd::UsdPrim& child : prim.GetFilteredChildren(hvusd::UsdPrimDefaultPredicate))
        createShaderPlaceholders(child);
}

void ImporterUsd::readConnectedShader(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
    const hvusd::UsdShadeConnectableAPI& shader, const hv::String& inputName)
{
    hv::String sourceName;
    hvusd::UsdShadeAttributeType sourceType;
    const hvusd::UsdShadeConnectableAPI source
        = getUsdConnectedSource(shader, inputName, sourceName, sourceType);
    if (source.GetPrim().IsValid() && source.IsCompatible())
        readMaterial(materialPrim, consumerPrim, source, inputName);
}

} // namespace hv::didod_sdk
