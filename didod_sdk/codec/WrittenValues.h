#pragma once
// Values that a scene write puts in the file in place of some inputs' own, leaving the inputs as
// they are (the names of files as the written file's folder finds them).
#include <unordered_map>

#include "didod_sdk/attr/AttrValue.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class Input;

class WrittenValues {
public:
    // The text written for the input, which must be a String input.
    void setText(const Input* in, const hv::String& text);
    // The value written for the input: the one set for it, else its own.
    const AttrValue& of(const Input* in) const;
    bool empty() const { return m_values.empty(); }

private:
    std::unordered_map<const Input*, AttrValue> m_values;
};

// The value a write puts in the file for the input (its own without values).
const AttrValue& writtenValue(const WrittenValues* values, const Input* in);

} // namespace hv::didod_sdk::impl
