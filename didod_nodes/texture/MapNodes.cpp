// The map kinds: bumpMap (a height's gradient tilts the normal), normalMap (a tangent-space
// texel becomes the normal) and displacementMap (a height along the normal). They share one
// frame: Init, Prep and Free chain to the file texture's on the block's first part, and Eval
// answers the kind's own outputs, the standard outputs of a connected `map`, or hands everything
// else to the file texture.
#include "didod_nodes/texture/MapNodes.h"

#include <cmath>

#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/interfaces/IScene.h"
#include "didod_sdk/util/XformParts.h"

using namespace hv::didod_sdk;
using hv::didod::EvalDataGuard;
using hv::didod_nodes::BumpMapNodeInfo;
using hv::didod_nodes::DisplacementMapNodeInfo;
using hv::didod_nodes::INode;
using hv::didod_nodes::NormalMapNodeInfo;
using hv::didod_sdk::interfaces::IInput;
using hv::didod_sdk::interfaces::IOutput;
using hv::math::Mat3d;
using hv::math::Vec3d;

namespace {

// ---- The frame ----------------------------------------------------------------------------

template <class Info>
bool mapInit(INode* node, void** data)
{
    if (!node) return nullNodeInfoArgument("node", "initNodeInfo");
    if (!*data) *data = new Info();
    Info* info = static_cast<Info*>(*data);
    void* file = &info->file;
    if (!fileTextureInit(node, &file)) return false;
    if (!std::apply([node](auto&... slot) { return (slot.init(node) && ...); }, info->ownSlots()))
        return false;
    info->resetDerived();
    return true;
}

template <class Info>
Info* mapPrep(INode* node, void* data)
{
    Info* info = getNodeInfo<Info>(node, data);
    if (!info || !fileTexturePrep(node, &static_cast<Info*>(data)->file)) return nullptr;
    const bool ok = std::apply([](auto&... slot) { return (slot.prep() && ...); }, info->ownSlots());
    return ok ? info : nullptr;
}

template <class Info>
bool mapFree(void** data)
{
    delete static_cast<Info*>(*data);
    *data = nullptr;
    return true;
}

// Any output but the kind's own: the colour of a connected map, else the file texture's answer.
template <class Info>
bool evalOtherOutput(EvalCtx* ctx, void* result, const Info& info, const hv::math::Rgbad& mapColour)
{
    if (info.mapConnected) return evalTextureOutput(ctx, result, info.file.texture3d.texture, mapColour);
    EvalDataGuard guard(ctx, ctx->nodeData);
    ctx->nodeData = const_cast<hv::didod_nodes::FileTextureNodeInfo*>(&info.file);
    return fileTextureEval(ctx, result);
}

// One of the node's own outputs evaluated with the context (the height or texel source of an
// unconnected map); zero when that fails.
template <class T, class Info>
T evalOwnOutput(EvalCtx* ctx, const Info& info, const NodeOutputSlot& slot)
{
    T value {};
    EvalDataGuard guard(ctx, ctx->nodeData);
    ctx->nodeData = const_cast<Info*>(&info);
    if (!slot.output) return value;
    if constexpr (std::is_same_v<T, double>) {
        if (!slot.output->asReal(value, ctx)) value = 0;
    } else {
        if (!slot.output->asVec3(value, ctx)) value = {};
    }
    return value;
}

bool writeVec3(void* result, const Vec3d& v)
{
    if (!result) return false;
    hv::didod_nodes::writeReals(result, v.c, 3);
    return true;
}

Vec3d row(const Mat3d& m, int i) { return {{m.m[3 * i], m.m[3 * i + 1], m.m[3 * i + 2]}}; }
Vec3d add(const Vec3d& a, const Vec3d& b) { return {{a.c[0] + b.c[0], a.c[1] + b.c[1], a.c[2] + b.c[2]}}; }
Vec3d scaled(const Vec3d& a, double k) { return {{a.c[0] * k, a.c[1] * k, a.c[2] * k}}; }
double length(const Vec3d& a) { return std::sqrt(a.c[0] * a.c[0] + a.c[1] * a.c[1] + a.c[2] * a.c[2]); }

// m v, v a column vector.
Vec3d timesColumn(const Mat3d& m, const Vec3d& v)
{
    Vec3d out;
    for (int i = 0; i < 3; ++i)
        out.c[i] = m.m[3 * i] * v.c[0] + m.m[3 * i + 1] * v.c[1] + m.m[3 * i + 2] * v.c[2];
    return out;
}

// v m, v a row vector.
Vec3d timesRow(const Vec3d& v, const Mat3d& m)
{
    Vec3d out;
    for (int j = 0; j < 3; ++j) out.c[j] = v.c[0] * m.m[j] + v.c[1] * m.m[3 + j] + v.c[2] * m.m[6 + j];
    return out;
}

// The rotation of the object-to-world transform (rows divided by their signed scales).
Mat3d worldRotation(const EvalCtx& ctx) { return decomposeXform(ctx.world).rotation; }

// The inverse of the tangent frame T: taken once at Prep when the frame is constant.
Mat3d tangentFrameInverse(
    const hv::didod_sdk::NodeInputSlot<Mat3d>& slot, const Mat3d& cached, const Mat3d& T)
{
    return slot.isConstant ? cached : invertMatrix(T);
}

} // namespace

