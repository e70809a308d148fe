#include "didod_sdk/attr/AttrInfo.h"

#include <charconv>
#include <type_traits>

#include <cmath>
#include <cstring>
#include <mutex>

#include "didod_sdk/attr/EnumItem.h"
#include "didod_sdk/interfaces/INode.h"

namespace hv::didod_sdk::impl {

namespace {

// A record of the type holding the value: a plain value in its payload slot, or text.
template <class T>
AttrValue makeValue(AttrType type, const T& value)
{
    AttrValue r(type);
    if constexpr (std::is_same_v<T, hv::String>)
        r.setString(value);
    else
        plainPayloadSlot<T>(r.p) = value;
    return r;
}

} // namespace

AttrInfo::AttrInfo() = default;

AttrInfo::AttrInfo(AttrType type)
{
    for (auto& v : m_values) v.retag(type);
}

AttrInfo::~AttrInfo() = default;

AttrInfo* AttrInfo::copy() const
{
    AttrInfo* c = new AttrInfo();
    for (int i = 0; i < 5; ++i) {
        c->m_values[i] = m_values[i].duplicate();
        if (m_values[i].type() == AttrType::Array || m_values[i].type() == AttrType::Object)
            c->m_values[i].p.block.elemType = m_values[i].p.block.elemType;
    }
    {
        std::shared_lock<std::shared_mutex> lock(m_enumMutex);
        c->m_enumItems = m_enumItems;
    }
    c->m_accepted = m_accepted.dup();
    c->m_precision = m_precision;
    c->m_step = m_step;
    c->m_realtime = m_realtime;
    c->m_declaresMin = m_declaresMin;
    c->m_declaresMax = m_declaresMax;
    c->m_units = m_units;
    c->m_labels = m_labels;
    c->m_helps = m_helps;
    return c;
}

bool AttrInfo::withinHardRange(const AttrValue& value) const
{
    if (!declaresRange()) return true;
    const AttrValue& lo = m_values[1];
    const AttrValue& hi = m_values[2];
    const AttrType t = value.type();
    const bool useLo
        = m_declaresMin && lo.type() == (t == AttrType::Int || t == AttrType::UInt ? t : AttrType::Real);
    const bool useHi = m_declaresMax && hi.type() == lo.type();
    if (t == AttrType::Int)
        return !(useLo && value.p.intValue < lo.p.intValue) && !(useHi && value.p.intValue > hi.p.intValue);
    if (t == AttrType::UInt)
        return !(useLo && value.p.uintValue < lo.p.uintValue)
            && !(useHi && value.p.uintValue > hi.p.uintValue);
    if (!isRealBasedType(t)) return true;
    const unsigned n = t == AttrType::Real ? 1 : componentCount(t);
    for (unsigned i = 0; i < n; ++i) {
        const double x = value.p.components[i];
        if (std::isnan(x) || (useLo && x < lo.p.realValue) || (useHi && x > hi.p.realValue)) return false;
    }
    return true;
}

namespace {

// A limit in the fewest digits that read back as it ("1e+11", "0.001", "100").
hv::String limitText(const AttrValue& limit)
{
    if (limit.type() != AttrType::Real) return valueToDisplayText(limit);
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, limit.p.realValue);
    return hv::String(text, static_cast<unsigned long>(r.ptr - text));
}

} // namespace

hv::String AttrInfo::hardRangeText() const
{
    const hv::String lo = limitText(m_values[1]), hi = limitText(m_values[2]);
    if (m_declaresMin && m_declaresMax) return hv::String("from ") + lo + " to " + hi;
    if (m_declaresMin) return hv::String("at least ") + lo;
    if (m_declaresMax) return hv::String("at most ") + hi;
    return hv::String();
}

AttrType AttrInfo::arrayType() const { return m_values[0].elementType(); }

hv::DataType AttrInfo::bufferType() const
{
    return m_values[0].type() == AttrType::Buffer ? static_cast<hv::DataType>(m_values[0].p.block.elemType)
                                                  : hv::DataType::Null;
}

bool AttrInfo::accepts(hv::String typeName) const
{
    return m_accepted.empty() || m_accepted.contains(typeName, true);
}

bool AttrInfo::accepts(interfaces::INode* node) const
{
    if (m_accepted.empty()) return true;
    if (!node) return false;
    for (unsigned long i = 0; i < m_accepted.size(); ++i)
        if (node->isTypeOf(m_accepted[i])) return true;
    return false;
}

bool AttrInfo::setAccepted(hv::StringVector types)
{
    m_accepted = types.dup();
    return true;
}

bool AttrInfo::setLabel(hv::String text, hv::String lang)
{
    m_labels.set(LangTexts::normalizeKey(lang), text);
    return true;
}

bool AttrInfo::setHelp(hv::String text, hv::String lang)
{
    m_helps.set(LangTexts::normalizeKey(lang), text);
    return true;
}

// ---- Enum items --------------------------------------------------------------------------

