// The colorBlend kind: layers of colours stacked bottom to top, each blended over the result so
// far by its mode and its opacity times its colour's alpha, the way an image editor combines
// layers. The first element of `colors` is the top layer.
#include <algorithm>
#include <cmath>
#include <vector>

#include "didod/core/texture/ImageLoad.h"
#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/utility/ColorBlend.h"
#include "didod_nodes/texture/utility/ElementSlots.h"
#include "didod_nodes/texture/utility/VectorOutputs.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::IInput;
using hv::didod_nodes::INode;
using hv::math::Rgbad;

namespace hv::didod_nodes {

namespace {

double vividLightValue(double x, double l)
{
    if (l < 0.5) {
        const double t = 2 * l;
        return t == 0 ? 0 : std::max(0.0, 1 + (x - 1) / t);
    }
    const double t = 2 * (l - 0.5);
    return t == 1 ? 1 : std::min(1.0, x / (1 - t));
}

using BlendFn = double (*)(double x, double l);

struct BlendMode {
    const char* name;
    BlendFn f;
};

// Conditions on l test the layer, on x the value so far; the special cases are exact.
const BlendMode kModes[kBlendModeCount] = {
    {"add", [](double x, double l) { return std::min(x + l, 1.0); }},
    {"average", [](double x, double l) { return (x + l) * 0.5; }},
    {"colorBurn", [](double x, double l) { return l == 0 ? 0 : std::max(0.0, 1 + (x - 1) / l); }},
    {"colorDodge", [](double x, double l) { return l == 1 ? 1 : std::min(1.0, x / (1 - l)); }},
    {"darken", [](double x, double l) { return std::min(x, l); }},
    {"difference", [](double x, double l) { return std::fabs(x - l); }},
    {"exclusion", [](double x, double l) { return x + l - 2 * x * l; }},
    {"glow", [](double x, double l) { return x == 1 ? 1 : std::min(1.0, l * l / (1 - x)); }},
    {"hardLight", [](double x, double l) { return l < 0.5 ? 2 * l * x : 1 + (x - 1) * 2 * (1 - l); }},
    {"hardMix", [](double x, double l) { return vividLightValue(x, l) >= 0.5 ? 1.0 : 0.0; }},
    {"ignore", [](double x, double) { return x; }},
    {"lighten", [](double x, double l) { return std::max(x, l); }},
    {"linearBurn", [](double x, double l) { return std::max(x + l - 1, 0.0); }},
    {"linearDodge", [](double x, double l) { return std::min(x + l, 1.0); }},
    {"linearLight",
        [](double x, double l) {
            return l < 0.5 ? std::max(0.0, x + (2 * l - 1)) : std::min(1.0, x + 2 * (l - 0.5));
        }},
    {"multiply", [](double x, double l) { return x * l; }},
    {"negation", [](double x, double l) { return 1 - std::fabs(1 - l - x); }},
    {"normal", [](double, double l) { return l; }},
    {"overlay", [](double x, double l) { return x < 0.5 ? 2 * x * l : 1 + 2 * (l - 1) * (1 - x); }},
    {"phoenix", [](double x, double l) { return std::min(x, l) - std::max(x, l) + 1; }},
    {"pinLight",
        [](double x, double l) { return l < 0.5 ? std::min(x, 2 * l) : std::max(x, 2 * (l - 0.5)); }},
    {"reflect", [](double x, double l) { return l == 1 ? 1 : std::min(1.0, x * x / (1 - l)); }},
    {"screen", [](double x, double l) { return 1 + (1 - x) * (l - 1); }},
    // The square root of a negative value so far counts as 0 instead of giving NaN.
    {"softLight",
        [](double x, double l) {
            return l < 0.5 ? x * (2 * l + (1 - 2 * l) * x)
                           : 2 * x * (1 - l) + std::sqrt(std::max(x, 0.0)) * (2 * l - 1);
        }},
    {"subtract", [](double x, double l) { return std::max(x + l - 1, 0.0); }},
    {"vividLight", vividLightValue},
};

} // namespace

const char* blendModeName(uint32_t mode) { return mode < kBlendModeCount ? kModes[mode].name : ""; }

uint32_t blendModeNumber(const hv::String& name)
{
    for (uint32_t i = 0; i < kBlendModeCount; ++i)
        if (name.compareNoCase(hv::String(kModes[i].name)) == 0) return i;
    return kBlendModeCount;
}

double blendChannel(uint32_t mode, double x, double l) { return kModes[mode].f(x, l); }

double blendLayerChannel(uint32_t mode, double x, double l, double o)
{
    if (mode >= kBlendModeCount || mode == kBlendIgnore) return x;
    if (mode == kBlendMultiply) return x * (o * l + 1 - o);
    return (1 - o) * x + o * kModes[mode].f(x, l);
}

} // namespace hv::didod_nodes

