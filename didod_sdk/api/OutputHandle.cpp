// The output handle: forwards to the output implementation; sample() is computed here.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

using detail::identity;

long Output::instanceCount() { return impl_outputInstanceCount(); }

hv::String Output::name() const { return m_impl ? m_impl->name() : hv::String(); }
AttrType Output::type() const { return m_impl ? m_impl->type() : AttrType::Null; }
hv::String Output::typeString() const { return m_impl ? m_impl->typeString() : hv::String("Null"); }
hv::String Output::desc() const { return m_impl ? m_impl->desc() : hv::String(); }
hv::String Output::path() const { return m_impl ? m_impl->path() : hv::String(); }
Node Output::node() const { return m_impl ? Node(m_impl->node()) : Node(); }
unsigned long Output::index() const
{
    if (m_impl) return m_impl->index();
    hv::logError("index() called on orphan Output, returning 0");
    return 0;
}
unsigned long Output::hash(hv::StringVector skip) const { return m_impl ? m_impl->hash(skip) : 0; }
hv::DataType Output::bufferType() const { return m_impl ? m_impl->bufferType() : hv::DataType::Null; }

#define HV_OUTPUT_TYPE_TEST(Name)                                                                            \
    bool Output::is##Name() const { return m_impl && m_impl->is##Name(); }
HV_OUTPUT_TYPE_TEST(Bool)
HV_OUTPUT_TYPE_TEST(Int)
HV_OUTPUT_TYPE_TEST(UInt)
HV_OUTPUT_TYPE_TEST(Real)
HV_OUTPUT_TYPE_TEST(Vec2)
HV_OUTPUT_TYPE_TEST(Vec3)
HV_OUTPUT_TYPE_TEST(Vec4)
HV_OUTPUT_TYPE_TEST(Pos2)
HV_OUTPUT_TYPE_TEST(Pos3)
HV_OUTPUT_TYPE_TEST(Quat)
HV_OUTPUT_TYPE_TEST(Rgba)
HV_OUTPUT_TYPE_TEST(Mat3)
HV_OUTPUT_TYPE_TEST(Mat4)
HV_OUTPUT_TYPE_TEST(String)
HV_OUTPUT_TYPE_TEST(Node)
#undef HV_OUTPUT_TYPE_TEST
bool Output::isBuffer(hv::DataType type) const { return m_impl && m_impl->isBuffer(type); }

bool Output::canConnect(Input input) const { return m_impl && m_impl->canConnect(input.impl()); }
bool Output::connect(Input input) { return m_impl && m_impl->connect(input.impl()); }
void Output::disconnect(Input input)
{
    if (m_impl) m_impl->disconnect(input.impl());
}
bool Output::connected() const { return m_impl && m_impl->connected(); }
bool Output::connectedTo(Input input) const { return m_impl && m_impl->connectedTo(input.impl()); }
unsigned long Output::inputCount() const { return m_impl ? m_impl->inputCount() : 0; }
Input Output::input(unsigned long i) const { return m_impl ? Input(m_impl->input(i)) : Input(); }
InputVector Output::inputs() const
{
    return detail::collectByIndex<InputVector>(
        [this] { return inputCount(); }, [this](unsigned long i) { return input(i); });
}

