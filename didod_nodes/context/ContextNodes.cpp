// The coordinate context kinds: UV channels, the tangent frame and the bounding box of the
// shaded point, answered from the evaluation context.
#include "didod_nodes/context/ContextNodes.h"

#include <cstdint>

#include "didod_nodes/NodeKind.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::didod_nodes::writeReals;

namespace hv::didod_sdk {

DefaultUVsNodeInfo::DefaultUVsNodeInfo()
{
    static const char* const names[16] = {"uv0", "uv1", "uv2", "uv3", "uv4", "uv5", "uv6", "uv7", "uv8",
        "uv9", "uv10", "uv11", "uv12", "uv13", "uv14", "uv15"};
    for (int i = 0; i < 16; ++i) uv[i].name = names[i];
}

} // namespace hv::didod_sdk

namespace {

bool writeUv(void* result, const EvalCtx::Uv* uvs, unsigned channel)
{
    const double uv[2] = {uvs ? uvs[channel].u : 0.0, uvs ? uvs[channel].v : 0.0};
    writeReals(result, uv, 2);
    return true;
}

} // namespace

DIDOD_NODE_INIT_FREE(defaultUVs, DefaultUVsNodeInfo)
DIDOD_NODE_INIT_FREE(namedUV, NamedUVNodeInfo)
DIDOD_NODE_INIT_FREE(impactInfo, ImpactInfoNodeInfo)

DIDOD_NODE_EXPORT bool defaultUVsPrep(INode* node, void* data)
{
    return getNodeInfo<DefaultUVsNodeInfo>(node, data) != nullptr;
}

DIDOD_NODE_EXPORT bool namedUVPrep(INode* node, void* data)
{
    return getNodeInfo<NamedUVNodeInfo>(node, data) != nullptr;
}

DIDOD_NODE_EXPORT bool impactInfoPrep(INode* node, void* data)
{
    return getNodeInfo<ImpactInfoNodeInfo>(node, data) != nullptr;
}

DIDOD_NODE_EXPORT bool defaultUVsEval(EvalCtx* ctx, void* result)
{
    const DefaultUVsNodeInfo* info = evalNodeInfo<DefaultUVsNodeInfo>(ctx);
    if (!info || !result) return false;
    if (!ctx->uvs) return writeUv(result, nullptr, 0);
    for (unsigned i = 0; i < 16; ++i)
        if (info->uv[i].requested(*ctx)) return writeUv(result, ctx->uvs, i);
    return writeUv(result, nullptr, 0);
}

// Every output answers the UV of the channel the node stands for under the shaded instance's
// transform (channel 0 when unknown).
DIDOD_NODE_EXPORT bool namedUVEval(EvalCtx* ctx, void* result)
{
    const NamedUVNodeInfo* info = evalNodeInfo<NamedUVNodeInfo>(ctx);
    if (!info || !result) return false;
    if (!ctx->uvs) {
        writeUv(result, nullptr, 0);
        return false;
    }
    uint64_t channel = 0;
    if (ctx->parentNode) {
        const uint64_t* found = info->channels.find(reinterpret_cast<uintptr_t>(ctx->parentNode));
        if (found) channel = *found;
    }
    return writeUv(result, ctx->uvs, channel < 16 ? static_cast<unsigned>(channel) : 0u);
}

DIDOD_NODE_EXPORT bool impactInfoEval(EvalCtx* ctx, void* result)
{
    const ImpactInfoNodeInfo* info = evalNodeInfo<ImpactInfoNodeInfo>(ctx);
    if (!info || !result) return false;
    double* out = static_cast<double*>(result);
    if (info->tangentFrame.requested(*ctx)) {
        for (int i = 0; i < 9; ++i) out[i] = ctx->frame.m[i];
    } else if (info->bboxMin.requested(*ctx) || info->bboxMax.requested(*ctx)) {
        const auto& corner = info->bboxMin.requested(*ctx) ? ctx->boundsMin : ctx->boundsMax;
        for (int i = 0; i < 3; ++i) out[i] = corner.c[i];
    } else {
        out[0] = out[1] = 0.0;
    }
    return true;
}
