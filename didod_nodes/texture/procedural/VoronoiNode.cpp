// The `voronoi` kind: a cell pattern (closest, edge, voronoise or watercolor, grey or chromatic)
// at the scaled 2-D coordinate or 3-D texture point, adjusted in saturation, contrast and
// brightness, limited to [min, max], and a normal bent by the pattern.
#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/procedural/ProceduralOutputs.h"
#include "didod_nodes/texture/procedural/Texture3dPoint.h"
#include "didod_nodes/texture/procedural/VoronoiPatterns.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
namespace cells = hv::didod_nodes::cells;

namespace {

enum VoronoiMode : int32_t { closestMode = 0, edgeMode = 1, voronoiseMode = 2, watercolorMode = 3 };

struct VoronoiNodeInfo {
    auto slots()
    {
        return std::tie(texture3d, dimension, mode, scale, jitter, smoothness, deviation, chromatic, invert,
            saturation, brightness, contrast, min, max, tangentFrame, outNormal, outValue, outVector,
            outVectorInv);
    }

    Texture3dNodeInfo texture3d;
    NodeInputSlot<hv::String> dimension {"dimension"};
    NodeInputSlot<hv::String> mode {"mode"};
    NodeInputSlot<double> scale {"scale"};
    NodeInputSlot<double> jitter {"jitter"};
    NodeInputSlot<double> smoothness {"smoothness"};
    NodeInputSlot<double> deviation {"deviation"};
    NodeInputSlot<bool> chromatic {"chromatic"};
    NodeInputSlot<bool> invert {"invert"};
    NodeInputSlot<double> saturation {"saturation"};
    NodeInputSlot<double> brightness {"brightness"};
    NodeInputSlot<double> contrast {"contrast"};
    NodeInputSlot<double> min {"min"};
    NodeInputSlot<double> max {"max"};
    NodeInputSlot<hv::math::Mat3d> tangentFrame {"tangentFrame"};
    NodeOutputSlot outNormal {"outNormal"};
    NodeOutputSlot outValue {"outValue"};
    NodeOutputSlot outVector {"outVector"};
    NodeOutputSlot outVectorInv {"outVectorInv"};
    int32_t dimensionNumber = 0; // 1: 3-D cells, 0: 2-D cells
    int32_t modeNumber = closestMode;
    hv::didod_nodes::PointXformCache point;
};

cells::Rgb grey(float v) { return {v, v, v}; }

cells::Rgb pattern2(int32_t mode, bool chromatic, float x, float y, float jitter, float smoothness)
{
    switch (mode) {
    case edgeMode:
        return chromatic ? cells::closestColour2(x, y, jitter) : grey(cells::edgeGrey2(x, y, jitter));
    case voronoiseMode:
        return chromatic ? cells::voronoiseColor2(x, y, jitter, smoothness)
                         : grey(cells::voronoiseGrey2(x, y, jitter, smoothness));
    case watercolorMode:
        return chromatic ? cells::voronoiWatercolorColor3(x, y, 0.0f, jitter, smoothness)
                         : grey(cells::watercolorGrey2(x, y, jitter, smoothness));
    default:
        return chromatic ? cells::closestColour2(x, y, jitter) : grey(cells::closestGrey2(x, y, jitter));
    }
}

cells::Rgb pattern3(int32_t mode, bool chromatic, float x, float y, float z, float jitter, float smoothness)
{
    switch (mode) {
    case edgeMode:
        return chromatic ? cells::closestColour3(x, y, z, jitter) : grey(cells::edgeGrey3(x, y, z, jitter));
    case voronoiseMode:
        return chromatic ? cells::voronoiseColor3(x, y, z, jitter, smoothness)
                         : grey(cells::voronoise3(x, y, z, jitter, smoothness));
    case watercolorMode:
        return chromatic ? cells::voronoiWatercolorColor3(x, y, z, jitter, smoothness)
                         : grey(cells::voronoiWatercolor3(x, y, z, jitter, smoothness));
    default:
        return chromatic ? cells::closestColour3(x, y, z, jitter)
                         : grey(cells::closestGrey3(x, y, z, jitter));
    }
}

// The normal bent by the clamped colour: a tangent-space direction from it, blended with the
// unperturbed normal by the deviation. A direction of length 0 counts as the unperturbed normal.
hv::math::Vec3d bentNormal(const VoronoiNodeInfo& info, EvalCtx* ctx, bool chromatic, const double rgb[3])
{
    const double dv = info.deviation.eval(ctx);
    const hv::math::Mat3d T = info.tangentFrame.eval(ctx);
    const double r = rgb[0];
    double n[3];
    if (chromatic) {
        n[0] = 2 * r - 1, n[1] = 2 * rgb[1] - 1, n[2] = rgb[2];
    } else if (r <= 0.33) {
        n[0] = 2 * r - 1, n[1] = -1, n[2] = 0;
    } else if (r <= 0.66) {
        n[0] = -1, n[1] = 2 * r - 1, n[2] = 0;
    } else {
        n[0] = -1, n[1] = -1, n[2] = r;
    }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double e[3] = {0, 0, 1};
    if (len > 0.0)
        for (int i = 0; i < 3; ++i) e[i] = n[i] / len;
    return hv::didod_nodes::inFrame(T, dv * e[0], dv * e[1], 1 + dv * (e[2] - 1));
}

} // namespace

