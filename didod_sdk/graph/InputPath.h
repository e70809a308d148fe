#pragma once
// Attribute paths: "node.input.array[3].child" cut into parts.
#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

struct InputPathPart {
    enum Kind : int {
        Unset = 0,
        First = 1,        // a name that comes first, ended by "." or "["
        Last = 2,         // the last part
        BeforeDot = 3,    // any other part followed by "."
        BeforeBracket = 4 // any other name part ended by "["
    };
    // Index values of a part.
    static constexpr long NoIndex = -1;
    static constexpr long AnyIndex = -2;     // "[*]"
    static constexpr long InvalidIndex = -3; // bracket text that is not a number

    hv::String name; // name text, or the bracketed element text with its brackets
    int kind = Unset;
    long index = NoIndex;
};

// Cuts a path into parts in text order; a bad element index is logged and marked -3.
hv::ds::Vector<InputPathPart> splitInputPath(const hv::String& path);

} // namespace hv::didod_sdk::impl
