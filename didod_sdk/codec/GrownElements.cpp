// Elements a refused statement appended, taken out again.
#include "didod_sdk/codec/GrownElements.h"

#include "didod_sdk/node/Input.h"

namespace hv::didod_sdk::impl {

void GrownElements::note(Input* array, unsigned long before, unsigned long index)
{
    if (last || !array || index < before || index >= array->inputCount()) return;
    last = hv::Ref<Input>::retain(static_cast<Input*>(array->input(index)));
    count = static_cast<uint32_t>(index - before + 1);
}

void removeGrownElements(const GrownElements& grown)
{
    Input* array = grown.last ? grown.last->parent() : nullptr;
    if (!array) return;
    unsigned long at = array->inputCount();
    for (unsigned long i = 0; i < array->inputCount(); ++i)
        if (array->input(i) == grown.last.get()) at = i;
    if (at == array->inputCount() || at + 1 < grown.count) return;
    for (unsigned long k = 0; k < grown.count; ++k) array->removeInput(at - k);
}

} // namespace hv::didod_sdk::impl
