#pragma once
// The named input of a node, or of a container input, when it has one; else the null handle. Looking
// up never creates an input and never reports a missing one (a null owner has none).
#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk {

template <class Owner>
Input inputIfPresent(Owner const& owner, hv::String const& name)
{
    return owner.hasInput(name, AttrType::Null) ? owner.input(name) : Input();
}

} // namespace hv::didod_sdk
