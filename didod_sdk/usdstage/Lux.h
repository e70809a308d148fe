#pragma once
// Light schemas: the light and shaping APIs and the light types.
#include "didod_sdk/usdstage/Geom.h"

namespace hvusd {

// The inputs every light has, on the light API and on the light types alike.
#define HVUSD_LIGHT_INPUT_ATTRS                                                                              \
    HVUSD_ATTR(GetIntensityAttr, "inputs:intensity")                                                         \
    HVUSD_ATTR(GetExposureAttr, "inputs:exposure")                                                           \
    HVUSD_ATTR(GetColorAttr, "inputs:color")                                                                 \
    HVUSD_ATTR(GetDiffuseAttr, "inputs:diffuse")                                                             \
    HVUSD_ATTR(GetSpecularAttr, "inputs:specular")                                                           \
    HVUSD_ATTR(GetNormalizeAttr, "inputs:normalize")                                                         \
    HVUSD_ATTR(GetEnableColorTemperatureAttr, "inputs:enableColorTemperature")                               \
    HVUSD_ATTR(GetColorTemperatureAttr, "inputs:colorTemperature")

HVUSD_API(UsdLuxLightAPI, "LightAPI")
bool IsCompatible() const { return compatibleApi(schemaName); }
HVUSD_LIGHT_INPUT_ATTRS
HVUSD_ATTR(GetShaderIdAttr, "light:shaderId")
HVUSD_ATTR(GetMaterialSyncModeAttr, "light:materialSyncMode")
HVUSD_REL(GetFiltersRel, "light:filters")
HVUSD_END

HVUSD_API(UsdLuxShapingAPI, "ShapingAPI")
bool IsCompatible() const { return compatibleApi(schemaName); }
HVUSD_ATTR(GetShapingFocusAttr, "inputs:shaping:focus")
HVUSD_ATTR(GetShapingFocusTintAttr, "inputs:shaping:focusTint")
HVUSD_ATTR(GetShapingConeAngleAttr, "inputs:shaping:cone:angle")
HVUSD_ATTR(GetShapingConeSoftnessAttr, "inputs:shaping:cone:softness")
HVUSD_ATTR(GetShapingIesFileAttr, "inputs:shaping:ies:file")
HVUSD_ATTR(GetShapingIesAngleScaleAttr, "inputs:shaping:ies:angleScale")
HVUSD_ATTR(GetShapingIesNormalizeAttr, "inputs:shaping:ies:normalize")
HVUSD_END

#define HVUSD_LIGHT_INPUTS                                                                                   \
    HVUSD_LIGHT_INPUT_ATTRS                                                                                  \
    UsdLuxLightAPI LightAPI() const { return UsdLuxLightAPI(prim_); }

HVUSD_TYPED(UsdLuxBoundableLightBase, UsdGeomBoundable, "BoundableLightBase")
HVUSD_LIGHT_INPUTS
HVUSD_END
HVUSD_TYPED(UsdLuxNonboundableLightBase, UsdGeomXformable, "NonboundableLightBase")
HVUSD_LIGHT_INPUTS
HVUSD_END
HVUSD_TYPED(UsdLuxSphereLight, UsdLuxBoundableLightBase, "SphereLight")
HVUSD_ATTR(GetRadiusAttr, "inputs:radius")
HVUSD_ATTR(GetTreatAsPointAttr, "treatAsPoint")
HVUSD_END
HVUSD_TYPED(UsdLuxRectLight, UsdLuxBoundableLightBase, "RectLight")
HVUSD_ATTR(GetWidthAttr, "inputs:width")
HVUSD_ATTR(GetHeightAttr, "inputs:height")
HVUSD_ATTR(GetTextureFileAttr, "inputs:texture:file")
HVUSD_END
HVUSD_TYPED(UsdLuxDiskLight, UsdLuxBoundableLightBase, "DiskLight")
HVUSD_ATTR(GetRadiusAttr, "inputs:radius")
HVUSD_END
HVUSD_TYPED(UsdLuxCylinderLight, UsdLuxBoundableLightBase, "CylinderLight")
HVUSD_ATTR(GetLengthAttr, "inputs:length")
HVUSD_ATTR(GetRadiusAttr, "inputs:radius")
HVUSD_ATTR(GetTreatAsLineAttr, "treatAsLine")
HVUSD_END
HVUSD_TYPED(UsdLuxDistantLight, UsdLuxNonboundableLightBase, "DistantLight")
HVUSD_ATTR(GetAngleAttr, "inputs:angle")
HVUSD_END
HVUSD_TYPED(UsdLuxDomeLight, UsdLuxNonboundableLightBase, "DomeLight")
HVUSD_ATTR(GetTextureFileAttr, "inputs:texture:file")
HVUSD_ATTR(GetTextureFormatAttr, "inputs:texture:format")
HVUSD_ATTR(GetGuideRadiusAttr, "guideRadius")
HVUSD_ATTR(GetPoleAxisAttr, "poleAxis")
HVUSD_REL(GetPortalsRel, "portals")
HVUSD_END

} // namespace hvusd