// ---- bumpMap --------------------------------------------------------------------------------

DIDOD_NODE_EXPORT bool bumpMapInit(INode* node, void** data) { return mapInit<BumpMapNodeInfo>(node, data); }
DIDOD_NODE_EXPORT bool bumpMapFree(INode*, void** data) { return mapFree<BumpMapNodeInfo>(data); }

DIDOD_NODE_EXPORT bool bumpMapPrep(INode* node, void* data)
{
    BumpMapNodeInfo* info = mapPrep<BumpMapNodeInfo>(node, data);
    if (!info) return false;
    info->resetDerived();
    info->normalConnected = info->normal.input->connected();
    info->mapConnected = info->map.input->connected();
    auto small
        = [](const hv::math::Vec2d& v) { return std::fabs(v.c[0]) < 1e-12 && std::fabs(v.c[1]) < 1e-12; };
    if (info->mapConnected) {
        IOutput* out = info->map.input->output();
        INode* n = out ? Output(out).node().impl() : nullptr;
        while (n) {
            IInput* mapIn = n->findInput(hv::String("map"));
            IInput* uvIn = n->findInput(hv::String("uvCoord"));
            if (!mapIn && !uvIn) break;
            hv::math::Vec2d v {{0, 0}};
            IInput* repeat = n->findInput(hv::String("repeat"));
            if (repeat && repeat->type() == AttrType::Vec2 && repeat->asVec2(v, true, nullptr) && !small(v))
                info->uvScale
                    = {{info->uvScale.c[0] * std::fabs(v.c[0]), info->uvScale.c[1] * std::fabs(v.c[1])}};
            IInput* coverage = n->findInput(hv::String("coverage"));
            if (coverage && coverage->type() == AttrType::Vec2 && coverage->asVec2(v, true, nullptr)
                && !small(v))
                info->uvScale
                    = {{info->uvScale.c[0] / std::fabs(v.c[0]), info->uvScale.c[1] / std::fabs(v.c[1])}};
            if (small(info->mapResolution) && n->hasOutput(hv::String("outRes"), AttrType::Vec2)) {
                hv::math::Vec2d res {{0, 0}};
                if (n->output(hv::String("outRes"))->asVec2(res, nullptr)) info->mapResolution = res;
            }
            IInput* next = mapIn ? mapIn : uvIn;
            IOutput* nextOut = next->connected() ? next->output() : nullptr;
            n = nextOut ? Output(nextOut).node().impl() : nullptr;
        }
    }
    if (small(info->mapResolution) && info->file.outRes.output) {
        hv::math::Vec2d res {{0, 0}};
        if (info->file.outRes.output->asVec2(res, nullptr)) info->mapResolution = res;
    }
    if (small(info->mapResolution)) {
        info->mapResolution = {{2048, 2048}};
        info->texelStep = {{0.00048828125, 0.00048828125}};
    } else {
        info->texelStep = {{1 / info->mapResolution.c[0], 1 / info->mapResolution.c[1]}};
    }
    if (interfaces::IScene* scene = node->scene(false)) {
        const Vec3d s = scene->scale();
        info->sceneScale = (s.c[0] + s.c[1] + s.c[2]) * 0.3333333333333333;
    }
    if (info->tangentFrame.isConstant) info->tangentFrameInverse = invertMatrix(info->tangentFrame.value);
    return true;
}

