#include "didod_sdk/graph/TextureSlots.h"

namespace hv::didod_sdk {

TextureNodeInfo::TextureNodeInfo()
{
    static const char* const names[kOutputCount]
        = {"outColor", "outColorInv", "outAlpha", "outAlphaInv", "outAverage", "outAverageInv", "outMin",
            "outMax", "outR", "outG", "outB", "outA", "outRInv", "outGInv", "outBInv", "outAInv"};
    for (int i = 0; i < kOutputCount; ++i) outputs[i].name = names[i];
}

bool TextureNodeInfo::init(interfaces::INode* node)
{
    if (!uvCoord.init(node)) return false;
    for (NodeOutputSlot& slot : outputs)
        if (!slot.init(node)) return false;
    return true;
}

Texture3dNodeInfo::Texture3dNodeInfo() = default;

bool Texture3dNodeInfo::init(interfaces::INode* node)
{
    return texture.init(node) && projectionSlot.init(node) && spaceSlot.init(node) && xformSlot.init(node);
}

bool Texture3dNodeInfo::prepProjection()
{
    if (!projectionSlot.prep() || !spaceSlot.prep() || !xformSlot.prep()) return false;
    setNumbers();
    return true;
}

void Texture3dNodeInfo::setNumbers()
{
    const hv::String spaceText = spaceSlot.eval(nullptr);
    if (hv::String::compareNoCase(spaceText.buf(), "object") == 0)
        space = 0;
    else if (hv::String::compareNoCase(spaceText.buf(), "world") == 0)
        space = 2;
    else
        space = 1;
    static const char* const projections[]
        = {"cubic", "planar", "spherical", "cylindrical", "screen", "screenFit"};
    const hv::String projectionText = projectionSlot.eval(nullptr);
    projection = 0;
    for (int i = 0; i < 6; ++i)
        if (hv::String::compareNoCase(projectionText.buf(), projections[i]) == 0) {
            projection = i + 1;
            break;
        }
}

} // namespace hv::didod_sdk
