#pragma once
// Small output helpers of the procedural kinds.
#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "didod_sdk/graph/NodeSlots.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod_nodes {

// min(max(v, 0), 1), with NaN giving 0.
inline double clampUnit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

// Writes three doubles; false for a null result.
inline bool writeVec3(void* result, const hv::math::Vec3d& v)
{
    if (!result) return false;
    writeReals(result, v.c, 3);
    return true;
}

// Writes four doubles; false for a null result.
inline bool writeRgba(void* result, double r, double g, double b, double a)
{
    if (!result) return false;
    const double v[4] = {r, g, b, a};
    writeReals(result, v, 4);
    return true;
}

// Writes one double; false for a null result.
inline bool writeScalar(void* result, double v) { return result && writeReal(result, v); }

// x r0 + y r1 + z r2 of a 3 x 3 matrix (rows: tangent, bitangent, normal).
inline hv::math::Vec3d inFrame(const hv::math::Mat3d& T, double x, double y, double z)
{
    hv::math::Vec3d out;
    for (unsigned long i = 0; i < 3; ++i) out[i] = x * T(0, i) + y * T(1, i) + z * T(2, i);
    return out;
}

// Row 2 of the frame: the unperturbed normal.
inline hv::math::Vec3d frameNormal(const hv::math::Mat3d& T)
{
    return hv::math::Vec3d {{T(2, 0), T(2, 1), T(2, 2)}};
}

// The text equals the word, ignoring case.
inline bool isWord(const hv::String& text, const char* word)
{
    return hv::String::compareNoCase(text.buf(), word) == 0;
}

// The tail of the normal-pattern blocks (flakes, scratches): the tangent frame, then the five
// outputs these kinds answer themselves (the texture part binds the last four as well).
struct NormalPatternSlots {
    enum Output { other, normal, colour, colourInv, alpha, alphaInv };

    bool init(INode* node)
    {
        return tangentFrame.init(node) && outNormal.init(node) && outColor.init(node)
            && outColorInv.init(node) && outAlpha.init(node) && outAlphaInv.init(node);
    }
    bool prep() { return tangentFrame.prep(); }
    // Compared in the order outNormal, outColor, outAlpha, outColorInv, outAlphaInv.
    Output requested(const EvalCtx& ctx) const
    {
        if (outNormal.requested(ctx)) return normal;
        if (outColor.requested(ctx)) return colour;
        if (outAlpha.requested(ctx)) return alpha;
        if (outColorInv.requested(ctx)) return colourInv;
        if (outAlphaInv.requested(ctx)) return alphaInv;
        return other;
    }
    // Writes the answer to one of the five (alphaInv is 1 - alpha); false for a null result.
    static bool answer(void* result, Output o, const hv::math::Vec3d& n, const hv::math::Rgbad& c,
        const hv::math::Rgbad& inv, double a)
    {
        switch (o) {
        case normal:
            return writeVec3(result, n);
        case colour:
            return writeRgba(result, c.r, c.g, c.b, c.a);
        case colourInv:
            return writeRgba(result, inv.r, inv.g, inv.b, inv.a);
        case alpha:
            return writeScalar(result, a);
        default:
            return writeScalar(result, 1 - a);
        }
    }

    hv::didod_sdk::NodeInputSlot<hv::math::Mat3d> tangentFrame {"tangentFrame"};
    hv::didod_sdk::NodeOutputSlot outNormal {"outNormal"};
    hv::didod_sdk::NodeOutputSlot outColor {"outColor"};
    hv::didod_sdk::NodeOutputSlot outColorInv {"outColorInv"};
    hv::didod_sdk::NodeOutputSlot outAlpha {"outAlpha"};
    hv::didod_sdk::NodeOutputSlot outAlphaInv {"outAlphaInv"};
};

} // namespace hv::didod_nodes
