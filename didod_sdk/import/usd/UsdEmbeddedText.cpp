// Scene text carried by a stage: the nodes a prim's "didod_qsa" attribute declares, and the
// pre- and post-processing texts of the "didod_preprocess_data" and "didod_postprocess_data"
// xforms with the scene's nicknames. The text is parsed as scene data, never run.
#include "didod_sdk/import/usd/ImporterUsd.h"
#include "didod_sdk/api/SceneNicknames.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

bool replacePrePostNickname(hv::String& text, const hv::String& nickname, Node node)
{
    if (node.isNullHandle() || node.id() == nickname) return false;
    if (!text.contains(nickname)) return false;
    text = text.replace(nickname, node.id(), false, false);
    if (usdDebugEnabled())
        hv::logCustomTs("pre/post: replaced '%s' with '%s'", nickname.buf(), node.id().buf());
    return true;
}

hv::String ImporterUsd::readEmbeddedScene(const hvusd::UsdPrim& prim)
{
    if (!usdPrimPassesDefaultPredicate(prim)) return hv::String();
    // Only authored attributes can carry the text; their order is that of all attributes.
    for (const hvusd::UsdAttribute& attr : prim.GetAuthoredAttributes()) {
        if (!attr.IsValid() || !hv::String(attr.GetName().GetText()).contains("didod_qsa", true)) continue;
        std::string value;
        if (!attr.Get(&value, hvusd::UsdTimeCode::EarliestTime()) || value.empty()) return hv::String();
        return hv::String(value.c_str()).replace("\\n", "\n", false, false);
    }
    return hv::String();
}

ImporterUsd::EmbeddedNodes ImporterUsd::readEmbeddedNodes(
    const hvusd::UsdPrim& prim, const hv::StringVector& kinds)
{
    EmbeddedNodes record;
    record.text = readEmbeddedScene(prim);
    if (record.text.isEmpty()) return record;
    record.sortNodes(embeddedNodesOf(record.text, kinds, false));
    return record;
}

NodeVector ImporterUsd::embeddedNodesOf(const hv::String& text, const hv::StringVector& kinds, bool firstOnly)
{
    Scene parseScene = importMode ? scratchScene.clone() : targetScene;
    parseScene.parse(text);
    const NodeVector candidates = parseScene.nodes(kinds, true);
    Scene reference = definitionsScene.clone();
    reference.parse(text);
    NodeVector list;
    for (const Node& node : candidates) {
        if (reference.findNode(node.id()).isNullHandle()) continue;
        list.push_back(importMode ? targetScene.cloneNode(node, true, true) : node);
        if (firstOnly) break;
    }
    return list;
}

Node ImporterUsd::readEmbeddedNode(const hvusd::UsdPrim& prim, const hv::String& type)
{
    const hv::String text = readEmbeddedScene(prim);
    if (text.isEmpty()) return Node();
    const NodeVector list = embeddedNodesOf(text, hv::StringVector {type}, true);
    return list.empty() ? Node() : list.front();
}

void ImporterUsd::gatherPrePostData(const hvusd::UsdPrim& prim)
{
    if (!usdPrimPassesDefaultPredicate(prim)) return;
    if (prim.IsA<hvusd::UsdShadeMaterial>() || prim.IsA<hvusd::UsdShadeShader>()
        || prim.IsA<hvusd::UsdGeomSubset>())
        return;
    if (prim.IsA<hvusd::UsdGeomPointInstancer>()) {
        const hvusd::UsdGeomPointInstancer instancer(prim);
        hvusd::SdfPathVector targets;
        if (instancer && instancer.GetPrototypesRel().GetTargets(&targets))
            for (const hvusd::SdfPath& t : targets) gatherPrePostData(stage->GetPrimAtPath(t));
        return;
    }
    if (prim.GetPrototype().IsValid()) return;
    if (prim.IsA<hvusd::UsdGeomXform>()) {
        const hv::String name = usdNodeName(prim);
        if (name.compareNoCase("didod_preprocess_data") == 0)
            preTexts.push_back(readEmbeddedScene(prim));
        else if (name.compareNoCase("didod_postprocess_data") == 0)
            postTexts.push_back(readEmbeddedScene(prim));
    }
    primCount += 1;
    for (const hvusd::UsdPrim& child : prim.GetChildren()) gatherPrePostData(child);
}

void ImporterUsd::applyPrePostData(Scene scene, bool pre, const hv::StringVector& texts)
{
    if (scene.isNullHandle() || texts.empty()) return;
    for (const hv::String& stored : texts) {
        if (stored.isEmpty()) continue;
        hv::String text = stored;
        const std::vector<SceneNickname> nicknames = sceneNicknames(scene);
        if (const SceneNickname* missing = missingNickname(nicknames, scene, text)) {
            hv::logError("USD: didod_%sprocess_data names '%s', but the scene has no %s; it is not applied.",
                pre ? "pre" : "post", missing->nickname, missing->role);
            continue;
        }
        for (const SceneNickname& n : nicknames) replacePrePostNickname(text, n.nickname, n.node);
        if (!scene.parse(text))
            hv::logError("USD: Failed to parse didod_%sprocess_data.", pre ? "pre" : "post");
    }
}

} // namespace hv::didod_sdk
