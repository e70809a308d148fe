#pragma once
// Small tests shared by the capture, merge and classification of interactive edits.
#include <initializer_list>

#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk::impl::edits {

inline bool nameIn(const hv::String& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Both exist and are the same object (an absent node or input is the same as nothing).
inline bool same(const hv::didod_sdk::Node& a, const hv::didod_sdk::Node& b)
{
    return !a.isNullHandle() && a == b;
}
inline bool same(const hv::didod_sdk::Input& a, const hv::didod_sdk::Input& b)
{
    return !a.isNullHandle() && a == b;
}

// The node's input of that name, empty when it has none.
inline hv::didod_sdk::Input inputOf(const hv::didod_sdk::Node& node, const char* name)
{
    if (node.isNullHandle() || !node.hasInput(hv::String(name), hv::didod_sdk::AttrType::Null))
        return hv::didod_sdk::Input();
    return node.input(hv::String(name));
}

// The node that the named input refers to (not evaluated), empty when there is none.
inline hv::didod_sdk::Node refersTo(const hv::didod_sdk::Node& node, const char* name)
{
    return inputOf(node, name).asNode(false, nullptr);
}

inline hv::String parentName(const hv::didod_sdk::Input& input)
{
    const hv::didod_sdk::Input parent = input.isNullHandle() ? hv::didod_sdk::Input() : input.parent();
    return parent.isNullHandle() ? hv::String() : parent.name();
}

} // namespace hv::didod_sdk::impl::edits
