#pragma once
// Slots of the elements of an object-array input (the layers of colorBlend, the stops of
// colorRamp): named by the element input's path, bound and cached in one step at Prep. Their
// failures are logged without the frame's warnings, and a failed slot keeps the cleared value.
#include "didod_sdk/graph/NodeSlots.h"
#include "didod_sdk/interfaces/INode.h"
#include "hv_core/log/Log.h"

namespace hv::didod_nodes {

// The path of the element's child input of that name; empty when there is none.
inline hv::String elementInputPath(didod_sdk::interfaces::IInput* element, const char* name)
{
    didod_sdk::interfaces::IInput* in = element ? element->input(hv::String(name)) : nullptr;
    return in ? in->path() : hv::String();
}

// Names the slot, binds it through the node's path lookup and caches it without evaluation.
template <class T>
void bindElementSlot(
    didod_sdk::NodeInputSlot<T>& slot, didod_sdk::interfaces::INode* node, const hv::String& path)
{
    slot.name = path;
    slot.value = T {};
    slot.isConstant = true;
    slot.isUvCoord = false;
    slot.input = didod_sdk::slots::findTypedInput(node, path, didod_sdk::NodeSlotType<T>::type);
    if (!slot.input) {
        hv::logError("Cannot prep '%s' due to null input.", path.buf());
        return;
    }
    slot.isConstant = !slot.input->connected();
    if (!didod_sdk::NodeSlotType<T>::read(*slot.input, slot.value, false, nullptr)) slot.value = T {};
}

} // namespace hv::didod_nodes
