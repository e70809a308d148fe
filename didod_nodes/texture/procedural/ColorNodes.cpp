// The constant textures: `color`, a colour optionally varied per instance in hue and value, and
// `randomColor`, a random colour per instance. Both ignore the coordinate; the instance
// identifier seeds the draws, so an instance keeps its colour across renders and machines.
#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/FileTextureNodes.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;

namespace {

struct ColorNodeInfo {
    auto slots() { return std::tie(texture, color, variation); }

    TextureNodeInfo texture;
    NodeInputSlot<hv::math::Rgbad> color {"color"};
    NodeInputSlot<double> variation {"variation"};
    bool varied = false; // the variation read at Prep is not 0
};

struct RandomColorNodeInfo {
    auto slots() { return std::tie(texture); }
    TextureNodeInfo texture;
};

} // namespace

DIDOD_NODE_INIT_FREE(color, ColorNodeInfo)

DIDOD_NODE_EXPORT bool colorPrep(INode* node, void* data)
{
    ColorNodeInfo* info = prepNodeInfo<ColorNodeInfo>(node, data);
    if (!info) return false;
    info->varied = std::fabs(info->variation.eval(nullptr)) >= 1e-12;
    return true;
}

DIDOD_NODE_EXPORT bool colorEval(EvalCtx* ctx, void* result)
{
    const ColorNodeInfo* info = evalNodeInfo<ColorNodeInfo>(ctx);
    if (!info) return false;
    hv::math::Rgbad c = info->color.eval(ctx);
    if (info->varied) {
        const double v = info->variation.eval(ctx);
        hv::PcgRng rng(ctx->id);
        hv::didod_nodes::varyColour(&c.r, v, rng.uniformDouble());
    }
    return evalTextureOutput(ctx, result, info->texture, c);
}

DIDOD_NODE_INIT_PREP_FREE(randomColor, RandomColorNodeInfo)

DIDOD_NODE_EXPORT bool randomColorEval(EvalCtx* ctx, void* result)
{
    const RandomColorNodeInfo* info = evalNodeInfo<RandomColorNodeInfo>(ctx);
    if (!info) return false;
    hv::PcgRng rng(ctx->id);
    const double r = rng.uniformDouble(), g = rng.uniformDouble(), b = rng.uniformDouble();
    const double a = rng.uniformDouble();
    return evalTextureOutput(ctx, result, info->texture, {r, g, b, a});
}
