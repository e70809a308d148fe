// The bitmapTexture kind: a picture handed over in memory (8-bit or float RGB or RGBA texels with
// its width and height) mapped onto the UV square, read at the nearest texel and composited over
// the border colour by its alpha; outside the square, the border colour. The texels stay owned by
// the input values; the block only points at them from one Prep to the next.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/utility/VectorOutputs.h"
#include "hv_core/ds/BufRef.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::math::Rgbad;

namespace {

struct BitmapTextureNodeInfo {
    auto slots()
    {
        return std::tie(uvCoord, colorSpace, interpolation, borderColor, xRes, yRes, ldrRgb, ldrRgba, hdrRgb,
            hdrRgba, outColor, outColorInv, outVector, outVectorInv, outAlpha, outAlphaInv, outRes, outMin,
            outMax, outAverage, outAverageInv);
    }

    NodeInputSlot<hv::math::Vec2d> uvCoord {"uvCoord"};
    NodeInputSlot<hv::String> colorSpace {"colorSpace"};
    NodeInputSlot<hv::String> interpolation {"interpolation"};
    NodeInputSlot<Rgbad> borderColor {"borderColor"};
    NodeInputSlot<unsigned long> xRes {"xRes"};
    NodeInputSlot<unsigned long> yRes {"yRes"};
    NodeInputSlot<hv::BufRef> ldrRgb {"ldrRgb"};
    NodeInputSlot<hv::BufRef> ldrRgba {"ldrRgba"};
    NodeInputSlot<hv::BufRef> hdrRgb {"hdrRgb"};
    NodeInputSlot<hv::BufRef> hdrRgba {"hdrRgba"};
    NodeOutputSlot outColor {"outColor"};
    NodeOutputSlot outColorInv {"outColorInv"};
    NodeOutputSlot outVector {"outVector"};
    NodeOutputSlot outVectorInv {"outVectorInv"};
    NodeOutputSlot outAlpha {"outAlpha"};
    NodeOutputSlot outAlphaInv {"outAlphaInv"};
    NodeOutputSlot outRes {"outRes"};
    NodeOutputSlot outMin {"outMin"};
    NodeOutputSlot outMax {"outMax"};
    NodeOutputSlot outAverage {"outAverage"};
    NodeOutputSlot outAverageInv {"outAverageInv"};

    // The picture chosen at Prep.
    bool hasPicture = false;
    bool byteTexels = false;
    int channels = 0;
    const unsigned char* texels = nullptr; // into the chosen input's value
    uint64_t texelCount = 0;               // texels the buffer's bytes hold
    hv::String colorSpaceText, interpolationText;
    bool borderConnected = false;
};

// Texels of `channels` components of `componentBytes` each that the buffer's bytes hold, whatever
// its element type.
uint64_t texelsHeld(const hv::BufRef& b, int channels, unsigned componentBytes)
{
    if (!b.ptr) return 0;
    const uint64_t bytes = uint64_t(b.count) * hv::typeSize(b.type);
    return bytes / (uint64_t(channels) * componentBytes);
}

bool choosePicture(BitmapTextureNodeInfo& info)
{
    struct Candidate {
        const hv::BufRef& buffer;
        int channels;
        bool bytes;
    };
    const Candidate order[] = {{info.hdrRgba.value, 4, false}, {info.hdrRgb.value, 3, false},
        {info.ldrRgba.value, 4, true}, {info.ldrRgb.value, 3, true}};
    for (const Candidate& c : order) {
        if (c.buffer.count == 0) continue;
        const uint64_t n = texelsHeld(c.buffer, c.channels, c.bytes ? 1 : 4);
        if (n == 0) return false;
        info.texels = static_cast<const unsigned char*>(c.buffer.ptr) + c.buffer.offset;
        info.texelCount = n;
        info.channels = c.channels;
        info.byteTexels = c.bytes;
        return true;
    }
    return false;
}

Rgbad texel(const BitmapTextureNodeInfo& info, uint64_t i)
{
    Rgbad c {0, 0, 0, 1};
    double* out = &c.r;
    if (info.byteTexels) {
        const unsigned char* p = info.texels + i * info.channels;
        for (int k = 0; k < info.channels; ++k) out[k] = double(float(p[k]) * 0.003921569f);
    } else {
        float v[4];
        std::memcpy(v, info.texels + i * info.channels * sizeof(float), info.channels * sizeof(float));
        for (int k = 0; k < info.channels; ++k) out[k] = v[k];
    }
    return c;
}

// The scalar outputs of a colour: alpha as given, average, minimum and maximum of (r, g, b).
bool answerScalars(
    const EvalCtx& ctx, void* result, const BitmapTextureNodeInfo& info, const Rgbad& c, double alpha)
{
    double v;
    if (info.outAlpha.requested(ctx))
        v = alpha;
    else if (info.outAlphaInv.requested(ctx))
        v = 1 - alpha;
    else if (info.outAverage.requested(ctx))
        v = (c.r + c.g + c.b) * (1.0 / 3);
    else if (info.outAverageInv.requested(ctx))
        v = (3 - c.b - (c.r + c.g)) * (1.0 / 3);
    else if (info.outMin.requested(ctx))
        v = std::min(c.r, std::min(c.g, c.b));
    else if (info.outMax.requested(ctx))
        v = std::max(c.r, std::max(c.g, c.b));
    else
        return false;
    return result && hv::didod_nodes::writeReal(result, v);
}

bool answerColour(const EvalCtx& ctx, void* result, const BitmapTextureNodeInfo& info, const Rgbad& c)
{
    const bool inv = info.outColorInv.requested(ctx);
    if (!inv && !info.outColor.requested(ctx)) return false;
    if (!result) return false;
    const double v[4] = {inv ? 1 - c.r : c.r, inv ? 1 - c.g : c.g, inv ? 1 - c.b : c.b, inv ? 1 - c.a : c.a};
    hv::didod_nodes::writeReals(result, v, 4);
    return true;
}

} // namespace

