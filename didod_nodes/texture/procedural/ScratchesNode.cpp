// The `scratches` kind: fine straight grooves scattered over the 2-D coordinate, one segment per
// cell with its own direction, width, depth and length, reaching up to three cells beyond its
// own. Answers the groove's normal in the shading frame, as a colour, and a coverage mask.
#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/procedural/CellRandomStream.h"
#include "didod_nodes/texture/procedural/ProceduralOutputs.h"
#include "didod_sdk/util/XformParts.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using namespace hv::didod_nodes::cells;

DIDOD_NODE_EXPORT bool texture3dEval(EvalCtx* ctx, void* result);

namespace {

using hv::math::kTwoPi;
constexpr float kHalfLengthScale = 1.7462297e-10f; // the float just below 0.75 2^-32
constexpr int kReach = 3;                          // cells a segment may reach beyond its own

struct ScratchesNodeInfo {
    auto slots() { return std::tie(texture3d, dimension, scale, width, depth, anisotropy, rotation, own); }

    Texture3dNodeInfo texture3d;
    NodeInputSlot<hv::String> dimension {"dimension"}; // bound and cached; the scratches are always 2-D
    NodeInputSlot<double> scale {"scale"};
    NodeInputSlot<double> width {"width"};
    NodeInputSlot<double> depth {"depth"};
    NodeInputSlot<double> anisotropy {"anisotropy"};
    NodeInputSlot<double> rotation {"rotation"};
    hv::didod_nodes::NormalPatternSlots own; // tangentFrame and the five answered outputs
};

// The pattern's placement: the point in cells and the segments' spread.
struct ScratchLayout {
    uint32_t cu, cv;  // the point's cell
    float fx, fy;     // the point within it
    double spread;    // range of the direction angles
    double angle;     // base angle
    double halfWidth; // largest half-width, in cells
    double depth;
};

// One cell's segment seen from the point, when its line passes within its half-width.
struct Segment {
    float cosT, sinT;
    float e;     // signed distance from the line
    double w;    // half-width
    float D;     // depth
    bool within; // the point lies within the segment's length
};

bool segmentAt(const ScratchLayout& l, int i, int j, Segment& seg)
{
    CellRandomStream s(cellKey2(l.cu + uint32_t(j), l.cv + uint32_t(i)) + 1u);
    const float v1 = CellRandomStream::unit(s.next()), u2 = CellRandomStream::unit(s.next());
    const float du = (l.fx - float(j)) - u2, dv = (l.fy - float(i)) - v1;
    const float theta = float(l.angle + double(CellRandomStream::unit(s.next())) * l.spread);
    seg.cosT = std::cos(theta);
    seg.sinT = std::sin(theta);
    seg.e = seg.cosT * du + seg.sinT * dv;
    seg.w = double(CellRandomStream::unit(s.next())) * l.halfWidth;
    if (!(seg.w > std::fabs(seg.e))) return false;
    seg.D = float(double(CellRandomStream::unit(s.next())) * l.depth);
    const float ell = 0.25f + float(s.next()) * kHalfLengthScale;
    const float au = du - seg.cosT * seg.e, av = dv - seg.sinT * seg.e;
    seg.within = au * au + av * av < 9.0f * (ell * ell);
    return true;
}

template <class F>
void forNearSegments(const ScratchLayout& l, F&& f)
{
    Segment seg;
    for (int i = -kReach; i <= kReach; ++i)
        for (int j = -kReach; j <= kReach; ++j)
            if (segmentAt(l, i, j, seg)) f(seg);
}

} // namespace

DIDOD_NODE_INIT_PREP_FREE(scratches, ScratchesNodeInfo)

DIDOD_NODE_EXPORT bool scratchesEval(EvalCtx* ctx, void* result)
{
    const ScratchesNodeInfo* info = evalNodeInfo<ScratchesNodeInfo>(ctx);
    if (!info) return false;
    using Slots = hv::didod_nodes::NormalPatternSlots;
    const Slots::Output o = info->own.requested(*ctx);
    if (o == Slots::other) return texture3dEval(ctx, result);
    // The frame is read for the normal alone.
    auto frame = [&]() { return o == Slots::normal ? info->own.tangentFrame.eval(ctx) : hv::math::Mat3d {}; };
    // No groove at the point: the unperturbed normal, encoded as (0.5, 0.5, 1).
    auto flat = [&]() {
        return Slots::answer(
            result, o, hv::didod_nodes::frameNormal(frame()), {0.5, 0.5, 1, 1}, {0.5, 0.5, 0, 0}, 0);
    };
    const double scale = info->scale.eval(ctx), width = info->width.eval(ctx), depth = info->depth.eval(ctx);
    if (std::fabs(scale) < 1e-12 || std::fabs(width) < 1e-12 || std::fabs(depth) < 1e-12) return flat();

    const double anisotropy = info->anisotropy.eval(ctx), rotation = info->rotation.eval(ctx);
    const hv::math::Vec2d uv = info->texture3d.texture.uvCoord.eval(ctx);
    const double scale2 = scale * scale, f = 50.0 / scale2;
    const float x = float(f * uv[0]), y = float(f * uv[1]);
    ScratchLayout l;
    l.cu = cellOf(x);
    l.cv = cellOf(y);
    l.fx = x - std::floor(x);
    l.fy = y - std::floor(y);
    l.spread = (1 - anisotropy) * (1 - anisotropy) * kTwoPi;
    l.angle = rotation * kTwoPi;
    l.halfWidth = 0.02 / scale2 * width;
    l.depth = depth;

    if (o == Slots::alpha || o == Slots::alphaInv) {
        // Only a segment of positive depth marks the point.
        float F = 0.0f;
        forNearSegments(l, [&](const Segment& s) {
            if (s.D >= F && s.within) F = s.D;
        });
        return Slots::answer(result, o, {}, {}, {}, F != 0.0f ? 1.0 : 0.0);
    }

    // The deepest segment at the point (the later of equal ones): a groove whose normal tilts
    // towards its centre line in proportion to the distance from it.
    const double sigma = determinant(ctx->world) < 0.0 ? -1.0 : 1.0;
    double a = 0.0, n[3] = {0, 0, 0};
    forNearSegments(l, [&](const Segment& s) {
        const double absD = std::fabs(double(s.D));
        if (a > absD || !s.within) return;
        const float G = float(1.0 - double(s.D) * std::fabs(double(s.e)) / s.w);
        const float cu = s.e > 0.0f ? -s.cosT : s.cosT, cv = s.e > 0.0f ? -s.sinT : s.sinT;
        n[0] = (1.0 - double(G)) * cu;
        n[1] = (1.0 - double(G)) * cv * sigma;
        n[2] = G;
        a = absD;
    });
    if (std::fabs(a) < 0.00001) return flat();
    const double L = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double r = (1 + n[0] / L) * 0.5, g = (1 + n[1] / L) * 0.5, b = n[2] / L;
    return Slots::answer(result, o, hv::didod_nodes::inFrame(frame(), n[0], n[1], n[2]), {r, g, b, 1},
        {1 - r, 1 - g, 1 - b, 0}, 1);
}
