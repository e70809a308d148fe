#pragma once
// The elements a scene reader appends to an array on its way to the input a statement sets: a
// statement whose node is refused (of a kind the input does not accept, or not in the scene)
// takes them out again, so that its list is as it was before it.
#include <cstdint>

#include "hv_core/base/RefCounted.h"

namespace hv::didod_sdk::impl {

class Input;

struct GrownElements {
    hv::Ref<Input> last; // the last element appended: the input, or the element holding it
    uint32_t count = 0;  // elements appended, the last and those before it (a gap's)

    // Notes the first growth of a path: the array held `before` elements and now holds the
    // element `index` (new), which lies on the path. Later growth, inside it, goes with it.
    void note(Input* array, unsigned long before, unsigned long index);
    void clear() { *this = GrownElements(); }
};

// Removes the noted elements from their array, when they are still in it.
void removeGrownElements(const GrownElements& grown);

} // namespace hv::didod_sdk::impl
