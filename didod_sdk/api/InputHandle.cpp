// The input handle: forwards to the input implementation and its attribute information.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/interfaces/IAttrInfo.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

using detail::identity;

long Input::instanceCount() { return impl_inputInstanceCount(); }

hv::String Input::name() const { HV_FORWARD(self ? self->name() : hv::String()); }
AttrType Input::type() const { HV_FORWARD(self ? self->type() : AttrType::Null); }
hv::String Input::typeString() const { HV_FORWARD(self ? self->typeString() : hv::String("Null")); }
hv::String Input::desc() const { HV_FORWARD(self ? self->desc() : hv::String()); }
hv::String Input::path() const { HV_FORWARD(self ? self->path() : hv::String()); }
Node Input::node() const { HV_FORWARD(self ? Node(self->node()) : Node()); }
unsigned long Input::index() const
{
    return detail::forward(m_impl, [&](auto* self) -> unsigned long {
        if (self) return self->index();
        hv::logError("index() called on orphan Input, returning 0");
        return 0;
    });
}
Input Input::parent() const { HV_FORWARD(self ? Input(self->parent()) : Input()); }
bool Input::isMeta() const { HV_FORWARD(self && self->isMeta()); }
Input Input::meta(hv::String name, AttrType type)
{
    HV_FORWARD(self ? Input(self->meta(name, type)) : Input());
}
unsigned long Input::hash(hv::StringVector skip) const { HV_FORWARD(self ? self->hash(skip) : 0); }
AttrType Input::arrayType() const { HV_FORWARD(self ? self->arrayType() : AttrType::Null); }
hv::DataType Input::bufferType() const { HV_FORWARD(self ? self->bufferType() : hv::DataType::Null); }

#define HV_INPUT_TYPE_TEST(Name)                                                                             \
    bool Input::is##Name() const { HV_FORWARD(self && self->is##Name()); }
#define HV_INPUT_PLAIN_TYPE_TEST(Name, T) HV_INPUT_TYPE_TEST(Name)
HV_ATTR_PLAIN_TYPES(HV_INPUT_PLAIN_TYPE_TEST)
#undef HV_INPUT_PLAIN_TYPE_TEST
HV_INPUT_TYPE_TEST(String)
HV_INPUT_TYPE_TEST(Node)
HV_INPUT_TYPE_TEST(Object)
HV_INPUT_TYPE_TEST(ObjectArray)
#undef HV_INPUT_TYPE_TEST
bool Input::isBuffer(hv::DataType type) const { HV_FORWARD(self && self->isBuffer(type)); }
bool Input::isArray(AttrType elementType) const { HV_FORWARD(self && self->isArray(elementType)); }
bool Input::isArrayElement(AttrType elementType) const
{
    HV_FORWARD(self && self->isArrayElement(elementType));
}
hv::String Input::valueToString() const { HV_FORWARD(self ? self->valueToString() : hv::String()); }
hv::String Input::defaultToString() const { HV_FORWARD(self ? self->defaultToString() : hv::String()); }

