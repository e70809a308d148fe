// The input handle: forwards to the input implementation and its attribute information.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/interfaces/IAttrInfo.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

using detail::identity;

long Input::instanceCount() { return impl_inputInstanceCount(); }

hv::String Input::name() const { return m_impl ? m_impl->name() : hv::String(); }
AttrType Input::type() const { return m_impl ? m_impl->type() : AttrType::Null; }
hv::String Input::typeString() const { return m_impl ? m_impl->typeString() : hv::String("Null"); }
hv::String Input::desc() const { return m_impl ? m_impl->desc() : hv::String(); }
hv::String Input::path() const { return m_impl ? m_impl->path() : hv::String(); }
Node Input::node() const { return m_impl ? Node(m_impl->node()) : Node(); }
unsigned long Input::index() const
{
    if (m_impl) return m_impl->index();
    hv::logError("index() called on orphan Input, returning 0");
    return 0;
}
Input Input::parent() const { return m_impl ? Input(m_impl->parent()) : Input(); }
bool Input::isMeta() const { return m_impl && m_impl->isMeta(); }
Input Input::meta(hv::String name, AttrType type)
{
    return m_impl ? Input(m_impl->meta(name, type)) : Input();
}
unsigned long Input::hash(hv::StringVector skip) const { return m_impl ? m_impl->hash(skip) : 0; }
AttrType Input::arrayType() const { return m_impl ? m_impl->arrayType() : AttrType::Null; }
hv::DataType Input::bufferType() const { return m_impl ? m_impl->bufferType() : hv::DataType::Null; }

#define HV_INPUT_TYPE_TEST(Name)                                                                             \
    bool Input::is##Name() const { return m_impl && m_impl->is##Name(); }
#define HV_INPUT_PLAIN_TYPE_TEST(Name, T) HV_INPUT_TYPE_TEST(Name)
HV_ATTR_PLAIN_TYPES(HV_INPUT_PLAIN_TYPE_TEST)
#undef HV_INPUT_PLAIN_TYPE_TEST
HV_INPUT_TYPE_TEST(String)
HV_INPUT_TYPE_TEST(Node)
HV_INPUT_TYPE_TEST(Object)
HV_INPUT_TYPE_TEST(ObjectArray)
#undef HV_INPUT_TYPE_TEST
bool Input::isBuffer(hv::DataType type) const { return m_impl && m_impl->isBuffer(type); }
bool Input::isArray(AttrType elementType) const { return m_impl && m_impl->isArray(elementType); }
bool Input::isArrayElement(AttrType elementType) const
{
    return m_impl && m_impl->isArrayElement(elementType);
}
hv::String Input::valueToString() const { return m_impl ? m_impl->valueToString() : hv::String(); }
hv::String Input::defaultToString() const { return m_impl ? m_impl->defaultToString() : hv::String(); }

#define HV_INPUT_DEFAULT_VAL(Name, T)                                                                        \
    template <>                                                                                              \
    T Input::defaultVal<T>(T fallback) const                                                                 \
    {                                                                                                        \
        T value {};                                                                                          \
        return m_impl && m_impl->default##Name(value) ? value : fallback;                                    \
    }
HV_ATTR_PLAIN_TYPES(HV_INPUT_DEFAULT_VAL)
#undef HV_INPUT_DEFAULT_VAL
template <>
hv::String Input::defaultVal<hv::String>(hv::String fallback) const
{
    hv::String value;
    return m_impl && m_impl->defaultString(value) ? value : fallback;
}
template <>
Node Input::defaultVal<Node>(Node fallback) const
{
    interfaces::INode* value = nullptr;
    return m_impl && m_impl->defaultNode(value) && value ? Node(value) : fallback;
}