bool AttrInfo::isEnum() const
{
    std::shared_lock<std::shared_mutex> lock(m_enumMutex);
    return !m_enumItems.empty();
}

unsigned long AttrInfo::enumItemCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_enumMutex);
    return m_enumItems.size();
}

interfaces::IEnumItem* AttrInfo::enumItem(unsigned long index) const
{
    std::shared_lock<std::shared_mutex> lock(m_enumMutex);
    return index < m_enumItems.size() ? m_enumItems[index].get() : nullptr;
}

interfaces::IEnumItem* AttrInfo::findEnumItem(long value) const
{
    std::shared_lock<std::shared_mutex> lock(m_enumMutex);
    for (const hv::Ref<EnumItem>& e : m_enumItems)
        if (e->m_intValue == value) return e.get();
    return nullptr;
}

interfaces::IEnumItem* AttrInfo::findEnumItem(double value) const
{
    std::shared_lock<std::shared_mutex> lock(m_enumMutex);
    for (const hv::Ref<EnumItem>& e : m_enumItems)
        if (std::fabs(e->m_realValue - value) < 1e-12) return e.get();
    return nullptr;
}

interfaces::IEnumItem* AttrInfo::findEnumItem(hv::String value) const
{
    std::shared_lock<std::shared_mutex> lock(m_enumMutex);
    for (const hv::Ref<EnumItem>& e : m_enumItems)
        if (e->m_strValue.compareNoCase(value) == 0) return e.get();
    return nullptr;
}

interfaces::IEnumItem* AttrInfo::addEnumItem(long value, hv::String label, hv::String help, hv::String lang)
{
    return addEnumItem(value, hv::String(value), label, help, lang, static_cast<double>(value));
}

interfaces::IEnumItem* AttrInfo::addEnumItem(double value, hv::String label, hv::String help, hv::String lang)
{
    return addEnumItem(static_cast<long>(value), hv::String(value), label, help, lang, value);
}

interfaces::IEnumItem* AttrInfo::addEnumItem(
    hv::String value, hv::String label, hv::String help, hv::String lang)
{
    std::unique_lock<std::shared_mutex> lock(m_enumMutex);
    const long n = static_cast<long>(m_enumItems.size());
    EnumItem* item = newEnumItem(n, value, label, help, lang, static_cast<double>(n));
    item->m_index = n;
    m_enumItems.push_back(hv::Ref<EnumItem>::adopt(item));
    return item;
}

interfaces::IEnumItem* AttrInfo::addEnumItem(
    long intValue, hv::String strValue, hv::String label, hv::String help, hv::String lang, double realValue)
{
    EnumItem* item = newEnumItem(intValue, strValue, label, help, lang, realValue);
    std::unique_lock<std::shared_mutex> lock(m_enumMutex);
    item->m_index = static_cast<long>(m_enumItems.size());
    m_enumItems.push_back(hv::Ref<EnumItem>::adopt(item));
    return item;
}

EnumItem* AttrInfo::newEnumItem(
    long intValue, hv::String strValue, hv::String label, hv::String help, hv::String lang, double realValue)
{
    EnumItem* item = hv::newCounted<EnumItem>();
    item->m_intValue = intValue;
    item->m_realValue = realValue;
    item->m_strValue = strValue;
    const hv::String key = LangTexts::normalizeKey(lang);
    item->m_labels.set(key, label.isEmpty() ? strValue : label);
    if (!help.isEmpty()) item->m_helps.set(key, help);
    return item;
}

void AttrInfo::replaceEnumItems(std::vector<EnumItem*> items)
{
    std::vector<hv::Ref<EnumItem>> fresh;
    fresh.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->m_index = static_cast<long>(i);
        fresh.push_back(hv::Ref<EnumItem>::adopt(items[i]));
    }
    std::vector<hv::Ref<EnumItem>> unused; // released after the lock
    {
        std::unique_lock<std::shared_mutex> lock(m_enumMutex);
        for (size_t i = 0; i < fresh.size() && i < m_enumItems.size(); ++i)
            if (m_enumItems[i]->sameAs(*fresh[i])) {
                unused.push_back(std::move(fresh[i]));
                fresh[i] = std::move(m_enumItems[i]);
            }
        for (hv::Ref<EnumItem>& e : m_enumItems)
            if (e) m_replacedEnumItems.push_back(std::move(e));
        m_enumItems.swap(fresh);
    }
}

void AttrInfo::clearEnumItems() { replaceEnumItems({}); }

// ---- Typed items ---------------------------------------------------------------------------

