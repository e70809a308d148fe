#pragma once
// The values a light prim shares through its light and shaping APIs, read once per light.
#include "didod_sdk/usdstage/Usd.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

// The light API's values; the defaults when the API is not applied (hasLightApi false).
struct UsdLightParams {
    bool hasLightApi = false;
    hv::String shaderId;
    hv::String materialSyncMode {"noMaterialResponse"};
    float intensity = 1.0f;
    float exposure = 1.0f;
    float diffuse = 1.0f;
    float specular = 1.0f;
    bool normalize = false;
    hv::math::Rgbad color {1.0, 1.0, 1.0, 1.0};
    bool enableColorTemperature = false;
    float colorTemperature = 6500.0f;

    UsdLightParams(const hvusd::UsdPrim& prim, hvusd::UsdTimeCode timeCode);
};

// The shaping API's values: without the API a cone of 90 degrees; with it, 0 for what cannot
// be read.
struct UsdShapingParams {
    bool hasShapingApi = false;
    float coneAngle = 90.0f;
    float coneSoftness = 0.0f;
    float focus = 0.0f;
    hv::math::Rgbad focusTint {0.0, 0.0, 0.0, 1.0};
    float iesAngleScale = 0.0f;
    hv::String iesFile;
    bool iesNormalize = false;

    UsdShapingParams(const hvusd::UsdPrim& prim, hvusd::UsdTimeCode timeCode);
};

// An intensity of at least 100 multiplied by the factor (0.1 or 0.01) until it falls below
// 100; one that is not finite counts as unreadable and gives 1.
float usdReducedIntensity(float intensity, float factor);

} // namespace hv::didod_sdk
