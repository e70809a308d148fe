// The `noise` kind: a fractal sum of 3-D simplex noise at the 3-D texture point, mapped by
// `range` and `offset`. The octave loop runs in single precision.
#include <cmath>

#include "didod/core/noise/SimplexNoise.h"
#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/procedural/ProceduralOutputs.h"
#include "didod_nodes/texture/procedural/Texture3dPoint.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;

namespace {

// More octaves than the definition allows (a connection can bring billions) count as this many.
constexpr uint32_t kMaxOctaves = 10;

struct NoiseNodeInfo {
    auto slots()
    {
        return std::tie(texture3d, scale, octaves, amplitude, lacunarity, persistence, range, offset,
            outValue, outVector, outVectorInv);
    }

    Texture3dNodeInfo texture3d;
    NodeInputSlot<double> scale {"scale"};
    NodeInputSlot<unsigned long> octaves {"octaves"};
    NodeInputSlot<double> amplitude {"amplitude"};
    NodeInputSlot<double> lacunarity {"lacunarity"};
    NodeInputSlot<double> persistence {"persistence"};
    NodeInputSlot<double> range {"range"};
    NodeInputSlot<double> offset {"offset"};
    NodeOutputSlot outValue {"outValue"};
    NodeOutputSlot outVector {"outVector"};
    NodeOutputSlot outVectorInv {"outVectorInv"};
    hv::didod_nodes::PointXformCache point;
};

} // namespace

DIDOD_NODE_INIT_FREE(noise, NoiseNodeInfo)

DIDOD_NODE_EXPORT bool noisePrep(INode* node, void* data)
{
    NoiseNodeInfo* info = prepNodeInfo<NoiseNodeInfo>(node, data);
    if (!info) return false;
    info->point.prep(info->texture3d);
    return true;
}

DIDOD_NODE_EXPORT bool noiseEval(EvalCtx* ctx, void* result)
{
    const NoiseNodeInfo* info = evalNodeInfo<NoiseNodeInfo>(ctx);
    if (!info) return false;
    const double scale = info->scale.eval(ctx);
    const unsigned long octaveCount = info->octaves.eval(ctx);
    const double amplitude = info->amplitude.eval(ctx);
    const double lacunarity = info->lacunarity.eval(ctx);
    const double persistence = info->persistence.eval(ctx);
    const double range = info->range.eval(ctx);
    const double offset = info->offset.eval(ctx);

    const double F = scale == 0.0 ? 1e21 : 5.0 / scale;
    const hv::math::Vec3d p = hv::didod_nodes::texture3dPoint(ctx, info->texture3d, info->point);
    const float x = float(p[0]), y = float(p[1]), z = float(p[2]);
    const uint32_t octaves = octaveCount > kMaxOctaves ? kMaxOctaves : uint32_t(octaveCount);
    double N = 0.0;
    if (amplitude != 0.0 && octaves != 0) {
        float n[kMaxOctaves];
        hv::didod::simplexNoise3Octaves(x, y, z, float(F), float(lacunarity), octaves, n);
        float sum = 0.0f, weight = 0.0f, a = float(amplitude);
        for (uint32_t o = 0; o < octaves; ++o) {
            sum = sum + a * n[o];
            weight = weight + a;
            a = a * float(persistence);
        }
        if (weight != 0.0f) N = double(sum / weight) * amplitude;
    }
    const double v = (2.0 * offset - 1.0 + N) * (2.0 * range);

    if (info->outValue.requested(*ctx)) return result && hv::didod_nodes::writeReal(result, v);
    if (info->outVector.requested(*ctx)) return hv::didod_nodes::writeVec3(result, {{v, v, v}});
    if (info->outVectorInv.requested(*ctx))
        return hv::didod_nodes::writeVec3(result, {{1 - v, 1 - v, 1 - v}});
    const double c = hv::didod_nodes::clampUnit(v);
    return evalTextureOutput(ctx, result, info->texture3d.texture, {c, c, c, c});
}
