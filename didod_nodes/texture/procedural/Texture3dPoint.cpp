#include "didod_nodes/texture/procedural/Texture3dPoint.h"

#include <cmath>

#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/util/XformParts.h"

namespace hv::didod_nodes {

void PointXform::set(const hv::math::Mat4d& m)
{
    const hv::didod_sdk::impl::TransformParts x = hv::didod_sdk::impl::removeScale(m);
    const double qx = x.rotation[0], qy = x.rotation[1], qz = x.rotation[2], qw = x.rotation[3];
    const double R[3][3] = {
        {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qw * qz), 2 * (qx * qz + qw * qy)},
        {2 * (qx * qy + qw * qz), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qw * qx)},
        {2 * (qx * qz - qw * qy), 2 * (qy * qz + qw * qx), 1 - 2 * (qx * qx + qy * qy)},
    };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) rotation[i][j] = R[i][j];
        translation[i] = x.translation[i];
        scale[i] = x.scale[i];
        flat[i] = !(std::fabs(x.scale[i]) >= kMinPointScale);
    }
    identity = true;
    for (int i = 0; i < 3; ++i) {
        identity = identity && scale[i] == 1.0 && translation[i] == 0.0;
        for (int j = 0; j < 3; ++j) identity = identity && rotation[i][j] == (i == j ? 1.0 : 0.0);
    }
}

void PointXformCache::prep(const hv::didod_sdk::Texture3dNodeInfo& info)
{
    constant = info.xformSlot.isConstant;
    if (constant) xform.set(info.xformSlot.value);
}

hv::math::Vec3d texture3dPoint(
    hv::didod_sdk::EvalCtx* ctx, const hv::didod_sdk::Texture3dNodeInfo& info, const PointXformCache& cache)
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
    PointXform evaluated;
    if (!cache.constant) evaluated.set(info.xformSlot.eval(ctx));
    const PointXform& x = cache.constant ? cache.xform : evaluated;
    if (x.identity) return hv::math::Vec3d {{p[0], p[1], p[2]}};
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = x.flat[i] ? 0.0 : p[i] / x.scale[i];
    hv::math::Vec3d out;
    for (int i = 0; i < 3; ++i)
        out[i] = x.translation[i]
            + (x.rotation[i][0] * v[0] + x.rotation[i][1] * v[1] + x.rotation[i][2] * v[2]);
    return out;
}

} // namespace hv::didod_nodes
