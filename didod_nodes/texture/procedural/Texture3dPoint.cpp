#include "didod_nodes/texture/procedural/Texture3dPoint.h"

#include <cmath>

#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/util/XformParts.h"

namespace hv::didod_nodes {

hv::math::Vec3d texture3dPoint(hv::didod_sdk::EvalCtx* ctx, const hv::didod_sdk::Texture3dNodeInfo& info)
{
    const hv::math::Mat4d& M = ctx->world;
    const double P[3] = {ctx->P[0], ctx->P[1], ctx->P[2]};
    double p[3] = {P[0], P[1], P[2]};
    if (info.space == 2) {
        for (unsigned long j = 0; j < 3; ++j)
            p[j] = P[0] * M(0, j) + P[1] * M(1, j) + P[2] * M(2, j) + M(3, j);
    } else if (info.space != 0) {
        const hv::didod_sdk::XformParts object = hv::didod_sdk::decomposeXform(M);
        for (unsigned long j = 0; j < 3; ++j) p[j] = P[j] * object.scale[j];
    }

    const hv::didod_sdk::impl::TransformParts x = hv::didod_sdk::impl::removeScale(info.xformSlot.eval(ctx));
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = std::fabs(x.scale[i]) < kMinPointScale ? 0.0 : p[i] / x.scale[i];
    const double qx = x.rotation[0], qy = x.rotation[1], qz = x.rotation[2], qw = x.rotation[3];
    const double R[3][3] = {
        {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qw * qz), 2 * (qx * qz + qw * qy)},
        {2 * (qx * qy + qw * qz), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qw * qx)},
        {2 * (qx * qz - qw * qy), 2 * (qy * qz + qw * qx), 1 - 2 * (qx * qx + qy * qy)},
    };
    hv::math::Vec3d out;
    for (int i = 0; i < 3; ++i)
        out[i] = x.translation[i] + (R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2]);
    return out;
}

} // namespace hv::didod_nodes
