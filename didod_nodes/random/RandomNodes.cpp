// randomNumber: a uniform draw in a band around a mean, one stream per evaluation or per
// instance. decimalTime: a decimal time of day split into hours, minutes and seconds.
#include "didod_nodes/random/RandomNodes.h"

#include <algorithm>

#include "didod_nodes/NodeKind.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::didod_nodes::toInt32Saturated;
using hv::didod_nodes::writeReal;

DIDOD_NODE_INIT_FREE(randomNumber, RandomNumberNodeInfo)
DIDOD_NODE_INIT_FREE(decimalTime, DecimalTimeNodeInfo)

DIDOD_NODE_EXPORT bool randomNumberPrep(INode* node, void* data)
{
    RandomNumberNodeInfo* info = prepNodeInfo<RandomNumberNodeInfo>(node, data);
    if (!info) return false;
    const long seed = info->seed.eval(nullptr);
    info->counter.store(seed < 0 ? 0 : seed);
    return true;
}

DIDOD_NODE_EXPORT bool randomNumberEval(EvalCtx* ctx, void* result)
{
    const RandomNumberNodeInfo* info = evalNodeInfo<RandomNumberNodeInfo>(ctx);
    if (!info) return false;
    const long seed = info->seed.eval(ctx);
    const double mean = info->mean.eval(ctx);
    const double deviation = info->deviation.eval(ctx);
    const uint64_t stream = seed >= 0 ? static_cast<uint64_t>(info->counter.fetch_add(1)) : ctx->id;
    hv::PcgRng rng(stream);
    const double v = rng.uniformDouble();
    if (!info->outValue.requested(*ctx) || !result) return false;
    return writeReal(result, v * (mean + deviation) + (1 - v) * (mean - deviation));
}

DIDOD_NODE_EXPORT bool decimalTimePrep(INode* node, void* data)
{
    DecimalTimeNodeInfo* info = prepNodeInfo<DecimalTimeNodeInfo>(node, data);
    if (!info) return false;
    const double t = info->time.eval(nullptr);
    const int32_t h = toInt32Saturated(t);
    const double minutes = (t - h) * 60;
    const int32_t m = toInt32Saturated(minutes);
    const int32_t s = toInt32Saturated((minutes - m) * 60);
    info->hour = std::clamp<int32_t>(h, 0, 24);
    info->minute = std::clamp<int32_t>(m, 0, 60);
    info->second = std::clamp<int32_t>(s, 0, 60);
    return true;
}

DIDOD_NODE_EXPORT bool decimalTimeEval(EvalCtx* ctx, void* result)
{
    const DecimalTimeNodeInfo* info = evalNodeInfo<DecimalTimeNodeInfo>(ctx);
    if (!info || !result) return false;
    int64_t value;
    if (info->outHour.requested(*ctx))
        value = info->hour;
    else if (info->outMinute.requested(*ctx))
        value = info->minute;
    else if (info->outSecond.requested(*ctx))
        value = info->second;
    else
        return false;
    *static_cast<uint64_t*>(result) = static_cast<uint64_t>(value);
    return true;
}
