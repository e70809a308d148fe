// The abstract texture kinds: `texture`, whose colour is the texture coordinate (u, v, 0, 1), and
// `texture3d`, the same colour with the projection inputs bound and their numbers set. Derived
// kinds start their blocks with these parts and bind and cache them the same way.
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

struct Texture3dKindInfo {
    auto slots() { return std::tie(texture3d); }
    Texture3dNodeInfo texture3d;
};
static_assert(sizeof(Texture3dKindInfo) == sizeof(Texture3dNodeInfo));

// The coordinate as a colour, for the standard outputs of a block that starts with the texture part.
bool evalCoordinateColour(EvalCtx* ctx, void* result, const TextureNodeInfo& texture)
{
    const hv::math::Vec2d uv = texture.uvCoord.eval(ctx);
    return evalTextureOutput(ctx, result, texture, {uv.c[0], uv.c[1], 0.0, 1.0});
}

} // namespace

DIDOD_NODE_INIT_PREP_FREE(texture, TextureKindInfo)

DIDOD_NODE_EXPORT bool textureEval(EvalCtx* ctx, void* result)
{
    const TextureKindInfo* info = evalNodeInfo<TextureKindInfo>(ctx);
    return info && evalCoordinateColour(ctx, result, info->texture);
}

DIDOD_NODE_INIT_PREP_FREE(texture3d, Texture3dKindInfo)

DIDOD_NODE_EXPORT bool texture3dEval(EvalCtx* ctx, void* result)
{
    const Texture3dKindInfo* info = evalNodeInfo<Texture3dKindInfo>(ctx);
    return info && evalCoordinateColour(ctx, result, info->texture3d.texture);
}