namespace {

// The height at the context's point: the connected map, else the node's own average.
double bumpHeight(EvalCtx* ctx, const BumpMapNodeInfo& info)
{
    if (info.mapConnected) return info.map.eval(ctx);
    return evalOwnOutput<double>(ctx, info, info.file.texture3d.texture.outputs[4]);
}

Vec3d bumpNormal(EvalCtx* ctx, const BumpMapNodeInfo& info)
{
    const Mat3d T = info.tangentFrame.eval(ctx);
    const Vec3d B = info.normalConnected ? info.normal.eval(ctx) : row(T, 2);
    const EvalCtx::Uv* uvs = ctx->uvs;
    if (!uvs || (uvs != ctx->inlineData && ctx->uvCount != 16)) return B;
    const double s = info.strength.eval(ctx);
    const double k = 10 * s * (s * s);
    const int32_t projection = info.file.texture3d.projection;
    Mat3d F = T;
    if (projection != 0) {
        const Mat3d Rinv = invertMatrix(worldRotation(*ctx));
        for (int i = 0; i < 3; ++i) {
            const Vec3d r = timesRow(row(T, i), Rinv);
            for (int j = 0; j < 3; ++j) F.m[3 * i + j] = r.c[j];
        }
    }
    const hv::math::Vec3f p0 = ctx->P;
    const double du = info.texelStep.c[0], dv = info.texelStep.c[1];
    EvalCtx::Uv table[16];
    auto stepped = [&](int axis, double d) {
        for (int i = 0; i < 16; ++i) {
            table[i] = uvs[i];
            if (axis == 0)
                table[i].u = float(double(uvs[i].u) + d);
            else
                table[i].v = float(double(uvs[i].v) + d);
        }
        ctx->uvs = table;
        const Vec3d f = row(F, axis);
        for (int j = 0; j < 3; ++j) ctx->P.c[j] = float(double(p0.c[j]) + d / info.sceneScale * f.c[j]);
        return bumpHeight(ctx, info);
    };
    const double hu = stepped(0, du);
    const double hv = stepped(1, dv);
    ctx->uvs = uvs;
    ctx->P = p0;
    const double h0 = bumpHeight(ctx, info);
    const double a = k / info.uvScale.c[0] * (h0 - hu);
    double b = k / info.uvScale.c[1] * (h0 - hv);
    if (projection == 0 && determinant(ctx->world) < 0) b = -b;
    Vec3d n = timesColumn(tangentFrameInverse(info.tangentFrame, info.tangentFrameInverse, T), {{a, b, 0.5}});
    if (info.normalConnected) n = add(n, B);
    return n;
}

} // namespace

DIDOD_NODE_EXPORT bool bumpMapEval(EvalCtx* ctx, void* result)
{
    const BumpMapNodeInfo* info = evalNodeInfo<BumpMapNodeInfo>(ctx);
    if (!info) return false;
    if (info->outNormal.requested(*ctx)) {
        if (!result) return false;
        return writeVec3(result, bumpNormal(ctx, *info));
    }
    const double h = info->mapConnected ? info->map.eval(ctx) : 0;
    return evalOtherOutput(ctx, result, *info, {h, h, h, h});
}

// ---- normalMap ------------------------------------------------------------------------------

DIDOD_NODE_EXPORT bool normalMapInit(INode* node, void** data)
{
    return mapInit<NormalMapNodeInfo>(node, data);
}
DIDOD_NODE_EXPORT bool normalMapFree(INode*, void** data) { return mapFree<NormalMapNodeInfo>(data); }