// Value reads: the out-value only when the read succeeds, else the failure value.
#define HV_INPUT_READ(Name, T, failure)                                                                      \
    T Input::as##Name(bool evaluate, EvalCtx* ctx) const                                                     \
    {                                                                                                        \
        T value {};                                                                                          \
        if (m_impl && m_impl->as##Name(value, evaluate, ctx)) return value;                                  \
        return failure;                                                                                      \
    }
#define HV_INPUT_PLAIN_READ(Name, T) HV_INPUT_READ(Name, T, detail::readFailure<T>())
HV_ATTR_PLAIN_TYPES(HV_INPUT_PLAIN_READ)
#undef HV_INPUT_PLAIN_READ
HV_INPUT_READ(String, hv::String, hv::String())
HV_INPUT_READ(Buffer, hv::BufRef, hv::BufRef())
#undef HV_INPUT_READ
Node Input::asNode(bool evaluate, EvalCtx* ctx) const
{
    interfaces::INode* value = nullptr;
    if (m_impl && m_impl->asNode(value, evaluate, ctx)) return Node(value);
    return Node();
}

bool Input::set(Input other) { return m_impl && other.m_impl && m_impl->set(other.m_impl); }
#define HV_INPUT_SET_BY_TYPE(Name, T)                                                                        \
    bool Input::set(T value) { return set##Name(value); }
HV_ATTR_PLAIN_TYPES(HV_INPUT_SET_BY_TYPE)
#undef HV_INPUT_SET_BY_TYPE
bool Input::set(hv::String value) { return setString(value); }
bool Input::set(const char* text) { return m_impl && m_impl->set(text); }
bool Input::set(Node node) { return setNode(node); }
bool Input::set(hv::BufRef buffer) { return setBuffer(buffer); }
#define HV_INPUT_SETTER(Name, T)                                                                             \
    bool Input::set##Name(T value) { return m_impl && m_impl->set##Name(value); }
HV_ATTR_PLAIN_TYPES(HV_INPUT_SETTER)
#undef HV_INPUT_SETTER
bool Input::setString(hv::String value) { return m_impl && m_impl->setString(value); }
bool Input::setString(const char* text) { return setString(hv::String(text)); }
bool Input::setNode(Node node) { return m_impl && m_impl->setNode(node.impl()); }
bool Input::setBuffer(hv::BufRef buffer) { return m_impl && m_impl->setBuffer(buffer); }
void Input::operator=(Node node) { setNode(node); }

bool Input::canConnect(Output output) const { return m_impl && m_impl->canConnect(output.impl()); }
bool Input::connect(Output output) { return m_impl && m_impl->connect(output.impl()); }
void Input::operator|=(Output output) { connect(output); }
void Input::disconnect()
{
    if (m_impl) m_impl->disconnect();
}
bool Input::connected() const { return m_impl && m_impl->connected(); }
Output Input::output() const { return m_impl ? Output(m_impl->output()) : Output(); }
bool Input::canDisableOutput() const { return m_impl && m_impl->canDisableOutput(); }
bool Input::outputDisabled() const { return m_impl && m_impl->outputDisabled(); }
bool Input::disableOutput(bool disable) { return m_impl && m_impl->disableOutput(disable); }
Output Input::disabledOutput() const { return m_impl ? Output(m_impl->disabledOutput()) : Output(); }
bool Input::isDisabledOutputMeta() const { return m_impl && m_impl->isDisabledOutputMeta(); }
Input Input::disabledInput() const { return m_impl ? Input(m_impl->disabledInput()) : Input(); }

Input Input::createInput(hv::String name, AttrType type)
{
    return m_impl ? Input(m_impl->createInput(name, type)) : Input();
}
Input Input::createArray(hv::String name, AttrType elementType)
{
    return m_impl ? Input(m_impl->createArray(name, elementType)) : Input();
}
Input Input::appendElement() { return m_impl ? Input(m_impl->appendElement()) : Input(); }
bool Input::containsElement(Input element) const { return m_impl && m_impl->containsElement(element.impl()); }
bool Input::hasInput(hv::String name, AttrType type) const { return m_impl && m_impl->hasInput(name, type); }
bool Input::hasInput(unsigned long i, AttrType type) const { return m_impl && m_impl->hasInput(i, type); }
unsigned long Input::inputCount() const { return m_impl ? m_impl->inputCount() : 0; }
Input Input::input(hv::String name) const { return m_impl ? Input(m_impl->input(name)) : Input(); }
Input Input::input(unsigned long i) const
{
    const interfaces::IInput* p = m_impl;
    return p ? Input(p->input(i)) : Input();
}
bool Input::removeInput(hv::String name) { return m_impl && m_impl->removeInput(name); }
bool Input::removeInput(unsigned long i) { return m_impl && m_impl->removeInput(i); }
bool Input::removeLastInput() { return m_impl && m_impl->removeLastInput(); }
bool Input::clearInputs() { return m_impl && m_impl->clearInputs(); }
InputVector Input::inputs() const
{
    return detail::collectByIndex<InputVector>(
        [this] { return inputCount(); }, [this](unsigned long i) { return input(i); });
}

bool Input::accepts(hv::String typeName) const { return m_impl && m_impl->accepts(typeName); }
bool Input::accepts(Node node) const { return m_impl && m_impl->accepts(node.impl()); }
hv::StringVector Input::accepted() const { return m_impl ? m_impl->accepted() : hv::StringVector(); }
bool Input::setAccepted(hv::StringVector types) { return m_impl && m_impl->setAccepted(types); }
hv::String Input::label(hv::String lang) const { return m_impl ? m_impl->label(lang) : name(); }
bool Input::setLabel(hv::String text, hv::String lang) { return m_impl && m_impl->setLabel(text, lang); }
hv::String Input::help(hv::String lang) const
{
    return m_impl ? m_impl->help(lang) : hv::String("(no help available)");
}
bool Input::setHelp(hv::String text, hv::String lang) { return m_impl && m_impl->setHelp(text, lang); }

// The attribute-information settings answer their fallback without information.
#define HV_INFO(fallback, call)                                                                              \
    do {                                                                                                     \
        interfaces::IAttrInfo* info = m_impl ? m_impl->attrInfo() : nullptr;                                 \
        return info ? (call) : (fallback);                                                                   \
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
