// Conversion kinds: vectors from reals, reals from vectors, and one minus a value, optionally in
// a chosen colour space.
#include "didod_nodes/maths/ConversionNodes.h"

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_sdk/color/ColorProcessors.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::didod_nodes::writeReal;
using hv::didod_nodes::writeReals;

namespace {

// One minus each of the three values, in the colour space of the processors.
void invertRgb(const InvertNodeInfo& info, double* xyz)
{
    applyColorProcessor(info.fromLinear, xyz);
    for (int i = 0; i < 3; ++i) xyz[i] = 1.0 - xyz[i];
    applyColorProcessor(info.toLinear, xyz);
}

} // namespace

DIDOD_NODE_EXPORT bool scalarToVectorInit(INode* node, void** data)
{
    if (!initNodeInfo<ScalarToVectorNodeInfo>(node, data)) return false;
    static_cast<ScalarToVectorNodeInfo*>(*data)->useAll = false;
    return true;
}

DIDOD_NODE_EXPORT bool scalarToVectorFree(INode*, void** data)
{
    return freeNodeInfo<ScalarToVectorNodeInfo>(data);
}

DIDOD_NODE_INIT_FREE(vectorToScalar, VectorToScalarNodeInfo)
DIDOD_NODE_INIT_FREE(invert, InvertNodeInfo)

DIDOD_NODE_EXPORT bool scalarToVectorPrep(INode* node, void* data)
{
    ScalarToVectorNodeInfo* info = prepNodeInfo<ScalarToVectorNodeInfo>(node, data);
    if (!info) return false;
    info->useAll = info->all.input->connected();
    return true;
}

DIDOD_NODE_EXPORT bool scalarToVectorEval(EvalCtx* ctx, void* result)
{
    const ScalarToVectorNodeInfo* info = evalNodeInfo<ScalarToVectorNodeInfo>(ctx);
    if (!info) return false;
    double v[4];
    if (info->useAll) {
        v[0] = v[1] = v[2] = v[3] = info->all.eval(ctx);
    } else {
        v[0] = info->x.eval(ctx);
        v[1] = info->y.eval(ctx);
        v[2] = info->z.eval(ctx);
        v[3] = info->w.eval(ctx);
    }
    const int n = info->outVec2.requested(*ctx) ? 2
        : info->outVec3.requested(*ctx)         ? 3
        : info->outVec4.requested(*ctx)         ? 4
                                                : 0;
    if (!n || !result) return false;
    writeReals(result, v, n);
    return true;
}

DIDOD_NODE_EXPORT bool vectorToScalarPrep(INode* node, void* data)
{
    VectorToScalarNodeInfo* info = prepNodeInfo<VectorToScalarNodeInfo>(node, data);
    if (!info) return false;
    info->source = 2;
    if (info->vec2.input->connected()) info->source = 0;
    if (info->vec3.input->connected()) info->source = 1;
    if (info->vec4.input->connected()) info->source = 2;
    return true;
}

DIDOD_NODE_EXPORT bool vectorToScalarEval(EvalCtx* ctx, void* result)
{
    const VectorToScalarNodeInfo* info = evalNodeInfo<VectorToScalarNodeInfo>(ctx);
    if (!info) return false;
    double x = 0, y = 0, z = 0, w = 0;
    const int source = info->source;
    if (source == 0) {
        const auto v = info->vec2.eval(ctx);
        x = v.c[0], y = v.c[1];
    } else if (source == 1) {
        const auto v = info->vec3.eval(ctx);
        x = v.c[0], y = v.c[1], z = v.c[2];
    } else {
        const auto v = info->vec4.eval(ctx);
        x = v.c[0], y = v.c[1], z = v.c[2], w = v.c[3];
    }
    double r;
    if (info->outX.requested(*ctx))
        r = x;
    else if (info->outY.requested(*ctx))
        r = y;
    else if (info->outZ.requested(*ctx))
        r = z;
    else if (info->outW.requested(*ctx))
        r = w;
    else if (info->outAverage.requested(*ctx))
        r = source == 0   ? (x + y) * 0.5
            : source == 1 ? ((x + z) + y) * 0.3333333333333333
                          : ((z + y) + (x + w)) * 0.25;
    else if (info->outMin.requested(*ctx) || info->outMax.requested(*ctx)) {
        const bool lo = info->outMin.requested(*ctx);
        auto pick = [lo](double a, double b) { return lo ? (a < b ? a : b) : (a > b ? a : b); };
        r = source == 0 ? pick(x, y) : source == 1 ? pick(pick(x, z), y) : pick(pick(x, w), pick(z, y));
    } else
        return false;
    return result && writeReal(result, r);
}

DIDOD_NODE_EXPORT bool invertPrep(INode* node, void* data)
{
    InvertNodeInfo* info = prepNodeInfo<InvertNodeInfo>(node, data);
    if (!info) return false;
    info->scalarConnected = info->scalar.input->connected();
    info->vectorConnected = info->vector.input->connected();
    const hv::String space = info->colorSpace.eval(nullptr);
    if (space.isEmpty() || space.compareNoCase("linear") == 0) {
        info->toLinear.reset();
        info->fromLinear.reset();
        return true;
    }
    info->toLinear = sharedColorProcessor(space, hv::String("linear"));
    info->fromLinear = sharedColorProcessor(hv::String("linear"), space);
    return true;
}

DIDOD_NODE_EXPORT bool invertEval(EvalCtx* ctx, void* result)
{
    const InvertNodeInfo* info = evalNodeInfo<InvertNodeInfo>(ctx);
    if (!info) return false;
    if (info->outScalar.requested(*ctx)) {
        double s;
        if (info->scalarConnected)
            s = info->scalar.eval(ctx);
        else if (info->vectorConnected) {
            const auto v = info->vector.eval(ctx);
            s = ((v.c[1] + v.c[2]) + (v.c[0] + v.c[3])) * 0.25;
        } else
            s = info->scalar.value;
        double rgb[3] = {s, s, s};
        invertRgb(*info, rgb);
        return result && writeReal(result, rgb[0]);
    }
    const int n = info->outVec2.requested(*ctx) ? 2
        : info->outVec3.requested(*ctx)         ? 3
        : info->outVec4.requested(*ctx)         ? 4
                                                : 0;
    if (!n) return false;
    hv::math::Vec4d v;
    if (info->vectorConnected)
        v = info->vector.eval(ctx);
    else if (info->scalarConnected) {
        const double s = info->scalar.eval(ctx);
        v = {{s, s, s, s}};
    } else
        v = info->vector.value;
    invertRgb(*info, v.c);
    if (!result) return false;
    writeReals(result, v.c, n);
    return true;
}
