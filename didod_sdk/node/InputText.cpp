// An input's value and default as text, and its hash.
#include <type_traits>

#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeHash.h"
#include "didod_sdk/node/Output.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

hv::String Input::desc() const { return valueToDisplayText(m_value); }

hv::String Input::valueToString() const { return valueToSceneText(m_value); }

namespace {

// The input's default of each plain type.
#define HV_DEFAULT_OF(Name, T)                                                                               \
    bool defaultOf(const Input& in, T& out) { return in.default##Name(out); }
HV_ATTR_PLAIN_TYPES(HV_DEFAULT_OF)
#undef HV_DEFAULT_OF

} // namespace

hv::String Input::defaultToString() const
{
    const AttrType t = type();
    AttrValue v(t);
    if (t == AttrType::String) {
        hv::String d;
        if (defaultString(d)) v.setString(d);
    } else if (!readPlainPayload(v, [this](auto& slot) {
                   // A type without a default item keeps its zero value.
                   std::remove_reference_t<decltype(slot)> d;
                   if (defaultOf(*this, d)) slot = d;
                   return true;
               })) {
        return hv::String("null");
    }
    return valueToSceneText(v);
}

unsigned long Input::hash(hv::StringVector skip) const { return hashExcluding(HashExclusions(skip)); }

unsigned long Input::hashExcluding(const HashExclusions& skip) const { return hashWithValue(m_value, skip); }

unsigned long Input::hashWithValue(const AttrValue& value, const HashExclusions& skip) const
{
    if (m_isMeta || m_name.buf()[0] == '_' || skip.containsNoCase(m_name)) return 0;
    if (m_parent && m_node && m_parent->m_name == "preview" && m_node->isTypeOf(hv::String("material")))
        return 0;
    unsigned long h = m_name.hash();
    if (unsigned long v = hashInputValue(value, skip)) h = hashCombine(h, v);
    if (m_output)
        if (unsigned long o = static_cast<const Output*>(m_output)->hashExcluding(skip))
            h = hashCombine(h, o);
    return h;
}

} // namespace hv::didod_sdk::impl
