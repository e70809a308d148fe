#pragma once
// Render settings schemas.
#include "didod_sdk/usdstage/Schema.h"

namespace hvusd {

HVUSD_TYPED(UsdRenderSettingsBase, UsdTyped, "RenderSettingsBase")
HVUSD_ATTR(GetResolutionAttr, "resolution")
HVUSD_ATTR(GetPixelAspectRatioAttr, "pixelAspectRatio")
HVUSD_ATTR(GetAspectRatioConformPolicyAttr, "aspectRatioConformPolicy")
HVUSD_ATTR(GetDataWindowNDCAttr, "dataWindowNDC")
HVUSD_ATTR(GetDisableMotionBlurAttr, "disableMotionBlur")
HVUSD_ATTR(GetDisableDepthOfFieldAttr, "disableDepthOfField")
HVUSD_REL(GetCameraRel, "camera")
HVUSD_END

HVUSD_TYPED(UsdRenderSettings, UsdRenderSettingsBase, "RenderSettings")
HVUSD_ATTR(GetIncludedPurposesAttr, "includedPurposes")
HVUSD_ATTR(GetMaterialBindingPurposesAttr, "materialBindingPurposes")
HVUSD_ATTR(GetRenderingColorSpaceAttr, "renderingColorSpace")
HVUSD_REL(GetProductsRel, "products")
// The prim the stage's "renderSettingsPrimPath" metadata names; invalid when none.
static UsdRenderSettings GetStageRenderSettings(const UsdStagePtr& stage)
{
    if (!stage) return UsdRenderSettings();
    VtValue v = stage->GetMetadata("renderSettingsPrimPath");
    if (!v.IsHolding<std::string>() || v.UncheckedGet<std::string>().empty()) return UsdRenderSettings();
    return UsdRenderSettings(stage->GetPrimAtPath(SdfPath(v.UncheckedGet<std::string>())));
}
HVUSD_END

HVUSD_TYPED(UsdRenderProduct, UsdRenderSettingsBase, "RenderProduct")
HVUSD_ATTR(GetProductTypeAttr, "productType")
HVUSD_ATTR(GetProductNameAttr, "productName")
HVUSD_REL(GetOrderedVarsRel, "orderedVars")
HVUSD_END

HVUSD_TYPED(UsdRenderVar, UsdTyped, "RenderVar")
HVUSD_ATTR(GetDataTypeAttr, "dataType")
HVUSD_ATTR(GetSourceNameAttr, "sourceName")
HVUSD_ATTR(GetSourceTypeAttr, "sourceType")
HVUSD_END

} // namespace hvusd
