// Value kinds: a real with a range, a per-cent value, a text, a directory and a file path.
#include "didod_nodes/value/ValueNodes.h"

#include "didod_nodes/NodeKind.h"
#include "hv_core/fs/Path.h"
#include "hv_core/text/StringVector.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::didod_nodes::writeReal;

namespace {

bool writeString(void* result, const hv::String& text)
{
    *static_cast<hv::String*>(result) = text;
    return true;
}

// max when value > max (or value is not a number), else value when value > min, else min.
double clampToRange(double value, double min, double max)
{
    if (!(value <= max)) return max;
    return value > min ? value : min;
}

template <class Info>
bool prepOnly(INode* node, void* data)
{
    return prepNodeInfo<Info>(node, data) != nullptr;
}

} // namespace

DIDOD_NODE_INIT_FREE(number, NumberNodeInfo)
DIDOD_NODE_INIT_FREE(percent, PercentNodeInfo)
DIDOD_NODE_INIT_FREE(string, StringNodeInfo)
DIDOD_NODE_INIT_FREE(dir, DirNodeInfo)
DIDOD_NODE_INIT_FREE(path, PathNodeInfo)

DIDOD_NODE_EXPORT bool numberPrep(INode* node, void* data) { return prepOnly<NumberNodeInfo>(node, data); }
DIDOD_NODE_EXPORT bool percentPrep(INode* node, void* data) { return prepOnly<PercentNodeInfo>(node, data); }
DIDOD_NODE_EXPORT bool stringPrep(INode* node, void* data) { return prepOnly<StringNodeInfo>(node, data); }
DIDOD_NODE_EXPORT bool dirPrep(INode* node, void* data) { return prepOnly<DirNodeInfo>(node, data); }
DIDOD_NODE_EXPORT bool pathPrep(INode* node, void* data) { return prepOnly<PathNodeInfo>(node, data); }

DIDOD_NODE_EXPORT bool numberEval(EvalCtx* ctx, void* result)
{
    const NumberNodeInfo* info = evalNodeInfo<NumberNodeInfo>(ctx);
    if (!info || !result) return false;
    const double value = info->value.eval(ctx);
    const bool asValue = info->outValue.requested(*ctx), asPercent = info->outPercent.requested(*ctx),
               asString = info->outString.requested(*ctx);
    if (!asValue && !asPercent && !asString) return false;
    const double min = info->min.eval(ctx);
    const double max = info->max.eval(ctx);
    if (asPercent) return writeReal(result, (value - min) / (max - min));
    const double clamped = clampToRange(value, min, max);
    return asValue ? writeReal(result, clamped) : writeString(result, hv::String::format(clamped));
}

DIDOD_NODE_EXPORT bool percentEval(EvalCtx* ctx, void* result)
{
    const PercentNodeInfo* info = evalNodeInfo<PercentNodeInfo>(ctx);
    if (!info || !result) return false;
    const double value = info->value.eval(ctx);
    if (info->outValue.requested(*ctx)) {
        const double min = info->min.eval(ctx);
        const double max = info->max.eval(ctx);
        return writeReal(result, (value - min) / (max - min));
    }
    return info->outString.requested(*ctx) && writeString(result, hv::String::format(value));
}

DIDOD_NODE_EXPORT bool stringEval(EvalCtx* ctx, void* result)
{
    const StringNodeInfo* info = evalNodeInfo<StringNodeInfo>(ctx);
    if (!info || !result) return false;
    const hv::String text = info->value.eval(ctx);
    return info->outValue.requested(*ctx) && writeString(result, text);
}

DIDOD_NODE_EXPORT bool dirEval(EvalCtx* ctx, void* result)
{
    const DirNodeInfo* info = evalNodeInfo<DirNodeInfo>(ctx);
    if (!info || !result) return false;
    const hv::String text = info->dir.eval(ctx);
    return info->outDir.requested(*ctx) && writeString(result, text);
}

namespace hv::didod_sdk {

bool answerPathOutput(const PathNodeInfo& info, EvalCtx* ctx, void* result)
{
    if (!ctx || !result) return false;
    const hv::String dir = info.dir.eval(ctx);
    const hv::String file = info.file.eval(ctx);
    const hv::String ext = info.ext.eval(ctx);
    if (info.outDir.requested(*ctx)) return writeString(result, dir);
    if (info.outFile.requested(*ctx)) return writeString(result, file);
    if (info.outExt.requested(*ctx)) return writeString(result, ext);
    if (info.outPath.requested(*ctx))
        return writeString(result, hv::Path::join(hv::StringVector {dir, file + ext}));
    return false;
}

} // namespace hv::didod_sdk

DIDOD_NODE_EXPORT bool pathEval(EvalCtx* ctx, void* result)
{
    const PathNodeInfo* info = evalNodeInfo<PathNodeInfo>(ctx);
    return info && answerPathOutput(*info, ctx, result);
}
