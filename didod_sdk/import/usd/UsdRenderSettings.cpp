// The stage's render settings: the material binding purposes to try, the render products and
// the node names of the first product's cameras.
#include "didod_sdk/import/usd/ImporterUsd.h"

namespace hv::didod_sdk {

void ImporterUsd::readRenderSettings()
{
    renderSettings = hvusd::UsdRenderSettings::GetStageRenderSettings(stage);
    materialBindingPurposes.clear();
    if (!renderSettings.GetPrim().IsValid() || !renderSettings.IsCompatible()) {
        materialBindingPurposes << "full"
                                << "preview" << hv::String();
        renderCameraNames.clear();
        return;
    }
    const hvusd::UsdAttribute purposes = renderSettings.GetMaterialBindingPurposesAttr();
    hvusd::VtArray<hvusd::TfToken> tokens;
    if (purposes.IsValid() && purposes.Get(&tokens, timeCode))
        for (const hvusd::TfToken& t : tokens) materialBindingPurposes.push_back(hv::String(t.GetText()));
    if (materialBindingPurposes.empty())
        materialBindingPurposes << "preview"
                                << "full";
    if (!materialBindingPurposes.back().isEmpty()) materialBindingPurposes.push_back(hv::String());

    hvusd::SdfPathVector targets;
    const hvusd::UsdRelationship products = renderSettings.GetProductsRel();
    if (products.IsValid() && products.GetTargets(&targets))
        for (const hvusd::SdfPath& t : targets) {
            const hvusd::UsdPrim prim = stage->GetPrimAtPath(t);
            if (prim.IsValid()) renderProducts.emplace_back(prim);
        }
    if (renderProducts.empty()) return;
    hvusd::SdfPathVector cameras;
    const hvusd::UsdRelationship camera = renderProducts.front().GetCameraRel();
    if (camera.IsValid() && camera.GetTargets(&cameras))
        for (const hvusd::SdfPath& t : cameras) {
            const hv::String name = usdPathToNodeName(namePrefix, t);
            if (!name.isEmpty()) renderCameraNames.push_back(name);
        }
}

} // namespace hv::didod_sdk
