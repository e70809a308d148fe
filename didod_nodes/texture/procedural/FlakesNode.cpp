// The `flakes` kind: round flakes scattered over space (or the UV plane), one candidate per cell,
// each with a tilted normal, answered in the shading frame, as a colour and as a coverage mask.
// Position, size, stacking priority and tilt come from the cell's random stream.
#include <algorithm>
#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/procedural/CellRandomStream.h"
#include "didod_nodes/texture/procedural/FlakeNormals.h"
#include "didod_nodes/texture/procedural/ProceduralOutputs.h"
#include "didod_nodes/texture/procedural/Texture3dPoint.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using namespace hv::didod_nodes::cells;

namespace {

constexpr uint32_t kNormalKey3Constant = 132776891u;

struct FlakesNodeInfo {
    auto slots()
    {
        return std::tie(texture3d, dimension, distribution, size, density, variation, deviation, own);
    }

    Texture3dNodeInfo texture3d;
    NodeInputSlot<hv::String> dimension {"dimension"};
    NodeInputSlot<hv::String> distribution {"distribution"};
    NodeInputSlot<double> size {"size"};
    NodeInputSlot<double> density {"density"};
    NodeInputSlot<double> variation {"variation"};
    NodeInputSlot<double> deviation {"deviation"};
    hv::didod_nodes::NormalPatternSlots own; // tangentFrame and the five answered outputs
    int32_t dimensionNumber = 1;             // 1: 3-D cells, 0: 2-D cells
    int32_t distributionNumber = 0;          // 1: von Mises-Fisher, 0: cell noise
    hv::didod_nodes::PointXformCache point;
};

// The flake covering the point: its cell, whether there is one.
struct Flake {
    bool found = false;
    uint32_t x = 0, y = 0, z = 0;
};

inline float cellCorner(uint32_t c) { return float(int32_t(c)); }

// The radius squared of a flake: density^2 shrunk by up to the variation.
inline float radius2(float density2, float draw, double variation)
{
    return float(double(density2) * (1.0 - double(draw) * variation));
}

Flake search3(float x, float y, float z, float density2, double variation)
{
    const uint32_t cx = cellOf(x), cy = cellOf(y), cz = cellOf(z);
    Flake flake;
    float best = 1.0f;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const uint32_t X = cx + uint32_t(dx), Y = cy + uint32_t(dy), Z = cz + uint32_t(dz);
                CellRandomStream s(cellKey3(X, Y, Z) + 1u);
                const float P = CellRandomStream::unit(s.next());
                const float u2 = CellRandomStream::unit(s.next()), u3 = CellRandomStream::unit(s.next());
                const float u4 = CellRandomStream::unit(s.next()), u5 = CellRandomStream::unit(s.next());
                if (!(P < best)) continue;
                const float ex = (cellCorner(X) + u4) - x, ey = (cellCorner(Y) + u3) - y,
                            ez = (cellCorner(Z) + u2) - z;
                if (ex * ex + ey * ey + ez * ez < radius2(density2, u5, variation)) {
                    best = P;
                    flake = {true, X, Y, Z};
                }
            }
    return flake;
}

Flake search2(float x, float y, float density2, double variation)
{
    const uint32_t cu = cellOf(x), cv = cellOf(y);
    Flake flake;
    float best = 1.0f;
    for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du) {
            const uint32_t X = cu + uint32_t(du), Y = cv + uint32_t(dv);
            CellRandomStream s(cellKey2(X, Y) + 1u);
            const float u1 = CellRandomStream::unit(s.next()), u2 = CellRandomStream::unit(s.next());
            const float P = CellRandomStream::unit(s.next()), u4 = CellRandomStream::unit(s.next());
            if (!(P < best)) continue;
            const float ex = (cellCorner(X) + u1) - x, ey = (cellCorner(Y) + u2) - y;
            if (ex * ex + ey * ey < radius2(density2, u4, variation)) {
                best = P;
                flake = {true, X, Y, 0};
            }
        }
    return flake;
}

hv::math::Vec3d flakeNormal(const FlakesNodeInfo& info, const Flake& f, bool threeD, double deviation)
{
    if (info.distributionNumber == 1)
        return vonMisesFisherNormal((threeD ? cellKey3(f.x, f.y, f.z) : cellKey2(f.x, f.y)) + 1u, deviation);
    const uint32_t seed = threeD ? ((f.x * kPrimeX) ^ (f.y * kPrimeY + f.z) ^ kNormalKey3Constant) + 1u
                                 : ((f.y * kPrimeY + 1u) ^ (f.x * kPrimeX) ^ kKey3Constant) + 1u;
    return cellNoiseNormal(seed, deviation);
}

} // namespace

