#pragma once
// The unclamped vector outputs that several texture kinds add to the standard ones: `outVector`
// gives (r, g, b) and `outVectorInv` (1 - r, 1 - g, 1 - b); and the standard outputs of a colour
// clamped to [0, 1].
#include <algorithm>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"

namespace hv::didod_nodes {

// True when the context asks for one of the two; `answered` is then Eval's result (false for a
// null result buffer).
inline bool evalVectorOutputs(const EvalCtx& ctx, void* result, const didod_sdk::NodeOutputSlot& vector,
    const didod_sdk::NodeOutputSlot& inverse, const double* rgb, bool& answered)
{
    const bool inv = inverse.requested(ctx);
    if (!inv && !vector.requested(ctx)) return false;
    answered = result != nullptr;
    if (answered) {
        const double v[3] = {inv ? 1 - rgb[0] : rgb[0], inv ? 1 - rgb[1] : rgb[1], inv ? 1 - rgb[2] : rgb[2]};
        writeReals(result, v, 3);
    }
    return true;
}

// evalTextureOutput of the colour with each channel clamped to [0, 1].
inline bool evalClampedTextureOutput(
    const EvalCtx* ctx, void* result, const didod_sdk::TextureNodeInfo& texture, const hv::math::Rgbad& c)
{
    auto unit = [](double x) { return std::clamp(x, 0.0, 1.0); };
    return didod_sdk::evalTextureOutput(ctx, result, texture, {unit(c.r), unit(c.g), unit(c.b), unit(c.a)});
}

} // namespace hv::didod_nodes
