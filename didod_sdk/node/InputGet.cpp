// Input value getters, with evaluation through a connected output.
#include <cmath>

#include "hv_core/log/Log.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/interfaces/IOutput.h"

namespace hv::didod_sdk::impl {

namespace {

bool evaluable(AttrType own, AttrType source)
{
    switch (own) {
    case AttrType::Bool:
        return source >= AttrType::Bool && source <= AttrType::UInt;
    case AttrType::Int:
    case AttrType::UInt:
    case AttrType::Real:
        return source >= AttrType::Bool && source <= AttrType::Real;
    case AttrType::Mat3:
    case AttrType::Mat4:
        return source == AttrType::Mat3 || source == AttrType::Mat4;
    default:
        return isVectorType(own) && source >= AttrType::Real && source <= AttrType::Rgba;
    }
}

// Typed evaluation of an output in the output's own type T.
template <typename V>
bool evaluateAs(const interfaces::IOutput* o, V& out, EvalCtx* ctx)
{
    if constexpr (std::is_same_v<V, bool>)
        return o->asBool(out, ctx);
    else if constexpr (std::is_same_v<V, long>)
        return o->asInt(out, ctx);
    else if constexpr (std::is_same_v<V, unsigned long>)
        return o->asUInt(out, ctx);
    else if constexpr (std::is_same_v<V, double>)
        return o->asReal(out, ctx);
    else if constexpr (std::is_same_v<V, hv::math::Vec2d>)
        return o->asVec2(out, ctx);
    else if constexpr (std::is_same_v<V, hv::math::Vec3d>)
        return o->asVec3(out, ctx);
    else if constexpr (std::is_same_v<V, hv::math::Vec4d>)
        return o->asVec4(out, ctx);
    else if constexpr (std::is_same_v<V, hv::math::Pos2d>)
        return o->asPos2(out, ctx);
    else if constexpr (std::is_same_v<V, hv::math::Pos3d>)
        return o->asPos3(out, ctx);
    else if constexpr (std::is_same_v<V, hv::math::Quatd>)
        return o->asQuat(out, ctx);
    else if constexpr (std::is_same_v<V, hv::math::Rgbad>)
        return o->asRgba(out, ctx);
    else if constexpr (std::is_same_v<V, hv::math::Mat3d>)
        return o->asMat3(out, ctx);
    else if constexpr (std::is_same_v<V, hv::math::Mat4d>)
        return o->asMat4(out, ctx);
    else
        return o->asString(out, ctx);
}

// Evaluates the output into a record of the output's own type.
bool evaluateOwn(const interfaces::IOutput* out, AttrValue& tmp, EvalCtx* ctx)
{
    return readPlainPayload(tmp, [&](auto& slot) { return evaluateAs(out, slot, ctx); });
}

} // namespace

template <typename V, typename Conv>
bool Input::readValue(V& out, bool evaluate, EvalCtx* ctx, AttrType own, const char* word, Conv conv) const
{
    if (m_output && evaluate) {
        if (type() == AttrType::Node) return conv(m_value, out);
        AttrType ot = m_output->type();
        if (ot == own && evaluateAs(m_output, out, ctx)) return true;
        if (own != AttrType::String && evaluable(own, ot)) {
            AttrValue tmp(ot);
            if (!evaluateOwn(m_output, tmp, ctx)) return false;
            return conv(tmp, out);
        }
    }
    bool ok = conv(m_value, out);
    if (type() != own && !ctx && !evaluate) {
        if (ok)
            hv::logWarning("Reading %s '%s' as %s.", attrTypeName(type()), m_name.buf(), word);
        else
            hv::logError("Cannot read %s '%s' as %s.", attrTypeName(type()), m_name.buf(), word);
    }
    return ok;
}

#define HV_GETTER(Name, T)                                                                                   \
    bool Input::as##Name(T& out, bool evaluate, EvalCtx* ctx) const                                          \
    {                                                                                                        \
        return readValue(out, evaluate, ctx, AttrType::Name, #Name,                                          \
            [](const AttrValue& v, T& o) { return v.to##Name(o); });                                         \
    }
HV_GETTER(Bool, bool)
HV_GETTER(Int, long)
HV_GETTER(UInt, unsigned long)
HV_GETTER(Real, double)
HV_GETTER(Vec3, hv::math::Vec3d)
HV_GETTER(Vec4, hv::math::Vec4d)
HV_GETTER(Pos2, hv::math::Pos2d)
HV_GETTER(Pos3, hv::math::Pos3d)
HV_GETTER(Quat, hv::math::Quatd)
HV_GETTER(Rgba, hv::math::Rgbad)
HV_GETTER(Mat3, hv::math::Mat3d)
HV_GETTER(Mat4, hv::math::Mat4d)
HV_GETTER(String, hv::String)
#undef HV_GETTER

bool Input::asVec2(hv::math::Vec2d& out, bool evaluate, EvalCtx* ctx) const
{
    bool ok = readValue(out, evaluate, ctx, AttrType::Vec2, "Vec2",
        [](const AttrValue& v, hv::math::Vec2d& o) { return v.toVec2(o); });
    // An unconnected "uvCoord" input reads the texture coordinates of the point being evaluated.
    if (m_isUvCoord && ctx && evaluate && ctx->uvs && !m_output) {
        float u = ctx->uvs[0].u;
        float v = ctx->uvs[0].v;
        if (!m_ownerIsTexform) {
            u -= std::floor(u);
            v -= std::floor(v);
        }
        out.c[0] = u;
        out.c[1] = v;
        return true;
    }
    return ok;
}

bool Input::asNode(interfaces::INode*& out, bool, EvalCtx*) const
{
    if (type() != AttrType::Node) {
        hv::logError("Cannot read %s '%s' as Node.", attrTypeName(type()), m_name.buf());
        return false;
    }
    out = m_value.p.node;
    return true;
}

bool Input::asBuffer(hv::BufRef& out, bool evaluate, EvalCtx* ctx) const
{
    out = hv::BufRef();
    if (type() != AttrType::Buffer) {
        hv::logError("Cannot read %s '%s' as BufRef.", attrTypeName(type()), m_name.buf());
        return false;
    }
    if (m_output && ctx && evaluate) return m_output->asBuffer(out, ctx);
    return m_value.toBuffer(out);
}

} // namespace hv::didod_sdk::impl
