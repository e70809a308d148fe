// The light and shaping API values of a light prim, with the defaults for what is missing.
#include "didod_sdk/import/usd/UsdLightParams.h"

#include "didod_sdk/import/usd/ImporterUsd.h"

namespace hv::didod_sdk {

namespace {

template <class T>
T readOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, const T& fallback)
{
    T value;
    return attr.IsValid() && attr.Get(&value, time) ? value : fallback;
}

hv::math::Rgbad readRgb(
    const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, const hv::math::Rgbad& fallback)
{
    hvusd::GfVec3f c;
    if (!attr.IsValid() || !attr.Get(&c, time)) return fallback;
    return {double(c[0]), double(c[1]), double(c[2]), 1.0};
}

} // namespace

UsdLightParams::UsdLightParams(const hvusd::UsdPrim& prim, hvusd::UsdTimeCode timeCode)
{
    if (!prim.IsValid() || !prim.HasAPI<hvusd::UsdLuxLightAPI>()) return;
    const hvusd::UsdLuxLightAPI api(prim);
    hasLightApi = true;
    const hvusd::TfToken shader = readOr(api.GetShaderIdAttr(), timeCode, hvusd::TfToken());
    const hvusd::TfToken sync
        = readOr(api.GetMaterialSyncModeAttr(), timeCode, hvusd::TfToken("noMaterialResponse"));
    intensity = readOr(api.GetIntensityAttr(), timeCode, 1.0f);
    exposure = readOr(api.GetExposureAttr(), timeCode, 1.0f);
    diffuse = readOr(api.GetDiffuseAttr(), timeCode, 1.0f);
    specular = readOr(api.GetSpecularAttr(), timeCode, 1.0f);
    normalize = readOr(api.GetNormalizeAttr(), timeCode, false);
    color = readRgb(api.GetColorAttr(), timeCode, {1.0, 1.0, 1.0, 1.0});
    enableColorTemperature = readOr(api.GetEnableColorTemperatureAttr(), timeCode, false);
    colorTemperature = readOr(api.GetColorTemperatureAttr(), timeCode, 6500.0f);
    shaderId = hv::String(shader.GetText());
    materialSyncMode = hv::String(sync.GetText());
}

UsdShapingParams::UsdShapingParams(const hvusd::UsdPrim& prim, hvusd::UsdTimeCode timeCode)
{
    if (!prim.IsValid() || !prim.HasAPI<hvusd::UsdLuxShapingAPI>()) return;
    const hvusd::UsdLuxShapingAPI api(prim);
    hasShapingApi = true;
    coneAngle = readOr(api.GetShapingConeAngleAttr(), timeCode, 0.0f);
    coneSoftness = readOr(api.GetShapingConeSoftnessAttr(), timeCode, 0.0f);
    focus = readOr(api.GetShapingFocusAttr(), timeCode, 0.0f);
    focusTint = readRgb(api.GetShapingFocusTintAttr(), timeCode, {0.0, 0.0, 0.0, 1.0});
    iesAngleScale = readOr(api.GetShapingIesAngleScaleAttr(), timeCode, 0.0f);
    iesFile = usdAssetFilePath(readOr(api.GetShapingIesFileAttr(), timeCode, hvusd::SdfAssetPath()));
    iesNormalize = readOr(api.GetShapingIesNormalizeAttr(), timeCode, false);
}

} // namespace hv::didod_sdk