#define HV_INPUT_DEFAULT_VAL(Name, T)                                                                        \
    template <>                                                                                              \
    T Input::defaultVal<T>(T fallback) const                                                                 \
    {                                                                                                        \
        T value {};                                                                                          \
        HV_FORWARD(self && self->default##Name(value) ? value : fallback);                                   \
    }
HV_ATTR_PLAIN_TYPES(HV_INPUT_DEFAULT_VAL)
#undef HV_INPUT_DEFAULT_VAL
template <>
hv::String Input::defaultVal<hv::String>(hv::String fallback) const
{
    return detail::forward(m_impl, [&](auto* self) -> hv::String {
        hv::String value;
        return self && self->defaultString(value) ? value : fallback;
    });
}
template <>
Node Input::defaultVal<Node>(Node fallback) const
{
    return detail::forward(m_impl, [&](auto* self) -> Node {
        interfaces::INode* value = nullptr;
        return self && self->defaultNode(value) && value ? Node(value) : fallback;
    });
}

// Value reads: the out-value only when the read succeeds, else the failure value.
#define HV_INPUT_READ(Name, T, failure)                                                                      \
    T Input::as##Name(bool evaluate, EvalCtx* ctx) const                                                     \
    {                                                                                                        \
        T value {};                                                                                          \
        HV_FORWARD(self && self->as##Name(value, evaluate, ctx) ? value : failure);                          \
    }
#define HV_INPUT_PLAIN_READ(Name, T) HV_INPUT_READ(Name, T, detail::readFailure<T>())
HV_ATTR_PLAIN_TYPES(HV_INPUT_PLAIN_READ)
#undef HV_INPUT_PLAIN_READ
HV_INPUT_READ(String, hv::String, hv::String())
HV_INPUT_READ(Buffer, hv::BufRef, hv::BufRef())
#undef HV_INPUT_READ
Node Input::asNode(bool evaluate, EvalCtx* ctx) const
{
    return detail::forward(m_impl, [&](auto* self) -> Node {
        interfaces::INode* value = nullptr;
        if (self && self->asNode(value, evaluate, ctx)) return Node(value);
        return Node();
    });
}

bool Input::set(Input other) { HV_FORWARD(self && other.m_impl && self->set(other.m_impl)); }
#define HV_INPUT_SET_BY_TYPE(Name, T)                                                                        \
    bool Input::set(T value) { return set##Name(value); }
HV_ATTR_PLAIN_TYPES(HV_INPUT_SET_BY_TYPE)
#undef HV_INPUT_SET_BY_TYPE
bool Input::set(hv::String value) { return setString(value); }
bool Input::set(const char* text) { HV_FORWARD(self && self->set(text)); }
bool Input::set(Node node) { return setNode(node); }
bool Input::set(hv::BufRef buffer) { return setBuffer(buffer); }
#define HV_INPUT_SETTER(Name, T)                                                                             \
    bool Input::set##Name(T value) { HV_FORWARD(self && self->set##Name(value)); }
HV_ATTR_PLAIN_TYPES(HV_INPUT_SETTER)
#undef HV_INPUT_SETTER
bool Input::setString(hv::String value) { HV_FORWARD(self && self->setString(value)); }
bool Input::setString(const char* text) { return setString(hv::String(text)); }
bool Input::setNode(Node node) { HV_FORWARD(self && self->setNode(node.impl())); }
bool Input::setBuffer(hv::BufRef buffer) { HV_FORWARD(self && self->setBuffer(buffer)); }
void Input::operator=(Node node) { setNode(node); }

bool Input::canConnect(Output output) const { HV_FORWARD(self && self->canConnect(output.impl())); }
bool Input::connect(Output output) { HV_FORWARD(self && self->connect(output.impl())); }
void Input::operator|=(Output output) { connect(output); }
void Input::disconnect()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->disconnect();
    });
}
bool Input::connected() const { HV_FORWARD(self && self->connected()); }
Output Input::output() const { HV_FORWARD(self ? Output(self->output()) : Output()); }
bool Input::canDisableOutput() const { HV_FORWARD(self && self->canDisableOutput()); }
bool Input::outputDisabled() const { HV_FORWARD(self && self->outputDisabled()); }
bool Input::disableOutput(bool disable) { HV_FORWARD(self && self->disableOutput(disable)); }
Output Input::disabledOutput() const { HV_FORWARD(self ? Output(self->disabledOutput()) : Output()); }
bool Input::isDisabledOutputMeta() const { HV_FORWARD(self && self->isDisabledOutputMeta()); }
Input Input::disabledInput() const { HV_FORWARD(self ? Input(self->disabledInput()) : Input()); }

Input Input::createInput(hv::String name, AttrType type)
{
    HV_FORWARD(self ? Input(self->createInput(name, type)) : Input());
}
Input Input::createArray(hv::String name, AttrType elementType)
{
    HV_FORWARD(self ? Input(self->createArray(name, elementType)) : Input());
}
Input Input::appendElement() { HV_FORWARD(self ? Input(self->appendElement()) : Input()); }
bool Input::containsElement(Input element) const
{
    HV_FORWARD(self && self->containsElement(element.impl()));
}
bool Input::hasInput(hv::String name, AttrType type) const { HV_FORWARD(self && self->hasInput(name, type)); }
bool Input::hasInput(unsigned long i, AttrType type) const { HV_FORWARD(self && self->hasInput(i, type)); }
unsigned long Input::inputCount() const { HV_FORWARD(self ? self->inputCount() : 0); }
Input Input::input(hv::String name) const { HV_FORWARD(self ? Input(self->input(name)) : Input()); }
Input Input::input(unsigned long i) const
{
    return detail::forward(m_impl, [&](auto* self) -> Input {
        const interfaces::IInput* p = self;
        return p ? Input(p->input(i)) : Input();
    });
}
bool Input::removeInput(hv::String name) { HV_FORWARD(self && self->removeInput(name)); }
bool Input::removeInput(unsigned long i) { HV_FORWARD(self && self->removeInput(i)); }
bool Input::removeLastInput() { HV_FORWARD(self && self->removeLastInput()); }
bool Input::clearInputs() { HV_FORWARD(self && self->clearInputs()); }
InputVector Input::inputs() const
{
    return detail::collectByIndex<InputVector>(
        [this] { return inputCount(); }, [this](unsigned long i) { return input(i); });
}