DIDOD_NODE_INIT_FREE(flakes, FlakesNodeInfo)

DIDOD_NODE_EXPORT bool flakesPrep(INode* node, void* data)
{
    FlakesNodeInfo* info = prepNodeInfo<FlakesNodeInfo>(node, data);
    if (!info) return false;
    info->point.prep(info->texture3d);
    using hv::didod_nodes::isWord;
    info->dimensionNumber = isWord(info->dimension.eval(nullptr), "3D") ? 1 : 0;
    info->distributionNumber = isWord(info->distribution.eval(nullptr), "vonMisesFisher") ? 1 : 0;
    return true;
}

DIDOD_NODE_EXPORT bool flakesEval(EvalCtx* ctx, void* result)
{
    const FlakesNodeInfo* info = evalNodeInfo<FlakesNodeInfo>(ctx);
    if (!info) return false;
    const double size = info->size.eval(ctx), density = info->density.eval(ctx);
    const double variation = info->variation.eval(ctx), deviation = info->deviation.eval(ctx);
    const hv::math::Mat3d T = info->own.tangentFrame.eval(ctx);
    const double M = 5000.0 / std::max(size, 0.0001) * density;
    const float density2 = float(density * density);
    const bool threeD = info->dimensionNumber == 1;
    Flake flake;
    if (threeD) {
        const hv::math::Vec3d p = hv::didod_nodes::texture3dPoint(ctx, info->texture3d, info->point);
        flake = search3(float(p[0] * M), float(p[1] * M), float(p[2] * M), density2, variation);
    } else {
        const hv::math::Vec2d uv = info->texture3d.texture.uvCoord.eval(ctx);
        flake = search2(float(uv[0] * M), float(uv[1] * M), density2, variation);
    }

    using Slots = hv::didod_nodes::NormalPatternSlots;
    const Slots::Output o = info->own.requested(*ctx);
    if (!flake.found) {
        if (o == Slots::other) return evalTextureOutput(ctx, result, info->texture3d.texture, {0, 0, 0, 1});
        return Slots::answer(
            result, o, hv::didod_nodes::frameNormal(T), {0.5, 0.5, 1, 1}, {0.5, 0.5, 0, 1}, 0);
    }
    const hv::math::Vec3d n = flakeNormal(*info, flake, threeD, deviation);
    if (o == Slots::other)
        return evalTextureOutput(ctx, result, info->texture3d.texture, {n[0], n[1], n[2], 1});
    return Slots::answer(result, o, hv::didod_nodes::inFrame(T, n[0], n[1], n[2]), {n[0], n[1], n[2], 1},
        {1 - n[0], 1 - n[1], 1 - n[2], 1}, 1);
}

namespace hv::didod_nodes::cells {

namespace {
constexpr float kSignedUnitScale = 4.6566126e-10f; // the float just below 2^-31
constexpr float kAzimuthScale = 1.4629180e-9f;     // 2 pi 2^-32
} // namespace

// A von Mises-Fisher draw around (0, 0, 1), its concentration set by the deviation.
hv::math::Vec3d vonMisesFisherNormal(uint32_t seed, double deviation)
{
    CellRandomStream s(seed);
    const uint32_t h1 = s.next(), h2 = s.next();
    float b = float(1.0 - 0.6000000238418579 * std::sqrt(std::sqrt(deviation)));
    for (int i = 0; i < 4; ++i) b = b * b;
    const float kappa = 500000.0f * b + 0.25f;
    const float xi = CellRandomStream::unit(h2);
    float w = 1.0f + std::log(xi + (1.0f - xi) * std::exp(-2.0f * kappa)) / kappa;
    // A draw of 0 takes the logarithm of 0 at high concentrations: the cosine stays in [-1, 1].
    w = std::clamp(w, -1.0f, 1.0f);
    const float sinTheta = w * w < 1.0f ? std::sqrt(1.0f - w * w) : 0.0f;
    const double phi = double(float(h1) * kAzimuthScale);
    return {{sinTheta * std::cos(phi), sinTheta * std::sin(phi), w}};
}

// A random direction of the upper half-space blended with (0, 0, 1) by the deviation.
hv::math::Vec3d cellNoiseNormal(uint32_t seed, double deviation)
{
    CellRandomStream s(seed);
    const float c = CellRandomStream::unit(s.next());
    const float a = float(s.next()) * kSignedUnitScale - 1.0f;
    const float b = float(s.next()) * kSignedUnitScale - 1.0f;
    const double L = std::sqrt(double(a) * a + double(b) * b + double(c) * c);
    if (!(L > 0.0)) return {{0, 0, 1}};
    return {{b * deviation / L, a * deviation / L, 1 + (c / L - 1) * deviation}};
}

} // namespace hv::didod_nodes::cells