bool AttrInfo::assign(int slot, AttrType s, const AttrValue& value)
{
    AttrValue& item = m_values[slot];
    AttrType d = item.type();
    if (d == AttrType::Null) return false;
    if (d == s) {
        if (s == AttrType::String) return item.setString(hv::String(value.p.text));
        item.zero();
        item.p = value.p;
        return true;
    }
    const auto& v = value.p;
    auto setWords = [&](auto fill) {
        item.zero();
        fill(item.p);
        return true;
    };
    switch (s) {
    case AttrType::Bool:
        if (d == AttrType::Int || d == AttrType::UInt)
            return setWords([&](AttrValue::Payload& p) { p.uintValue = v.boolValue ? 1 : 0; });
        return false;
    case AttrType::Int:
    case AttrType::UInt:
        if (d == AttrType::Bool)
            return setWords([&](AttrValue::Payload& p) { p.boolValue = v.uintValue != 0; });
        if (d == AttrType::Int || d == AttrType::UInt)
            return setWords([&](AttrValue::Payload& p) { p.uintValue = v.uintValue; });
        if (d == AttrType::Real)
            return setWords([&](AttrValue::Payload& p) {
                p.realValue
                    = s == AttrType::Int ? static_cast<double>(v.intValue) : static_cast<double>(v.uintValue);
            });
        return false;
    case AttrType::Real:
        if (d == AttrType::Int)
            return setWords([&](AttrValue::Payload& p) { p.intValue = roundToInt(v.realValue); });
        if (d == AttrType::UInt)
            return setWords([&](AttrValue::Payload& p) { p.uintValue = roundToUInt(v.realValue); });
        if (isVectorType(d))
            return setWords([&](AttrValue::Payload& p) {
                for (unsigned i = 0; i < componentCount(d); ++i) p.components[i] = v.realValue;
                if (d == AttrType::Quat || d == AttrType::Rgba) p.components[3] = 1.0;
            });
        return false;
    case AttrType::Mat3:
    case AttrType::Mat4:
        if (d == AttrType::Mat3 || d == AttrType::Mat4) {
            AttrValue src = AttrValue::fromComponents(s, v.components);
            if (d == AttrType::Mat3) {
                hv::math::Mat3d m;
                src.toMat3(m);
                return setWords([&](AttrValue::Payload& p) { std::memcpy(p.components, m.m, sizeof(m.m)); });
            }
            hv::math::Mat4d m;
            src.toMat4(m);
            return setWords([&](AttrValue::Payload& p) { std::memcpy(p.components, m.m, sizeof(m.m)); });
        }
        return false;
    default:
        if (isVectorType(s) && isVectorType(d))
            return setWords(
                [&](AttrValue::Payload& p) { assignComponents(d, p.components, s, v.components); });
        return false;
    }
}

#define HV_INFO_GET_DEF(item, Name, T)                                                                       \
    bool AttrInfo::item##Name(T& value) const { return m_values[ITEM_SLOT].to##Name(value); }
#define HV_INFO_SET_DEF(Item, Name, T)                                                                       \
    bool AttrInfo::set##Item##Name(T value)                                                                  \
    {                                                                                                        \
        return assign(ITEM_SLOT, AttrType::Name, makeValue(AttrType::Name, value));                          \
    }
#define HV_INFO_SET_REFUSED(Item, Name, T)                                                                   \
    bool AttrInfo::set##Item##Name(T) { return false; }

// Metadata holds plain values and text; a node or buffer item is refused.
#define HV_INFO_SET_BY_Bool                                            HV_INFO_SET_DEF
#define HV_INFO_SET_BY_Integer                                         HV_INFO_SET_DEF
#define HV_INFO_SET_BY_Real                                            HV_INFO_SET_DEF
#define HV_INFO_SET_BY_Vector                                          HV_INFO_SET_DEF
#define HV_INFO_SET_BY_Matrix                                          HV_INFO_SET_DEF
#define HV_INFO_SET_BY_String                                          HV_INFO_SET_DEF
#define HV_INFO_SET_BY_Node                                            HV_INFO_SET_REFUSED
#define HV_INFO_SET_BY_Buffer                                          HV_INFO_SET_REFUSED
#define HV_INFO_GET_ROW(item, Name, number, T, ...)                    HV_INFO_GET_DEF(item, Name, T)
#define HV_INFO_SET_ROW(Item, Name, number, T, components, kind, elem) HV_INFO_SET_BY_##kind(Item, Name, T)
#define HV_INFO_ITEM_DEFS(item, Item)                                                                        \
    HV_ATTR_VALUE_ROWS(HV_INFO_GET_ROW, item)                                                                \
    HV_ATTR_VALUE_ROWS(HV_INFO_SET_ROW, Item)

#define ITEM_SLOT 0
HV_INFO_ITEM_DEFS(default, Default)
#undef ITEM_SLOT
#define ITEM_SLOT 1
HV_INFO_ITEM_DEFS(min, Min)
#undef ITEM_SLOT
#define ITEM_SLOT 2
HV_INFO_ITEM_DEFS(max, Max)
#undef ITEM_SLOT
#define ITEM_SLOT 3
HV_INFO_ITEM_DEFS(softMin, SoftMin)
#undef ITEM_SLOT
#define ITEM_SLOT 4
HV_INFO_ITEM_DEFS(softMax, SoftMax)
#undef ITEM_SLOT

} // namespace hv::didod_sdk::impl