DIDOD_NODE_EXPORT bool normalMapPrep(INode* node, void* data)
{
    NormalMapNodeInfo* info = mapPrep<NormalMapNodeInfo>(node, data);
    if (!info) return false;
    info->resetDerived();
    info->normalConnected = info->normal.input->connected();
    info->mapConnected = info->map.input->connected();
    if (info->mapConnected)
        if (IOutput* out = info->map.input->output())
            if (INode* source = Output(out).node().impl())
                info->uvSource = source->findInput(hv::String("uvCoord"));

    // The rotation of the coordinate source, measured by two probe evaluations.
    EvalCtx probe = defaultEvalCtx();
    EvalCtx::Uv table[16];
    probe.uvCount = 16;
    probe.uvs = table;
    probe.id = hv::String("hash").hash();
    auto coordinateAt = [&](float u) {
        for (EvalCtx::Uv& t : table) t = {u, 0.5f};
        hv::math::Vec2d c {{0, 0}};
        if (info->uvSource) {
            if (!info->uvSource->asVec2(c, true, &probe)) c = {{0, 0}};
            return c;
        }
        return info->file.texture3d.texture.uvCoord.eval(&probe);
    };
    float shifted = 0.5f;
    for (int i = 0; i < 17; ++i) shifted = std::nextafter(shifted, 1.0f);
    const double e = double(shifted) - 0.5;
    const hv::math::Vec2d c0 = coordinateAt(0.5f), c1 = coordinateAt(shifted);
    const double du = c1.c[0] - c0.c[0], dv = c1.c[1] - c0.c[1];
    const double L = std::hypot(du, dv);
    const double X = std::hypot(e * du - e * L, e * dv), Y = std::hypot(e * du + e * L, e * dv);
    const double theta = 2 * std::atan2(X, Y);
    info->uvRotation = dv >= 0 ? -theta : theta;
    if (info->tangentFrame.isConstant) info->tangentFrameInverse = invertMatrix(info->tangentFrame.value);
    return true;
}

namespace {

bool nearZero(const Vec3d& v)
{
    return std::fabs(v.c[0]) < 1e-12 && std::fabs(v.c[1]) < 1e-12 && std::fabs(v.c[2]) < 1e-12;
}

// The texel of the map kinds that read a vector: the connected map, else the own image's vector.
template <class Info>
Vec3d mapTexel(EvalCtx* ctx, const Info& info)
{
    if (info.mapConnected) return info.map.eval(ctx);
    return evalOwnOutput<Vec3d>(ctx, info, info.file.outVector);
}

Vec3d normalMapNormal(EvalCtx* ctx, const NormalMapNodeInfo& info)
{
    const double s = info.strength.eval(ctx);
    const Mat3d T = info.tangentFrame.eval(ctx);
    const Vec3d t2 = row(T, 2);
    const Vec3d B = info.normalConnected ? info.normal.eval(ctx) : t2;
    const Vec3d m = mapTexel(ctx, info);
    if (nearZero(m)) return B;
    double x = s * (2 * m.c[0] - 1), y = s * (1 - 2 * m.c[1]);
    if (info.flipRed.eval(ctx)) x = -x;
    if (info.flipGreen.eval(ctx)) y = -y;
    const double z = info.fullRangeBlue.eval(ctx) ? 0.5 * m.c[2] : 2 * m.c[2] - 1;
    // A texel that decodes to no direction is the flat normal, like the zero texel.
    if (nearZero({{x, y, z}})) return B;
    double a = info.uvRotation;
    const int32_t projection = info.file.texture3d.projection;
    Vec3d n;
    if (projection == 0) {
        if (determinant(ctx->world) < 0) y = -y, a = -a;
        const double c = std::cos(a), sn = std::sin(a);
        n = timesColumn(tangentFrameInverse(info.tangentFrame, info.tangentFrameInverse, T),
            {{x * c - y * sn, x * sn + y * c, z}});
    } else {
        const int32_t space = info.file.texture3d.space;
        const Mat3d R = worldRotation(*ctx);
        Vec3d no = t2;
        if (space != 2) {
            const double* w = ctx->world.m;
            for (int i = 0; i < 3; ++i)
                no.c[i] = w[4 * i] * t2.c[0] + w[4 * i + 1] * t2.c[1] + w[4 * i + 2] * t2.c[2];
        }
        const double len = length(no);
        if (len > 0) no = scaled(no, 1 / len);
        const double ax = std::fabs(no.c[0]), ay = std::fabs(no.c[1]), az = std::fabs(no.c[2]);
        const int axis = ax > ay && ax > az ? 0 : ay > az ? 1 : 2;
        const bool positive = no.c[axis] > 0;
        const double c = std::cos(a), sn = std::sin(a);
        const double p = x * c - y * sn, q = x * sn + y * c, r = z;
        Vec3d w, f {{0, 0, 0}};
        switch (axis * 2 + (positive ? 0 : 1)) {
        case 0:
            w = {{r, p, -q}};
            break;
        case 1:
            w = {{-r, -p, -q}};
            break;
        case 2:
            w = {{-p, r, -q}};
            break;
        case 3:
            w = {{p, -r, -q}};
            break;
        case 4:
            w = {{p, -q, r}};
            break;
        default:
            w = {{-p, -q, -r}};
            break;
        }
        f.c[axis] = positive ? 1 : -1;
        if (space != 2) {
            w = timesColumn(invertMatrix(R), w);
            f = timesRow(f, R);
        }
        const double wl = length(w);
        if (wl < 1e-12) return B;
        n = add(scaled(w, 1 / wl), add(t2, scaled(f, -1)));
    }
    if (info.normalConnected) n = add(n, B);
    return n;
}

} // namespace

