#pragma once
// Node info blocks of the texture-coordinate transform kinds, texform and mayaTexform.
#include <cstdint>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/graph/TextureSlots.h"

namespace hv::didod_sdk {

struct TexformNodeInfo {
    auto slots()
    {
        return std::tie(texture, uvCoord, mirrorU, mirrorV, wrapU, wrapV, stagger, autoAspect, repeat, offset,
            rotate, modeSlot, center, flipU, flipV, outU, outV, outUV);
    }

    TextureNodeInfo texture;
    NodeInputSlot<hv::math::Vec2d> uvCoord {"uvCoord"};
    NodeInputSlot<bool> mirrorU {"mirrorU"};
    NodeInputSlot<bool> mirrorV {"mirrorV"};
    NodeInputSlot<bool> wrapU {"wrapU"};
    NodeInputSlot<bool> wrapV {"wrapV"};
    NodeInputSlot<bool> stagger {"stagger"};
    NodeInputSlot<bool> autoAspect {"autoAspect"};
    NodeInputSlot<hv::math::Vec2d> repeat {"repeat"};
    NodeInputSlot<hv::math::Vec2d> offset {"offset"};
    NodeInputSlot<double> rotate {"rotate"};
    NodeInputSlot<hv::String> modeSlot {"mode"};
    NodeInputSlot<hv::math::Vec2d> center {"center"};
    NodeInputSlot<bool> flipU {"flipU"};
    NodeInputSlot<bool> flipV {"flipV"};
    NodeOutputSlot outU {"outU"};
    NodeOutputSlot outV {"outV"};
    NodeOutputSlot outUV {"outUV"};
    int32_t mode = 0;    // 0 standard, 1 decal, 2 usd
    Output aspectOutput; // the real "outAspect" of the first node fed by "outUV" that has one
};

struct MayaTexformNodeInfo {
    auto slots()
    {
        return std::tie(texture, uvCoord, coverage, translateFrame, rotateFrame, mirrorU, mirrorV, wrapU,
            wrapV, stagger, repeat, offset, rotate, flipU, flipV, outU, outV, outUV);
    }

    TextureNodeInfo texture;
    NodeInputSlot<hv::math::Vec2d> uvCoord {"uvCoord"};
    NodeInputSlot<hv::math::Vec2d> coverage {"coverage"};
    NodeInputSlot<hv::math::Vec2d> translateFrame {"translateFrame"};
    NodeInputSlot<double> rotateFrame {"rotateFrame"};
    NodeInputSlot<bool> mirrorU {"mirrorU"};
    NodeInputSlot<bool> mirrorV {"mirrorV"};
    NodeInputSlot<bool> wrapU {"wrapU"};
    NodeInputSlot<bool> wrapV {"wrapV"};
    NodeInputSlot<bool> stagger {"stagger"};
    NodeInputSlot<hv::math::Vec2d> repeat {"repeat"};
    NodeInputSlot<hv::math::Vec2d> offset {"offset"};
    NodeInputSlot<double> rotate {"rotate"};
    NodeInputSlot<bool> flipU {"flipU"};
    NodeInputSlot<bool> flipV {"flipV"};
    NodeOutputSlot outU {"outU"};
    NodeOutputSlot outV {"outV"};
    NodeOutputSlot outUV {"outUV"};
};

// floor(x) as a 32-bit tile index, saturating; NaN gives 0.
int32_t tileIndex(double x);

} // namespace hv::didod_sdk