DIDOD_NODE_INIT_FREE(voronoi, VoronoiNodeInfo)

DIDOD_NODE_EXPORT bool voronoiPrep(INode* node, void* data)
{
    VoronoiNodeInfo* info = prepNodeInfo<VoronoiNodeInfo>(node, data);
    if (!info) return false;
    info->point.prep(info->texture3d);
    using hv::didod_nodes::isWord;
    info->dimensionNumber = isWord(info->dimension.eval(nullptr), "3D") ? 1 : 0;
    const hv::String mode = info->mode.eval(nullptr);
    info->modeNumber = isWord(mode, "edge") ? edgeMode
        : isWord(mode, "voronoise")         ? voronoiseMode
        : isWord(mode, "watercolor")        ? watercolorMode
                                            : closestMode;
    return true;
}

DIDOD_NODE_EXPORT bool voronoiEval(EvalCtx* ctx, void* result)
{
    const VoronoiNodeInfo* info = evalNodeInfo<VoronoiNodeInfo>(ctx);
    if (!info) return false;
    const double scale = info->scale.eval(ctx);
    const float jitter = float(info->jitter.eval(ctx));
    const float smoothness = float(info->smoothness.eval(ctx));
    const bool chromatic = info->chromatic.eval(ctx);
    const double F = scale == 0.0 ? 1e20 : 10.0 / scale;

    cells::Rgb c;
    if (info->dimensionNumber == 1) {
        const hv::math::Vec3d p = hv::didod_nodes::texture3dPoint(ctx, info->texture3d, info->point);
        c = pattern3(info->modeNumber, chromatic, float(F * p[0]), float(F * p[1]), float(F * p[2]), jitter,
            smoothness);
    } else {
        const hv::math::Vec2d uv = info->texture3d.texture.uvCoord.eval(ctx);
        c = pattern2(info->modeNumber, chromatic, float(F * uv[0]), float(F * uv[1]), jitter, smoothness);
    }
    double m = double((c.r + c.g + c.b) * 0.33333334f);
    double ch[3] = {c.r, c.g, c.b};

    if (info->invert.eval(ctx)) {
        for (double& v : ch) v = 1 - v;
        m = 1 - m;
    }
    const double s = info->saturation.eval(ctx), b = info->brightness.eval(ctx), k = info->contrast.eval(ctx);
    const double lo = info->min.eval(ctx), hi = info->max.eval(ctx);
    const double k3 = k * k * k, gain = 1 + k3, lift = b * b * b - 0.5 * k3;
    const double c0 = ch[0], c1 = ch[1], c2 = ch[2];
    double adjusted[3] = {
        gain * ((1 + s - 0.2125 * s) * c0 - 0.7154 * s * c1 - 0.0721 * s * c2) + lift,
        gain * (-0.2125 * s * c0 + (1 + s - 0.7154 * s) * c1 - 0.0721 * s * c2) + lift,
        gain * (-0.2125 * s * c0 - 0.7154 * s * c1 + (1 + s - 0.0721 * s) * c2) + lift,
    };
    for (double& v : adjusted) {
        v = v > lo ? v : lo;
        v = v < hi ? v : hi;
    }
    const double R = adjusted[0], G = adjusted[1], B = adjusted[2];

    if (info->outValue.requested(*ctx))
        return result && hv::didod_nodes::writeReal(result, ((R + G) + B) * 0.3333333333333333);
    if (info->outVector.requested(*ctx)) return hv::didod_nodes::writeVec3(result, {{R, G, B}});
    if (info->outVectorInv.requested(*ctx))
        return hv::didod_nodes::writeVec3(result, {{1 - R, 1 - G, 1 - B}});
    using hv::didod_nodes::clampUnit;
    const double rgb[3] = {clampUnit(R), clampUnit(G), clampUnit(B)};
    if (info->outNormal.requested(*ctx)) {
        if (!result) return false;
        return hv::didod_nodes::writeVec3(result, bentNormal(*info, ctx, chromatic, rgb));
    }
    return evalTextureOutput(ctx, result, info->texture3d.texture, {rgb[0], rgb[1], rgb[2], clampUnit(m)});
}