namespace {

using hv::didod_nodes::kBlendIgnore;

struct ColorBlendLayer {
    NodeInputSlot<Rgbad> colour;
    NodeInputSlot<double> opacity;
    uint32_t mode = hv::didod_nodes::kBlendModeCount;
};

struct ColorBlendNodeInfo {
    auto slots() { return std::tie(texture, outVector, outVectorInv); }

    TextureNodeInfo texture;
    NodeOutputSlot outVector {"outVector"};
    NodeOutputSlot outVectorInv {"outVectorInv"};
    std::vector<ColorBlendLayer> layers; // top layer first
};

// The kind's answer for a colour (R, G, B, A): the unclamped vector outputs, else the standard
// outputs of the colour clamped to [0, 1].
bool answer(const EvalCtx* ctx, void* result, const ColorBlendNodeInfo& info, const Rgbad& c)
{
    bool answered = false;
    if (hv::didod_nodes::evalVectorOutputs(*ctx, result, info.outVector, info.outVectorInv, &c.r, answered))
        return answered;
    return hv::didod_nodes::evalClampedTextureOutput(ctx, result, info.texture, c);
}

} // namespace

DIDOD_NODE_EXPORT bool colorBlendInit(INode* node, void** data)
{
    if (!initNodeInfo<ColorBlendNodeInfo>(node, data)) return false;
    static_cast<ColorBlendNodeInfo*>(*data)->layers.clear();
    return true;
}

DIDOD_NODE_EXPORT bool colorBlendPrep(INode* node, void* data)
{
    ColorBlendNodeInfo* info = getNodeInfo<ColorBlendNodeInfo>(node, data);
    if (!info || !info->texture.prep()) return false;
    info->layers.clear();
    IInput* colors = node->findInput(hv::String("colors"));
    const unsigned long n = colors ? colors->inputCount() : 0;
    for (unsigned long i = 0; i < n; ++i) {
        IInput* element = colors->input(i);
        if (!element) continue;
        IInput* modeInput = element->input(hv::String("blendMode"));
        hv::String modeName;
        if (modeInput) modeInput->asString(modeName, true, nullptr);
        const uint32_t mode = hv::didod_nodes::blendModeNumber(modeName);
        if (mode == kBlendIgnore || !element->input(hv::String("opacity"))) continue;
        ColorBlendLayer& layer = info->layers.emplace_back();
        layer.mode = mode;
        hv::didod_nodes::bindElementSlot(
            layer.colour, node, hv::didod_nodes::elementInputPath(element, "color"));
        hv::didod_nodes::bindElementSlot(
            layer.opacity, node, hv::didod_nodes::elementInputPath(element, "opacity"));
    }
    return true;
}

DIDOD_NODE_EXPORT bool colorBlendEval(EvalCtx* ctx, void* result)
{
    const ColorBlendNodeInfo* info = evalNodeInfo<ColorBlendNodeInfo>(ctx);
    if (!info) return false;
    if (info->layers.empty()) {
        // Both colour outputs give opaque black; the others answer from that colour.
        if (info->texture.outputs[1].requested(*ctx)) {
            if (!result) return false;
            const double black[4] = {0, 0, 0, 1};
            hv::didod_nodes::writeReals(result, black, 4);
            return true;
        }
        return answer(ctx, result, *info, {0, 0, 0, 1});
    }
    // Flags raised by the layers' values (and their connected inputs) neither trap nor stay.
    const hv::didod::FpExceptionsHeld held;
    const ColorBlendLayer& bottom = info->layers.back();
    Rgbad c = bottom.colour.eval(ctx);
    for (size_t i = info->layers.size() - 1; i-- > 0;) {
        const ColorBlendLayer& layer = info->layers[i];
        const Rgbad l = layer.colour.eval(ctx);
        const double o = layer.opacity.eval(ctx) * l.a;
        c.r = hv::didod_nodes::blendLayerChannel(layer.mode, c.r, l.r, o);
        c.g = hv::didod_nodes::blendLayerChannel(layer.mode, c.g, l.g, o);
        c.b = hv::didod_nodes::blendLayerChannel(layer.mode, c.b, l.b, o);
        c.a += l.a;
    }
    return answer(ctx, result, *info, c);
}

DIDOD_NODE_EXPORT bool colorBlendFree(INode*, void** data) { return freeNodeInfo<ColorBlendNodeInfo>(data); }