DIDOD_NODE_EXPORT bool normalMapEval(EvalCtx* ctx, void* result)
{
    const NormalMapNodeInfo* info = evalNodeInfo<NormalMapNodeInfo>(ctx);
    if (!info) return false;
    if (info->outNormal.requested(*ctx)) {
        if (!result) return false;
        return writeVec3(result, normalMapNormal(ctx, *info));
    }
    const Vec3d m = info->mapConnected ? info->map.eval(ctx) : Vec3d {};
    return evalOtherOutput(ctx, result, *info, {m.c[0], m.c[1], m.c[2], 1});
}

// ---- displacementMap ------------------------------------------------------------------------

DIDOD_NODE_EXPORT bool displacementMapInit(INode* node, void** data)
{
    return mapInit<DisplacementMapNodeInfo>(node, data);
}
DIDOD_NODE_EXPORT bool displacementMapFree(INode*, void** data)
{
    return mapFree<DisplacementMapNodeInfo>(data);
}

DIDOD_NODE_EXPORT bool displacementMapPrep(INode* node, void* data)
{
    DisplacementMapNodeInfo* info = mapPrep<DisplacementMapNodeInfo>(node, data);
    if (!info) return false;
    info->mapConnected = info->map.input->connected();
    info->absolute = info->mode.eval(nullptr).compareNoCase("absolute") == 0;
    return true;
}

namespace {

Vec3d displacement(EvalCtx* ctx, const DisplacementMapNodeInfo& info)
{
    const Vec3d m = mapTexel(ctx, info);
    if (nearZero(m)) return m;
    const double h = info.height.eval(ctx);
    if (std::fabs(h) < 1e-12) return {{0, 0, 0}};
    const double o = info.offset.eval(ctx);
    const Mat3d T = info.tangentFrame.eval(ctx);
    double k = (m.c[0] + o) * h;
    if (!info.absolute) {
        double extent = 0;
        for (int i = 0; i < 3; ++i) extent += double(ctx->boundsMax.c[i]) - double(ctx->boundsMin.c[i]);
        k = k * extent * 0.03333333333333333;
    }
    return scaled(row(T, 2), k);
}

} // namespace

DIDOD_NODE_EXPORT bool displacementMapEval(EvalCtx* ctx, void* result)
{
    const DisplacementMapNodeInfo* info = evalNodeInfo<DisplacementMapNodeInfo>(ctx);
    if (!info) return false;
    if (info->outDisplacement.requested(*ctx) || info->outNormal.requested(*ctx)) {
        if (!result) return false;
        return writeVec3(result, displacement(ctx, *info));
    }
    const Vec3d m = info->mapConnected ? info->map.eval(ctx) : Vec3d {};
    return evalOtherOutput(ctx, result, *info, {m.c[0], m.c[1], m.c[2], 1});
}