bool Input::accepts(hv::String typeName) const { HV_FORWARD(self && self->accepts(typeName)); }
bool Input::accepts(Node node) const { HV_FORWARD(self && self->accepts(node.impl())); }
hv::StringVector Input::accepted() const { HV_FORWARD(self ? self->accepted() : hv::StringVector()); }
bool Input::setAccepted(hv::StringVector types) { HV_FORWARD(self && self->setAccepted(types)); }
hv::String Input::label(hv::String lang) const { HV_FORWARD(self ? self->label(lang) : name()); }
bool Input::setLabel(hv::String text, hv::String lang) { HV_FORWARD(self && self->setLabel(text, lang)); }
hv::String Input::help(hv::String lang) const
{
    HV_FORWARD(self ? self->help(lang) : hv::String("(no help available)"));
}
bool Input::setHelp(hv::String text, hv::String lang) { HV_FORWARD(self && self->setHelp(text, lang)); }

// The attribute-information settings answer their fallback without information.
#define HV_INFO(fallback, call)                                                                              \
    do {                                                                                                     \
        return detail::forward(m_impl, [&](auto* self) {                                                     \
            interfaces::IAttrInfo* info = self ? self->attrInfo() : nullptr;                                 \
            return info ? (call) : (fallback);                                                               \
        });                                                                                                  \
    } while (0)
unsigned long Input::precision() const { HV_INFO(3ul, info->precision()); }
bool Input::setPrecision(unsigned long precision) { HV_INFO(false, info->setPrecision(precision)); }
double Input::step() const { HV_INFO(1.0, info->step()); }
bool Input::setStep(double step) { HV_INFO(false, info->setStep(step)); }
bool Input::realtime() const { HV_INFO(true, info->realtime()); }
bool Input::setRealtime(bool realtime) { HV_INFO(false, info->setRealtime(realtime)); }
hv::String Input::units() const { HV_INFO(hv::String(), info->units()); }
bool Input::setUnits(hv::String units) { HV_INFO(false, info->setUnits(units)); }
bool Input::isEnum() const { HV_INFO(false, info->isEnum()); }
unsigned long Input::enumItemCount() const { HV_INFO(0ul, info->enumItemCount()); }
EnumItem Input::enumItem(unsigned long i) const { HV_INFO(EnumItem(), EnumItem(info->enumItem(i))); }
EnumItem Input::findEnumItem(long value) const { HV_INFO(EnumItem(), EnumItem(info->findEnumItem(value))); }
EnumItem Input::findEnumItem(double value) const { HV_INFO(EnumItem(), EnumItem(info->findEnumItem(value))); }
EnumItem Input::findEnumItem(hv::String value) const
{
    HV_INFO(EnumItem(), EnumItem(info->findEnumItem(value)));
}
EnumItem Input::addEnumItem(long value, hv::String label, hv::String help, hv::String lang)
{
    HV_INFO(EnumItem(), EnumItem(info->addEnumItem(value, label, help, lang)));
}
EnumItem Input::addEnumItem(double value, hv::String label, hv::String help, hv::String lang)
{
    HV_INFO(EnumItem(), EnumItem(info->addEnumItem(value, label, help, lang)));
}
EnumItem Input::addEnumItem(hv::String value, hv::String label, hv::String help, hv::String lang)
{
    HV_INFO(EnumItem(), EnumItem(info->addEnumItem(value, label, help, lang)));
}
#undef HV_INFO
EnumItemVector Input::enumItems() const
{
    return detail::collectByIndex<EnumItemVector>(
        [this] { return enumItemCount(); }, [this](unsigned long i) { return enumItem(i); });
}

} // namespace hv::didod_sdk
