#include "didod_sdk/graph/TextureSlots.h"

#include "didod_sdk/interfaces/IInput.h"

namespace hv::didod_sdk {

hv::String NodeInputSlot::text() const
{
    if (!useValue && input) {
        hv::String s;
        if (input->asString(s, true, nullptr)) return s;
    }
    return value;
}

TextureNodeInfo::TextureNodeInfo()
{
    static const char* const names[kOutputCount]
        = {"outColor", "outColorInv", "outAlpha", "outAlphaInv", "outAverage", "outAverageInv", "outMin",
            "outMax", "outR", "outG", "outB", "outA", "outRInv", "outGInv", "outBInv", "outAInv"};
    uvCoord.name = "uvCoord";
    for (int i = 0; i < kOutputCount; ++i) outputs[i].name = names[i];
}

Texture3dNodeInfo::Texture3dNodeInfo() = default;

void Texture3dNodeInfo::prep()
{
    const hv::String spaceText = spaceSlot.text();
    if (spaceText.compareNoCase("object") == 0)
        space = 0;
    else if (spaceText.compareNoCase("world") == 0)
        space = 2;
    else
        space = 1;
    static const char* const projections[]
        = {"cubic", "planar", "spherical", "cylindrical", "screen", "screenFit"};
    const hv::String projectionText = projectionSlot.text();
    projection = 0;
    for (int i = 0; i < 6; ++i)
        if (projectionText.compareNoCase(projections[i]) == 0) {
            projection = i + 1;
            break;
        }
}

} // namespace hv::didod_sdk
