// Texture-coordinate transforms: repeat, offset, rotation, mirroring, staggering and wrapping of
// the incoming coordinate (texform), and the same inside a placement frame (mayaTexform).
#include "didod_nodes/texture/TexformNodes.h"

#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;

namespace hv::didod_sdk {

int32_t tileIndex(double x) { return hv::didod_nodes::toInt32Saturated(std::floor(x)); }

} // namespace hv::didod_sdk

namespace {

constexpr double kDegrees = 0.017453292519943295;
constexpr double kOutsideU = 1.1;
constexpr double kOutsideV = 1.0 - 1.1;

double frac(double x) { return x - std::floor(x); }
bool odd(int32_t n) { return n % 2 != 0; }

// The standard outputs of a transform kind: the untransformed coordinate as (u, v, 0, (u + v) / 2).
template <class Info>
bool evalStandardOutput(EvalCtx* ctx, void* result, const Info& info)
{
    const hv::math::Vec2d uv = info.uvCoord.eval(ctx);
    return evalTextureOutput(ctx, result, info.texture, {uv.c[0], uv.c[1], 0.0, (uv.c[0] + uv.c[1]) / 2});
}

// Writes the requested one of "outU", "outV", "outUV".
template <class Info>
bool writeUv(const EvalCtx& ctx, void* result, const Info& info, double u, double v)
{
    double* out = static_cast<double*>(result);
    if (info.outU.requested(ctx))
        out[0] = u;
    else if (info.outV.requested(ctx))
        out[0] = v;
    else
        out[0] = u, out[1] = v;
    return true;
}

} // namespace

DIDOD_NODE_EXPORT bool texformInit(INode* node, void** data)
{
    if (!initNodeInfo<TexformNodeInfo>(node, data)) return false;
    TexformNodeInfo* info = static_cast<TexformNodeInfo*>(*data);
    info->mode = 0;
    info->aspectOutput = Output();
    return true;
}

DIDOD_NODE_EXPORT bool texformFree(INode*, void** data) { return freeNodeInfo<TexformNodeInfo>(data); }

DIDOD_NODE_INIT_FREE(mayaTexform, MayaTexformNodeInfo)

DIDOD_NODE_EXPORT bool texformPrep(INode* node, void* data)
{
    TexformNodeInfo* info = prepNodeInfo<TexformNodeInfo>(node, data);
    if (!info) return false;
    const hv::String mode = info->modeSlot.eval(nullptr).trim(true, true);
    info->mode = mode.compareNoCase("decal") == 0 ? 1 : mode.compareNoCase("usd") == 0 ? 2 : 0;
    info->aspectOutput = Output();
    const Output outUV(info->outUV.output);
    for (unsigned long i = 0; i < outUV.inputCount(); ++i) {
        const Node fed = outUV.input(i).node();
        if (fed.hasOutput(hv::String("outAspect"), AttrType::Real)) {
            info->aspectOutput = fed.output(hv::String("outAspect"));
            break;
        }
    }
    return true;
}

DIDOD_NODE_EXPORT bool mayaTexformPrep(INode* node, void* data)
{
    return prepNodeInfo<MayaTexformNodeInfo>(node, data) != nullptr;
}

