// The rgbXform kind: one colour (`map`) inverted, turned in hue, changed in saturation,
// brightness and contrast through one 4 x 4 colour matrix, and clamped. When `map` comes from a
// node that publishes its colour space ("outColorSpace"), the adjustments are made in that space:
// linear to it first, back to linear for the colour outputs.
#include <algorithm>
#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/utility/VectorOutputs.h"
#include "didod_sdk/color/ColorProcessors.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::didod_sdk::interfaces::IOutput;
using hv::math::Mat4d;
using hv::math::Rgbad;

namespace {

struct RgbXformNodeInfo {
    auto slots()
    {
        return std::tie(
            texture, map, hue, saturation, brightness, contrast, invert, min, max, outVector, outVectorInv);
    }

    TextureNodeInfo texture;
    NodeInputSlot<Rgbad> map {"map"};
    NodeInputSlot<double> hue {"hue"};
    NodeInputSlot<double> saturation {"saturation"};
    NodeInputSlot<double> brightness {"brightness"};
    NodeInputSlot<double> contrast {"contrast"};
    NodeInputSlot<bool> invert {"invert"};
    NodeInputSlot<double> min {"min"};
    NodeInputSlot<double> max {"max"};
    NodeOutputSlot outVector {"outVector"};
    NodeOutputSlot outVectorInv {"outVectorInv"};
    Mat4d matrix {};                       // applied to the row vector (r, g, b, 1)
    bool adjust = false;                   // a constant adjustment is not negligible
    bool perPoint = true;                  // an adjustment is connected: the matrix is built per evaluation
    oiio::ColorProcessorHandle toLinear;   // the source's space to "linear"
    oiio::ColorProcessorHandle fromLinear; // "linear" to the source's space
};

Mat4d identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

// Hue h (half turns), saturation s, brightness b, contrast c with the luminance weights w:
// z = H (S x) + d (1, 1, 1), stored transposed for the row vector.
Mat4d colourMatrix(double h, double s, double b, double c, const double w[3])
{
    const double theta = h * hv::math::kPi;
    const double sn = std::sin(theta), cs = std::cos(theta);
    const double a0 = cs + (1 - cs) / 3;
    const double a1 = (1 - cs) / 3 - sn * 0.5773502691896257;
    const double a2 = (1 - cs) / 3 + sn * 0.5773502691896257;
    const double H[3][3] = {{a0, a1, a2}, {a2, a0, a1}, {a1, a2, a0}};
    const double k = 1 + c * c * c;
    const double rowSum = a0 + a1 + a2;
    const double d = (b * b * b - 0.5 * c * c * c) * rowSum;
    Mat4d m {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) // (H S)_ij = k (1 + s) H_ij - k s (row sum of H) w_j
            m(j, i) = k * (1 + s) * H[i][j] - k * s * rowSum * w[j];
    m(3, 0) = m(3, 1) = m(3, 2) = d;
    m(3, 3) = 1;
    return m;
}

void applyMatrix(const Mat4d& m, double* rgb)
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    for (int j = 0; j < 3; ++j) rgb[j] = r * m(0, j) + g * m(1, j) + b * m(2, j) + m(3, j);
}

const double* weights(const RgbXformNodeInfo& info)
{
    static const double kSourceSpace[3] = {0.3086, 0.6094, 0.0820};
    static const double kLinear[3] = {0.2125, 0.7154, 0.0721};
    return info.toLinear ? kSourceSpace : kLinear;
}

// The colour space published by the node that `map` is connected to; empty when there is none.
hv::String sourceColourSpace(const RgbXformNodeInfo& info)
{
    IOutput* source = info.map.input ? info.map.input->output() : nullptr;
    INode* node = source ? source->node() : nullptr;
    if (!node || !node->hasOutput(hv::String("outColorSpace"), AttrType::Null)) return {};
    IOutput* space = node->output(hv::String("outColorSpace"));
    hv::String name;
    if (!space || !space->asString(name, nullptr)) return {};
    return name;
}

} // namespace

DIDOD_NODE_EXPORT bool rgbXformInit(INode* node, void** data)
{
    if (!initNodeInfo<RgbXformNodeInfo>(node, data)) return false;
    RgbXformNodeInfo* info = static_cast<RgbXformNodeInfo*>(*data);
    info->matrix = identity();
    info->adjust = false;
    info->perPoint = true;
    info->toLinear.reset();
    info->fromLinear.reset();
    return true;
}

DIDOD_NODE_EXPORT bool rgbXformPrep(INode* node, void* data)
{
    RgbXformNodeInfo* info = prepNodeInfo<RgbXformNodeInfo>(node, data);
    if (!info) return false;
    // Connected adjustments are read once without a context for the constant flags.
    const double h = info->hue.eval(nullptr), s = info->saturation.eval(nullptr);
    const double c = info->contrast.eval(nullptr), b = info->brightness.eval(nullptr);
    info->matrix = identity();
    info->adjust
        = std::fabs(h) >= 1e-12 || std::fabs(s) >= 1e-12 || std::fabs(c) >= 1e-12 || std::fabs(b) >= 1e-12;
    info->perPoint = info->hue.input->connected() || info->saturation.input->connected()
        || info->contrast.input->connected() || info->brightness.input->connected();
    info->toLinear.reset();
    info->fromLinear.reset();
    const hv::String space = sourceColourSpace(*info);
    if (!space.isEmpty()) {
        info->toLinear = sharedColorProcessor(space, hv::String("linear"));
        info->fromLinear = sharedColorProcessor(hv::String("linear"), space);
    }
    if (!info->perPoint) info->matrix = colourMatrix(h, s, b, c, weights(*info));
    return true;
}

DIDOD_NODE_EXPORT bool rgbXformEval(EvalCtx* ctx, void* result)
{
    const RgbXformNodeInfo* info = evalNodeInfo<RgbXformNodeInfo>(ctx);
    if (!info) return false;
    Rgbad c = info->map.eval(ctx);
    // The map's own alpha, neither inverted nor clamped.
    if (info->texture.outputs[2].requested(*ctx)) return result && hv::didod_nodes::writeReal(result, c.a);
    if (info->texture.outputs[3].requested(*ctx))
        return result && hv::didod_nodes::writeReal(result, 1 - c.a);
    applyColorProcessor(info->fromLinear, &c.r);
    const double lo = info->min.eval(ctx), hi = info->max.eval(ctx);
    if (info->invert.eval(ctx)) c = {1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
    if (info->perPoint) {
        const Mat4d m = colourMatrix(info->hue.eval(ctx), info->saturation.eval(ctx),
            info->brightness.eval(ctx), info->contrast.eval(ctx), weights(*info));
        applyMatrix(m, &c.r);
    } else if (info->adjust) {
        applyMatrix(info->matrix, &c.r);
    }
    for (double* v : {&c.r, &c.g, &c.b}) *v = std::min(std::max(*v, lo), hi);
    bool answered = false;
    if (hv::didod_nodes::evalVectorOutputs(*ctx, result, info->outVector, info->outVectorInv, &c.r, answered))
        return answered;
    applyColorProcessor(info->toLinear, &c.r);
    return hv::didod_nodes::evalClampedTextureOutput(ctx, result, info->texture, c);
}

DIDOD_NODE_EXPORT bool rgbXformFree(INode*, void** data) { return freeNodeInfo<RgbXformNodeInfo>(data); }