DIDOD_NODE_INIT_FREE(bitmapTexture, BitmapTextureNodeInfo)

DIDOD_NODE_EXPORT bool bitmapTexturePrep(INode* node, void* data)
{
    BitmapTextureNodeInfo* info = prepNodeInfo<BitmapTextureNodeInfo>(node, data);
    if (!info) return false;
    info->hasPicture = false;
    info->channels = 0;
    info->texels = nullptr;
    info->texelCount = 0;
    info->colorSpaceText = info->colorSpace.value;
    info->interpolationText = info->interpolation.value;
    info->borderConnected = info->borderColor.input->connected();
    info->hasPicture = choosePicture(*info);
    return true;
}

DIDOD_NODE_EXPORT bool bitmapTextureEval(EvalCtx* ctx, void* result)
{
    const BitmapTextureNodeInfo* info = evalNodeInfo<BitmapTextureNodeInfo>(ctx);
    if (!info) return false;
    const unsigned long xRes = info->xRes.eval(ctx), yRes = info->yRes.eval(ctx);
    if (info->outRes.requested(*ctx)) {
        const double res[2] = {double(float(xRes)), double(float(yRes))};
        if (!result) return false;
        hv::didod_nodes::writeReals(result, res, 2);
        return true;
    }
    const hv::math::Vec2d uv = info->uvCoord.eval(ctx);
    const Rgbad border = info->borderColor.eval(ctx);
    const double u = uv.c[0], v = uv.c[1];
    bool answered = false;
    if (!info->hasPicture || !(u >= 0 && u <= 1 && v >= 0 && v <= 1)) {
        if (hv::didod_nodes::evalVectorOutputs(
                *ctx, result, info->outVector, info->outVectorInv, &border.r, answered))
            return answered;
        if (answerColour(*ctx, result, *info, border)) return true;
        const double alpha = info->borderConnected ? border.a : 0;
        return answerScalars(*ctx, result, *info, border, alpha);
    }
    uint64_t column = uint64_t(std::floor(u * double(xRes)));
    uint64_t row = uint64_t(std::floor(v * double(yRes)));
    if (xRes != 0) column = std::min<uint64_t>(column, xRes - 1);
    if (yRes != 0) row = std::min<uint64_t>(row, yRes - 1);
    const uint64_t index = std::min<uint64_t>(row * xRes + column, info->texelCount - 1);
    Rgbad c = texel(*info, index);
    if (hv::didod_nodes::evalVectorOutputs(*ctx, result, info->outVector, info->outVectorInv, &c.r, answered))
        return answered;
    if (std::fabs(1 - c.a) >= 1e-12) {
        c.r = c.a * c.r + (1 - c.a) * border.r;
        c.g = c.a * c.g + (1 - c.a) * border.g;
        c.b = c.a * c.b + (1 - c.a) * border.b;
    }
    if (answerColour(*ctx, result, *info, c)) return true;
    const double alpha = info->channels == 4 ? c.a : (c.r + c.g + c.b) * (1.0 / 3);
    return answerScalars(*ctx, result, *info, c, alpha);
}
