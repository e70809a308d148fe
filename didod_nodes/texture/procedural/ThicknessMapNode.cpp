// The `thicknessMap` kind: a scalar mapped between a minimum and a maximum thickness for thin
// films. Values typed in (micrometres) count in thousandths; connected values arrive as they are.
#include <cmath>
#include <utility>

#include "didod_nodes/NodeKind.h"
#include "didod_sdk/graph/TextureSlots.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;

namespace {

struct ThicknessMapNodeInfo {
    auto slots() { return std::tie(texture3d, map, min, max, outThickness); }

    Texture3dNodeInfo texture3d;
    NodeInputSlot<double> map {"map"};
    NodeInputSlot<double> min {"min"};
    NodeInputSlot<double> max {"max"};
    NodeOutputSlot outThickness {"outThickness"};
};

// The slot's value, in thousandths when its input is not connected now.
double thickness(const NodeInputSlot<double>& slot, EvalCtx* ctx)
{
    const double v = slot.eval(ctx);
    return slot.input && slot.input->connected() ? v : v * 0.001;
}

} // namespace

DIDOD_NODE_INIT_PREP_FREE(thicknessMap, ThicknessMapNodeInfo)

DIDOD_NODE_EXPORT bool thicknessMapEval(EvalCtx* ctx, void* result)
{
    const ThicknessMapNodeInfo* info = evalNodeInfo<ThicknessMapNodeInfo>(ctx);
    if (!info || !info->outThickness.requested(*ctx)) return false;
    const double map = thickness(info->map, ctx);
    double lo = thickness(info->min, ctx), hi = thickness(info->max, ctx);
    if (lo > hi) std::swap(lo, hi);
    return result && hv::didod_nodes::writeReal(result, std::fma(hi - lo, map, lo));
}
