// The colorRamp kind: a scalar mapped to a colour through stops sorted by position at Prep, in
// the closest, linear or smooth-step mode. Stop positions and the mode are fixed between Preps;
// stop colours and the value follow their connections at every Eval.
#include <algorithm>
#include <numeric>
#include <vector>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/utility/ElementSlots.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::IInput;
using hv::didod_nodes::INode;
using hv::math::Rgbad;

namespace {

enum class RampMode : int32_t { Closest = 0, Linear = 1, SmoothStep = 2 };

struct ColorRampStop {
    const NodeInputSlot<Rgbad>* colour = nullptr; // into the block's slot array
    double position = 0;
    double inverseSpan = 0; // 1 / (position - previous position), 0 below 2^-126
};

struct ColorRampNodeInfo {
    auto slots() { return std::tie(texture, value); }

    TextureNodeInfo texture;
    NodeInputSlot<double> value {"value"};
    std::vector<NodeInputSlot<Rgbad>> stopColours; // element order
    std::vector<ColorRampStop> stops;              // by position
    RampMode mode = RampMode::Linear;
};

Rgbad mix(const Rgbad& lo, const Rgbad& hi, double t)
{
    return {t * hi.r + (1 - t) * lo.r, t * hi.g + (1 - t) * lo.g, t * hi.b + (1 - t) * lo.b,
        t * hi.a + (1 - t) * lo.a};
}

Rgbad rampColour(const ColorRampNodeInfo& info, EvalCtx* ctx)
{
    const double v = info.value.eval(ctx);
    const std::vector<ColorRampStop>& s = info.stops;
    if (s.empty()) return {0, 0, 0, 1};
    if (s.size() == 1 || v <= s[0].position) return s[0].colour->eval(ctx);
    size_t i = 1;
    while (i < s.size() && !(v <= s[i].position)) ++i;
    if (i == s.size()) return s.back().colour->eval(ctx);
    const ColorRampStop& lo = s[i - 1];
    const ColorRampStop& hi = s[i];
    switch (info.mode) {
    case RampMode::Closest:
        return (hi.position - v) < (v - lo.position) ? hi.colour->eval(ctx) : lo.colour->eval(ctx);
    case RampMode::SmoothStep: {
        const float t = float((v - lo.position) * hi.inverseSpan);
        const double w = double(t * t * (3.0f - 2.0f * t));
        return mix(lo.colour->eval(ctx), hi.colour->eval(ctx), w);
    }
    case RampMode::Linear:
        break;
    }
    return mix(lo.colour->eval(ctx), hi.colour->eval(ctx), (v - lo.position) * hi.inverseSpan);
}

} // namespace

DIDOD_NODE_EXPORT bool colorRampInit(INode* node, void** data)
{
    if (!initNodeInfo<ColorRampNodeInfo>(node, data)) return false;
    ColorRampNodeInfo* info = static_cast<ColorRampNodeInfo*>(*data);
    info->stops.clear();
    info->stopColours.clear();
    return true;
}

DIDOD_NODE_EXPORT bool colorRampPrep(INode* node, void* data)
{
    ColorRampNodeInfo* info = prepNodeInfo<ColorRampNodeInfo>(node, data);
    if (!info) return false;
    IInput* stops = node->findInput(hv::String("stops"));
    const unsigned long n = stops ? stops->inputCount() : 0;

    info->mode = RampMode::Linear;
    hv::String mode;
    if (IInput* in = node->findInput(hv::String("mode")); in && in->asString(mode, false, nullptr)) {
        if (mode == "closest")
            info->mode = RampMode::Closest;
        else if (mode == "smoothStep")
            info->mode = RampMode::SmoothStep;
    }

    info->stops.clear();
    info->stopColours.assign(n, NodeInputSlot<Rgbad>());
    std::vector<double> positions(n, 0.0);
    for (unsigned long k = 0; k < n; ++k) {
        IInput* element = stops->input(k);
        IInput* position = element ? element->input(hv::String("position")) : nullptr;
        if (position && !position->asReal(positions[k], true, nullptr)) positions[k] = 0;
        hv::didod_nodes::bindElementSlot(
            info->stopColours[k], node, hv::didod_nodes::elementInputPath(element, "color"));
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(
        order.begin(), order.end(), [&positions](size_t a, size_t b) { return positions[a] < positions[b]; });
    constexpr double kSmallestNormalFloat = 1.1754943508222875e-38; // 2^-126
    for (size_t i = 0; i < n; ++i) {
        ColorRampStop stop;
        stop.colour = &info->stopColours[order[i]];
        stop.position = positions[order[i]];
        if (i > 0) {
            const double d = stop.position - info->stops.back().position;
            stop.inverseSpan = d >= kSmallestNormalFloat ? 1 / d : 0;
        }
        info->stops.push_back(stop);
    }
    return true;
}

DIDOD_NODE_EXPORT bool colorRampEval(EvalCtx* ctx, void* result)
{
    const ColorRampNodeInfo* info = evalNodeInfo<ColorRampNodeInfo>(ctx);
    if (!info) return false;
    return evalTextureOutput(ctx, result, info->texture, rampColour(*info, ctx));
}

DIDOD_NODE_EXPORT bool colorRampFree(INode*, void** data) { return freeNodeInfo<ColorRampNodeInfo>(data); }
