#include "didod_sdk/codec/WrittenValues.h"

#include "didod_sdk/node/Input.h"

namespace hv::didod_sdk::impl {

void WrittenValues::setText(const Input* in, const hv::String& text)
{
    if (in) m_values[in] = AttrValue::fromString(text);
}

const AttrValue& WrittenValues::of(const Input* in) const
{
    const auto found = m_values.find(in);
    return found != m_values.end() ? found->second : in->value();
}

const AttrValue& writtenValue(const WrittenValues* values, const Input* in)
{
    return values && !values->empty() ? values->of(in) : in->value();
}

} // namespace hv::didod_sdk::impl