DIDOD_NODE_EXPORT bool texformEval(EvalCtx* ctx, void* result)
{
    const TexformNodeInfo* info = evalNodeInfo<TexformNodeInfo>(ctx);
    if (!info || !result) return false;
    if (!info->outU.requested(*ctx) && !info->outV.requested(*ctx) && !info->outUV.requested(*ctx))
        return evalStandardOutput(ctx, result, *info);

    const hv::math::Vec2d uv = info->uvCoord.eval(ctx);
    const bool wrapU = info->wrapU.eval(ctx);
    const bool wrapV = info->wrapV.eval(ctx);
    const bool autoAspect = info->autoAspect.eval(ctx);
    const hv::math::Vec2d repeat = info->repeat.eval(ctx);
    const hv::math::Vec2d offset = info->offset.eval(ctx);
    const double r = info->rotate.eval(ctx);
    const hv::math::Vec2d center = info->center.eval(ctx);
    const bool flipU = info->flipU.eval(ctx);
    const bool flipV = info->flipV.eval(ctx);

    const double u = flipU ? 1 - uv.c[0] : uv.c[0];
    const double v = flipV ? 1 - uv.c[1] : uv.c[1];
    const double rx = repeat.c[0], ox = offset.c[0], oy = offset.c[1], cx = center.c[0], cy = center.c[1];
    double ry = repeat.c[1];
    if (autoAspect) ry = info->aspectOutput.isNullHandle() ? rx : rx * info->aspectOutput.asReal(ctx);

    const bool rotating = std::fabs(r) >= 1e-12;
    double c = 1, s = 0;
    if (rotating) {
        const double theta = r * -kDegrees;
        c = std::cos(theta);
        s = std::sin(theta);
    }
    auto turn = [c, s](double& x, double& y) {
        const double tx = c * x - s * y;
        y = s * x + c * y;
        x = tx;
    };
    double U, V;
    if (info->mode == 1) {
        double U0 = u - (ox / rx + cx), V0 = (v - cy) - oy / ry;
        if (rotating) turn(U0, V0);
        U = U0 * rx + cx;
        V = V0 * ry + cy;
    } else if (info->mode == 2) {
        double U0 = (u - cx * rx) * rx, V0 = (v - cy * ry) * ry;
        if (rotating) turn(U0, V0);
        U = U0 + (ox + cx) * rx;
        V = V0 + (cy - oy) * ry;
    } else {
        U = u * rx + ox;
        V = v * ry + oy;
        if (rotating) {
            double du = U - cx, dv = V - cy;
            turn(du, dv);
            U = du + cx;
            V = dv + cy;
        }
    }

    const int32_t nU = tileIndex(U), nV = tileIndex(V);
    if (odd(nU) || odd(nV)) {
        const bool mirrorU = info->mirrorU.eval(ctx);
        if (odd(nU) && mirrorU) U = 1 - U;
        if (odd(nV)) {
            if (info->mirrorV.eval(ctx)) V = 1 - V;
            if (info->stagger.eval(ctx)) {
                if (!mirrorU)
                    U = U + 0.5;
                else if (odd(nU))
                    U = U - 0.5 < std::floor(U) ? 0.5 - U : U - 0.5;
                else
                    U = U + 0.5 > std::ceil(U) ? 1.5 - U : U + 0.5;
            }
        }
    }
    if (wrapU) U = frac(U);
    if (wrapV) V = frac(V);
    return writeUv(*ctx, result, *info, U, V);
}

namespace {

// One direction of the placement frame: the coordinate in the frame, and whether it lies outside.
double frameCoordinate(double f, double k, double inv, double t, bool wrap, bool& outside)
{
    if (wrap) {
        bool found = f > inv;
        const double last = std::trunc(std::fabs(t)) + 2;
        for (double j = 1; !found && j <= last; ++j) found = -j * inv < f && f < 1 - j * inv;
        if (found) return k < 1 ? f - std::floor(k * f) * inv : f;
    }
    outside = outside || f < 0 || f > 1;
    return f;
}

} // namespace

