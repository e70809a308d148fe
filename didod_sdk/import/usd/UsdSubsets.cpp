// The materials of a mesh: the bound material on the mesh's transform node (unless it is the
// one already in effect) and one "materials" element per face subset of the material-bind
// family, each with its material and the subset's face indices.
#include <vector>

#include "didod_sdk/import/usd/ImporterUsd.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

bool sameNode(const Node& a, const Node& b) { return a.impl() == b.impl(); }

} // namespace

hv::String ImporterUsd::subsetMaterialKey(const hvusd::UsdPrim& subset, hvusd::UsdPrim* material)
{
    hv::String key;
    const hvusd::UsdAttribute named = subset.GetAttribute(hvusd::TfToken("sg:material:binding"));
    if (named.IsValid()) {
        const hv::String text(usdGetOr(named, timeCode, hvusd::TfToken()).GetText());
        if (!text.isEmpty()) {
            *material = stage->GetPrimAtPath(hvusd::SdfPath(text.buf()));
            key = usdObjectNodeName(namePrefix, *material);
            if (key.isEmpty()) {
                const hv::String scenePath = hv::String("/Scene/") + text.fromFirst('/').fromFirst('/');
                *material = stage->GetPrimAtPath(hvusd::SdfPath(scenePath.buf()));
                key = usdObjectNodeName(namePrefix, *material);
            }
        }
    }
    if (!key.isEmpty()) return key;
    const hvusd::UsdRelationship rel = subset.GetRelationship(hvusd::TfToken("material:binding"));
    if (rel.IsValid()) {
        hvusd::SdfPathVector targets;
        if (!rel.GetTargets(&targets) || targets.empty()) rel.GetForwardedTargets(&targets);
        if (!targets.empty()) {
            *material = stage->GetPrimAtPath(targets.front());
            key = usdObjectNodeName(namePrefix, *material);
        }
    }
    return key;
}

void ImporterUsd::assignMeshMaterials(InheritedMaterial& inherited, Node xform, const hvusd::UsdPrim& prim,
    const hv::String& displayName, const hv::String& usdName)
{
    const hvusd::UsdShadeMaterialBindingAPI binding(prim);
    hvusd::UsdShadeMaterial material;
    for (const hv::String& purpose : materialBindingPurposes) {
        material = binding.ComputeBoundMaterial(hvusd::TfToken(purpose.buf()), nullptr, true);
        if (material.GetPrim().IsValid()) break;
    }
    const hv::String key
        = material.GetPrim().IsValid() ? usdPathToNodeName(namePrefix, material.GetPath()) : hv::String();
    if (!key.isEmpty()) {
        if (!materialNodes.contains(key)) readMaterialBinding(nullptr, material.GetPrim());
        if (const Node* bound = materialNodes.find(key)) {
            if (!sameNode(*bound, inherited.materialNode)) {
                xform["material"] = *bound;
                inherited.materialNode = *bound;
            }
        } else if (fallbackMaterials) {
            hv::logWarning("USD: Failed to find bound material for path %s", key.buf());
        }
    }

    const std::vector<hvusd::UsdGeomSubset> subsets = binding.GetMaterialBindSubsets();
    if (subsets.empty()) return;
    const hvusd::TfToken familyType = binding.GetMaterialBindSubsetsFamilyType();
    if (familyType != "partition" && familyType != "nonOverlapping" && usdDebugEnabled())
        hv::logCustomTs(
            "Illegal '%s' materialBind familyType on mesh %s. Must be 'partition' or 'nonOverlapping'.",
            familyType.GetText(), displayName.buf());

    bool first = true;
    for (size_t i = 0; i < subsets.size(); ++i) {
        const hvusd::UsdGeomSubset& subset = subsets[i];
        hvusd::TfToken elementType;
        const hvusd::UsdAttribute elementAttr = subset.GetElementTypeAttr();
        if (elementAttr.IsValid() && !elementAttr.Get(&elementType, timeCode)) elementType = hvusd::TfToken();
        const hvusd::TfToken family = usdGetOr(subset.GetFamilyNameAttr(), timeCode, hvusd::TfToken());
        if (elementType != "face" || family != "materialBind" || !subset.GetPrim().IsValid()) continue;

        hvusd::UsdPrim materialPrim;
        const hv::String subsetKey = subsetMaterialKey(subset.GetPrim(), &materialPrim);
        hvusd::VtArray<int> faces;
        const hvusd::UsdAttribute indicesAttr = subset.GetIndicesAttr();
        if (indicesAttr.IsValid() && !indicesAttr.Get(&faces, timeCode)) faces = {};
        if (!subsetKey.isEmpty() && !materialNodes.contains(subsetKey))
            readMaterialBinding(nullptr, materialPrim);
        const Node* found = subsetKey.isEmpty() ? nullptr : materialNodes.find(subsetKey);
        Node node = found ? *found : Node();

        Input list = xform["materials"];
        Input element = first && list.inputCount() > 0 ? list[0ul] : list.appendElement();
        first = false;
        if (!node.isNullHandle() && sameNode(node, inherited.materialNode)) {
            if (usdDebugEnabled())
                hv::logCustomTs("Skipping main mat subset %s on %s", node.id().buf(), displayName.buf());
            node = Node();
        }
        if (!node.isNullHandle() && node.isTypeOf("emitter")) {
            hv::logWarning("USD: Skipping unsupported assignment of emitter '%s' to geom subset %d of '%s'.",
                node.id().buf(), static_cast<int>(i), usdName.buf());
        } else {
            element["material"] = node;
        }
        // The indices are written as unsigned 32-bit values, the same bits as the USD ints.
        std::vector<uint32_t> faceIndices(faces.begin(), faces.end());
        element["indices"].setBuffer(hv::BufRef {faceIndices.empty() ? nullptr : faceIndices.data(),
            hv::DataType::UInt32, faceIndices.size(), 4, 0, false});
    }
}

} // namespace hv::didod_sdk
