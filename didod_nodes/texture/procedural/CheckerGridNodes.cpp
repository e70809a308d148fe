// The two line-and-square patterns of UV space: `checker`, two colours in squares of half a UV
// unit with an optional soft transition, and `grid`, lines along u and v over a background.
#include <algorithm>
#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::math::Rgbad;

namespace {

using hv::math::kTwoPi;

struct CheckerNodeInfo {
    auto slots() { return std::tie(texture3d, color1, color2, invert, blur); }

    Texture3dNodeInfo texture3d;
    NodeInputSlot<Rgbad> color1 {"color1"};
    NodeInputSlot<Rgbad> color2 {"color2"};
    NodeInputSlot<bool> invert {"invert"};
    NodeInputSlot<double> blur {"blur"};
};

struct GridNodeInfo {
    auto slots() { return std::tie(texture3d, color, background, count, thickness, invert); }

    Texture3dNodeInfo texture3d;
    NodeInputSlot<Rgbad> color {"color"};
    NodeInputSlot<Rgbad> background {"background"};
    NodeInputSlot<hv::math::Vec2d> count {"count"};
    NodeInputSlot<hv::math::Vec2d> thickness {"thickness"};
    NodeInputSlot<bool> invert {"invert"};
};

Rgbad mix(const Rgbad& a, const Rgbad& b, double t)
{
    return {
        (1 - t) * a.r + t * b.r, (1 - t) * a.g + t * b.g, (1 - t) * a.b + t * b.b, (1 - t) * a.a + t * b.a};
}

// On a line of one axis: lines one width wide, centred on the multiples of the cell size.
bool onLine(double coordinate, double count, double thickness)
{
    const double cell = 1.0 / count, width = cell * thickness;
    return width > std::fmod(std::fabs(coordinate) + width / 2, cell);
}

} // namespace

DIDOD_NODE_INIT_PREP_FREE(checker, CheckerNodeInfo)

DIDOD_NODE_EXPORT bool checkerEval(EvalCtx* ctx, void* result)
{
    const CheckerNodeInfo* info = evalNodeInfo<CheckerNodeInfo>(ctx);
    if (!info) return false;
    const double blur = info->blur.eval(ctx);
    const bool invert = info->invert.eval(ctx);
    const Rgbad c1 = info->color1.eval(ctx), c2 = info->color2.eval(ctx);
    const hv::math::Vec2d uv = info->texture3d.texture.uvCoord.eval(ctx);
    const double u = uv[0], v = uv[1];
    Rgbad colour;
    if (std::fabs(blur) < 1e-12) {
        const bool p = ((u - std::floor(u)) < 0.5) != ((v - std::floor(v)) < 0.5);
        colour = (p != invert) ? c2 : c1;
    } else {
        const double R = std::fabs(blur * blur * blur);
        double V = 0.5, U = 0.5, t = 0.5;
        if (R <= 1) {
            const double a = (std::sin(kTwoPi * u) + 1) * 0.5, b = (std::sin(kTwoPi * v) + 1) * 0.5;
            const double x = a + b - 2 * a * b;
            V = std::max(R - 0.5, 0.0);
            U = 1 - V;
            t = V + (U - V) * (x + 3 * R - 0.5) / (6 * R);
        }
        t = t > U ? U : std::max(V, t);
        colour = invert ? mix(c2, c1, t) : mix(c1, c2, t);
    }
    return evalTextureOutput(ctx, result, info->texture3d.texture, colour);
}

DIDOD_NODE_INIT_PREP_FREE(grid, GridNodeInfo)

DIDOD_NODE_EXPORT bool gridEval(EvalCtx* ctx, void* result)
{
    const GridNodeInfo* info = evalNodeInfo<GridNodeInfo>(ctx);
    if (!info) return false;
    const Rgbad colour = info->color.eval(ctx), background = info->background.eval(ctx);
    const hv::math::Vec2d count = info->count.eval(ctx), thickness = info->thickness.eval(ctx);
    const hv::math::Vec2d uv = info->texture3d.texture.uvCoord.eval(ctx);
    const bool invert = info->invert.eval(ctx);
    const bool line = onLine(uv[0], count[0], thickness[0]) || onLine(uv[1], count[1], thickness[1]);
    return evalTextureOutput(ctx, result, info->texture3d.texture, (line != invert) ? colour : background);
}
