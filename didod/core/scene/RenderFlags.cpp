#include "didod/core/scene/RenderFlags.h"
#include "didod_sdk/api/AcceptedNodes.h"

namespace hv::didod {

uint32_t readRenderFlags(const hv::didod_sdk::Node& node, bool visible, bool flag)
{
    const uint32_t caller = (visible ? RenderPathVisible : 0u) | (flag ? RenderCallerFlag : 0u);
    uint32_t word = caller | 0x7Cu;
    const hv::didod_sdk::Node flags = hv::didod_sdk::acceptedNode(node, "renderFlags");
    if (flags.isNullHandle()) return word;
    if (!flags["visibleToCamera"].asBool(true, nullptr)) word = caller | 0x78u;
    if (!flags["visibleInReflection"].asBool(true, nullptr)) word &= ~uint32_t(RenderVisibleInReflection);
    if (!flags["visibleInRefraction"].asBool(true, nullptr)) word &= ~uint32_t(RenderVisibleInRefraction);
    if (!flags["visibleToIndirect"].asBool(true, nullptr)) word &= ~uint32_t(RenderVisibleToIndirect);
    if (!flags["castShadows"].asBool(true, nullptr)) word &= ~uint32_t(RenderCastsShadows);
    if (flags["captureShadows"].asBool(true, nullptr)) word |= RenderCapturesShadows;
    const hv::String role = flags["boolean"].asString(true, nullptr);
    if (role == "remove")
        word |= RenderBooleanRemove;
    else if (role == "subtract")
        word |= RenderBooleanSubtract;
    else if (role == "cut")
        word |= RenderBooleanSubtract | RenderBooleanCut;
    return word;
}

} // namespace hv::didod
