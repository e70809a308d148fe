// The output handle: forwards to the output implementation; sample() is computed here.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

using detail::identity;

long Output::instanceCount() { return impl_outputInstanceCount(); }

hv::String Output::name() const { HV_FORWARD(self ? self->name() : hv::String()); }
AttrType Output::type() const { HV_FORWARD(self ? self->type() : AttrType::Null); }
hv::String Output::typeString() const { HV_FORWARD(self ? self->typeString() : hv::String("Null")); }
hv::String Output::desc() const { HV_FORWARD(self ? self->desc() : hv::String()); }
hv::String Output::path() const { HV_FORWARD(self ? self->path() : hv::String()); }
Node Output::node() const { HV_FORWARD(self ? Node(self->node()) : Node()); }
unsigned long Output::index() const
{
    return detail::forward(m_impl, [&](auto* self) -> unsigned long {
        if (self) return self->index();
        hv::logError("index() called on orphan Output, returning 0");
        return 0;
    });
}
unsigned long Output::hash(hv::StringVector skip) const { HV_FORWARD(self ? self->hash(skip) : 0); }
hv::DataType Output::bufferType() const { HV_FORWARD(self ? self->bufferType() : hv::DataType::Null); }

#define HV_OUTPUT_TYPE_TEST(Name)                                                                            \
    bool Output::is##Name() const { HV_FORWARD(self && self->is##Name()); }
#define HV_OUTPUT_PLAIN_TYPE_TEST(Name, T) HV_OUTPUT_TYPE_TEST(Name)
HV_ATTR_PLAIN_TYPES(HV_OUTPUT_PLAIN_TYPE_TEST)
#undef HV_OUTPUT_PLAIN_TYPE_TEST
HV_OUTPUT_TYPE_TEST(String)
HV_OUTPUT_TYPE_TEST(Node)
#undef HV_OUTPUT_TYPE_TEST
bool Output::isBuffer(hv::DataType type) const { HV_FORWARD(self && self->isBuffer(type)); }

bool Output::canConnect(Input input) const { HV_FORWARD(self && self->canConnect(input.impl())); }
bool Output::connect(Input input) { HV_FORWARD(self && self->connect(input.impl())); }
void Output::disconnect(Input input)
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->disconnect(input.impl());
    });
}
bool Output::connected() const { HV_FORWARD(self && self->connected()); }
bool Output::connectedTo(Input input) const { HV_FORWARD(self && self->connectedTo(input.impl())); }
unsigned long Output::inputCount() const { HV_FORWARD(self ? self->inputCount() : 0); }
Input Output::input(unsigned long i) const { HV_FORWARD(self ? Input(self->input(i)) : Input()); }
InputVector Output::inputs() const
{
    return detail::collectByIndex<InputVector>(
        [this] { return inputCount(); }, [this](unsigned long i) { return input(i); });
}

#define HV_OUTPUT_READ(Name, T, failure)                                                                     \
    T Output::as##Name(EvalCtx* ctx) const                                                                   \
    {                                                                                                        \
        T value {};                                                                                          \
        HV_FORWARD(self && self->as##Name(value, ctx) ? value : failure);                                    \
    }
#define HV_OUTPUT_PLAIN_READ(Name, T) HV_OUTPUT_READ(Name, T, detail::readFailure<T>())
HV_ATTR_PLAIN_TYPES(HV_OUTPUT_PLAIN_READ)
#undef HV_OUTPUT_PLAIN_READ
HV_OUTPUT_READ(String, hv::String, hv::String())
HV_OUTPUT_READ(Buffer, hv::BufRef, hv::BufRef())
#undef HV_OUTPUT_READ
Node Output::asNode(EvalCtx* ctx) const
{
    return detail::forward(m_impl, [&](auto* self) -> Node {
        interfaces::INode* value = nullptr;
        if (self && self->asNode(value, ctx)) return Node(value);
        return Node();
    });
}

bool Output::accepts(hv::String typeName) const { HV_FORWARD(self && self->accepts(typeName)); }
bool Output::accepts(Node node) const { HV_FORWARD(self && self->accepts(node.impl())); }
hv::StringVector Output::accepted() const { HV_FORWARD(self ? self->accepted() : hv::StringVector()); }
bool Output::setAccepted(hv::StringVector types) { HV_FORWARD(self && self->setAccepted(types)); }
hv::String Output::label(hv::String lang) const { HV_FORWARD(self ? self->label(lang) : name()); }
bool Output::setLabel(hv::String text, hv::String lang) { HV_FORWARD(self && self->setLabel(text, lang)); }
hv::String Output::help(hv::String lang) const
{
    HV_FORWARD(self ? self->help(lang) : hv::String("(no help available)"));
}
bool Output::setHelp(hv::String text, hv::String lang) { HV_FORWARD(self && self->setHelp(text, lang)); }

hv::math::Rgbad Output::sample(hv::math::Vec2d uv) const
{
    return detail::forward(m_impl, [&](auto* self) -> hv::math::Rgbad {
        const hv::math::Rgbad none = detail::opaqueBlack();
        if (!self) return none;
        EvalCtx ctx = defaultEvalCtx();
        ctx.output = self;
        interfaces::INode* node = self->node();
        ctx.nodeData = node ? node->data() : nullptr;
        ctx.inlineData[0] = EvalCtx::Uv {static_cast<float>(uv[0]), static_cast<float>(uv[1])};
        ctx.uvs = ctx.inlineData;
        ctx.uvCount = 1;

        const AttrType type = self->type();
        if (type == AttrType::Rgba) {
            // A real colour: values above 1 are high dynamic range, not 8-bit.
            hv::math::Rgbad v {};
            return self->asRgba(v, &ctx) ? v : none;
        }
        if (!isVectorType(type)) return none;
        // The other vectors, positions and quaternions read as a vector of their size.
        hv::math::Rgbad c = none;
        switch (componentCount(type)) {
        case 2: {
            hv::math::Vec2d v {};
            if (!self->asVec2(v, &ctx)) return none;
            c = {v[0], v[1], 0.0, 1.0};
            break;
        }
        case 3: {
            hv::math::Vec3d v {};
            if (!self->asVec3(v, &ctx)) return none;
            c = {v[0], v[1], v[2], 1.0};
            break;
        }
        default: {
            hv::math::Vec4d v {};
            if (!self->asVec4(v, &ctx)) return none;
            c = {v[0], v[1], v[2], v[3]};
            break;
        }
        }
        // A vector with a colour component above 1 holds 8-bit values; alpha is never scaled.
        if (c.r > 1.0 || c.g > 1.0 || c.b > 1.0) {
            const double k = 1.0 / 255.0;
            c.r *= k;
            c.g *= k;
            c.b *= k;
        }
        return c;
    });
}

} // namespace hv::didod_sdk