#define HV_OUTPUT_READ(Name, T, failure)                                                                     \
    T Output::as##Name(EvalCtx* ctx) const                                                                   \
    {                                                                                                        \
        T value {};                                                                                          \
        if (m_impl && m_impl->as##Name(value, ctx)) return value;                                            \
        return failure;                                                                                      \
    }
HV_OUTPUT_READ(Bool, bool, false)
HV_OUTPUT_READ(Int, long, 0)
HV_OUTPUT_READ(UInt, unsigned long, 0)
HV_OUTPUT_READ(Real, double, 0.0)
HV_OUTPUT_READ(Vec2, hv::math::Vec2d, hv::math::Vec2d {})
HV_OUTPUT_READ(Vec3, hv::math::Vec3d, hv::math::Vec3d {})
HV_OUTPUT_READ(Vec4, hv::math::Vec4d, hv::math::Vec4d {})
HV_OUTPUT_READ(Pos2, hv::math::Pos2d, hv::math::Pos2d {})
HV_OUTPUT_READ(Pos3, hv::math::Pos3d, hv::math::Pos3d {})
HV_OUTPUT_READ(Quat, hv::math::Quatd, detail::identityQuat())
HV_OUTPUT_READ(Rgba, hv::math::Rgbad, detail::opaqueBlack())
HV_OUTPUT_READ(Mat3, hv::math::Mat3d, identity<3>())
HV_OUTPUT_READ(Mat4, hv::math::Mat4d, identity<4>())
HV_OUTPUT_READ(String, hv::String, hv::String())
HV_OUTPUT_READ(Buffer, hv::BufRef, hv::BufRef())
#undef HV_OUTPUT_READ
Node Output::asNode(EvalCtx* ctx) const
{
    interfaces::INode* value = nullptr;
    if (m_impl && m_impl->asNode(value, ctx)) return Node(value);
    return Node();
}

bool Output::accepts(hv::String typeName) const { return m_impl && m_impl->accepts(typeName); }
bool Output::accepts(Node node) const { return m_impl && m_impl->accepts(node.impl()); }
hv::StringVector Output::accepted() const { return m_impl ? m_impl->accepted() : hv::StringVector(); }
bool Output::setAccepted(hv::StringVector types) { return m_impl && m_impl->setAccepted(types); }
hv::String Output::label(hv::String lang) const { return m_impl ? m_impl->label(lang) : name(); }
bool Output::setLabel(hv::String text, hv::String lang) { return m_impl && m_impl->setLabel(text, lang); }
hv::String Output::help(hv::String lang) const
{
    return m_impl ? m_impl->help(lang) : hv::String("(no help available)");
}
bool Output::setHelp(hv::String text, hv::String lang) { return m_impl && m_impl->setHelp(text, lang); }

hv::math::Rgbad Output::sample(hv::math::Vec2d uv) const
{
    const hv::math::Rgbad none = detail::opaqueBlack();
    if (!m_impl) return none;
    EvalCtx ctx = defaultEvalCtx();
    ctx.output = m_impl;
    interfaces::INode* node = m_impl->node();
    ctx.nodeData = node ? node->data() : nullptr;
    ctx.inlineData[0] = EvalCtx::Uv {static_cast<float>(uv[0]), static_cast<float>(uv[1])};
    ctx.uvs = ctx.inlineData;
    ctx.uvCount = 1;

    hv::math::Rgbad c = none;
    switch (m_impl->type()) {
    case AttrType::Vec2:
    case AttrType::Pos2: {
        hv::math::Vec2d v {};
        if (!m_impl->asVec2(v, &ctx)) return none;
        c = {v[0], v[1], 0.0, 1.0};
        break;
    }
    case AttrType::Vec3:
    case AttrType::Pos3: {
        hv::math::Vec3d v {};
        if (!m_impl->asVec3(v, &ctx)) return none;
        c = {v[0], v[1], v[2], 1.0};
        break;
    }
    case AttrType::Vec4:
    case AttrType::Quat: {
        hv::math::Vec4d v {};
        if (!m_impl->asVec4(v, &ctx)) return none;
        c = {v[0], v[1], v[2], v[3]};
        break;
    }
    case AttrType::Rgba: {
        // A real colour: values above 1 are high dynamic range, not 8-bit.
        hv::math::Rgbad v {};
        return m_impl->asRgba(v, &ctx) ? v : none;
    }
    default:
        return none;
    }
    // A vector with a colour component above 1 holds 8-bit values; alpha is never scaled.
    if (c.r > 1.0 || c.g > 1.0 || c.b > 1.0) {
        const double k = 1.0 / 255.0;
        c.r *= k;
        c.g *= k;
        c.b *= k;
    }
    return c;
}

} // namespace hv::didod_sdk
