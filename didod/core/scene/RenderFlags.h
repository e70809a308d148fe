#pragma once
// The render-flag word of an instance, read from the "renderFlags" node of a transform.
#include <cstdint>

#include "didod_sdk/api/Handles.h"

namespace hv::didod {

enum RenderFlagBits : uint32_t {
    RenderVisibleToCamera = 0x0004,
    RenderVisibleInReflection = 0x0008,
    RenderVisibleInRefraction = 0x0010,
    RenderVisibleToIndirect = 0x0020,
    RenderCastsShadows = 0x0040,
    RenderCapturesShadows = 0x0080,
    RenderPathVisible = 0x0100,
    RenderMarked = 0x0200,
    RenderBooleanRemove = 0x0400,
    RenderBooleanSubtract = 0x0800,
    RenderBooleanCut = 0x1000,
    RenderCallerFlag = 0x2000,
};

// The word for the node's "renderFlags" node: the caller bits (visible -> 0x100, flag -> 0x2000)
// plus the visibility and shadow bits the node leaves on (all five without a node; an input the
// node lacks reads as off) and its boolean role ("remove", "subtract", "cut", compared exactly).
uint32_t readRenderFlags(const hv::didod_sdk::Node& node, bool visible, bool flag);

} // namespace hv::didod
