// The abstract texture kind: its colour is the texture coordinate, (u, v, 0, 1). Derived kinds
// start their blocks with its part and bind and cache it the same way.
#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;

namespace {

struct TextureKindInfo {
    auto slots() { return std::tie(texture); }
    TextureNodeInfo texture;
};
static_assert(sizeof(TextureKindInfo) == sizeof(TextureNodeInfo));

} // namespace

DIDOD_NODE_INIT_FREE(texture, TextureKindInfo)

DIDOD_NODE_EXPORT bool texturePrep(INode* node, void* data)
{
    return prepNodeInfo<TextureKindInfo>(node, data) != nullptr;
}

DIDOD_NODE_EXPORT bool textureEval(EvalCtx* ctx, void* result)
{
    const TextureKindInfo* info = evalNodeInfo<TextureKindInfo>(ctx);
    if (!info) return false;
    const hv::math::Vec2d uv = info->texture.uvCoord.eval(ctx);
    return evalTextureOutput(ctx, result, info->texture, {uv.c[0], uv.c[1], 0.0, 1.0});
}