DIDOD_NODE_EXPORT bool mayaTexformEval(EvalCtx* ctx, void* result)
{
    const MayaTexformNodeInfo* info = evalNodeInfo<MayaTexformNodeInfo>(ctx);
    if (!info || !result) return false;
    if (!info->outU.requested(*ctx) && !info->outV.requested(*ctx) && !info->outUV.requested(*ctx))
        return evalStandardOutput(ctx, result, *info);

    const hv::math::Vec2d uv = info->uvCoord.eval(ctx);
    const hv::math::Vec2d coverage = info->coverage.eval(ctx);
    const hv::math::Vec2d translate = info->translateFrame.eval(ctx);
    const double rotateFrame = info->rotateFrame.eval(ctx);
    const bool mirrorU = info->mirrorU.eval(ctx);
    const bool mirrorV = info->mirrorV.eval(ctx);
    const bool wrapU = info->wrapU.eval(ctx);
    const bool wrapV = info->wrapV.eval(ctx);
    const bool stagger = info->stagger.eval(ctx);
    const hv::math::Vec2d repeat = info->repeat.eval(ctx);
    const hv::math::Vec2d offset = info->offset.eval(ctx);
    const double rotate = info->rotate.eval(ctx);
    const bool flipU = info->flipU.eval(ctx);
    const bool flipV = info->flipV.eval(ctx);

    double U = flipU ? 1 - uv.c[0] : uv.c[0];
    double V = flipV ? uv.c[1] : 1 - uv.c[1];
    double Uf = U, Vf = V;
    bool outside = false;
    const bool identity = std::fabs(rotateFrame) < 1e-12 && std::fabs(1 - coverage.c[0]) < 1e-12
        && std::fabs(1 - coverage.c[1]) < 1e-12 && std::fabs(translate.c[0]) < 1e-12
        && std::fabs(translate.c[1]) < 1e-12;
    if (!identity) {
        const double kx = std::max(1e-11, coverage.c[0]), ky = std::max(1e-11, coverage.c[1]);
        const double ix = 1 / kx, iy = 1 / ky;
        double tx = translate.c[0], ty = translate.c[1];
        if (kx < 1 && wrapU) tx = frac(tx);
        if (ky < 1 && wrapV) ty = frac(ty);
        if (std::fabs(rotateFrame) >= 1e-12) {
            const double phi = rotateFrame * kDegrees, c = std::cos(phi), s = std::sin(phi);
            const double du = U - 0.5, dv = V - 0.5;
            U = c * du - s * dv + 0.5;
            V = s * du + c * dv + 0.5;
        }
        Uf = (U - tx) * ix;
        Vf = (V - ty) * iy;
        U = frameCoordinate(Uf, kx, ix, tx, wrapU, outside);
        V = frameCoordinate(Vf, ky, iy, ty, wrapV, outside);
    }

    U = U * repeat.c[0] + offset.c[0];
    V = V * repeat.c[1] + offset.c[1];
    double pU = 0.5, pV = 0.5;
    const int32_t nU = tileIndex(U), nV = tileIndex(V);
    if ((mirrorU || mirrorV) && (odd(nU) || odd(nV))) {
        bool mirrored = false;
        if (mirrorU && odd(nU)) {
            U = 1 - U;
            pU = 0.5 - 2.0 * nU;
            mirrored = true;
        }
        if (odd(nV)) {
            if (mirrorV) {
                V = 1 - V;
                pV = 0.5 - 2.0 * nV;
            }
            if (stagger) {
                if (!mirrorU) {
                    U = U + 0.5;
                } else if (mirrored) {
                    if (std::floor(U) > U - 0.5) {
                        U = 0.5 - U;
                        pU = -0.5;
                    } else
                        U = U - 0.5;
                } else if (U + 0.5 > std::ceil(U)) {
                    U = 1.5 - U;
                    pU = -0.5 - 2.0 * nU;
                } else
                    U = U + 0.5;
            }
        }
    } else if (!mirrorU && !mirrorV && stagger && odd(nV)) {
        U = U + 0.5;
    }
    if (std::fabs(rotate) >= 1e-12) {
        const double psi = rotate * kDegrees, c = std::cos(psi), s = std::sin(psi);
        const double du = U - pU, dv = V - pV;
        U = c * du - s * dv + pU;
        V = s * du + c * dv + pV;
    }

    double Uo, Vo;
    const bool mirrors = mirrorU || mirrorV;
    if ((wrapU && wrapV) || (!wrapU && !wrapV && mirrors)) {
        Uo = outside ? kOutsideU : frac(U);
        Vo = outside ? kOutsideV : 1 - frac(V);
    } else if (!wrapU && !wrapV) {
        Uo = U;
        Vo = 1 - V;
    } else if (outside) {
        Uo = kOutsideU;
        Vo = kOutsideV;
    } else if (wrapU) {
        Uo = Uf == 0 || Uf == 1 ? kOutsideU : frac(U);
        Vo = 0 < Vf && Vf < 1 ? 1 - frac(V) : kOutsideV;
    } else {
        Uo = 0 < Uf && Uf < 1 ? frac(U) : kOutsideU;
        Vo = Vf == 0 || Vf == 1 ? kOutsideV : 1 - frac(V);
    }
    return writeUv(*ctx, result, *info, Uo, Vo);
}
