#pragma once
// Node info blocks of the operation kinds: scalarOp, vectorOp and compare.
#include <cstdint>

#include "didod_sdk/graph/NodeSlots.h"

namespace hv::didod_sdk {

struct ScalarOpNodeInfo {
    auto slots() { return std::tie(valueA, valueB, operationSlot, outValue); }

    NodeInputSlot<double> valueA {"valueA"};
    NodeInputSlot<double> valueB {"valueB"};
    NodeInputSlot<hv::String> operationSlot {"operation"};
    NodeOutputSlot outValue {"outValue"};
    int32_t operation = 0;
};

struct VectorOpNodeInfo {
    auto slots() { return std::tie(valueA, valueB, operationSlot, outVec3); }

    NodeInputSlot<hv::math::Vec3d> valueA {"valueA"};
    NodeInputSlot<hv::math::Vec3d> valueB {"valueB"};
    NodeInputSlot<hv::String> operationSlot {"operation"};
    NodeOutputSlot outVec3 {"outVec3"};
    int32_t operation = 0;
};

struct CompareNodeInfo {
    auto slots() { return std::tie(a, b, relationSlot, outValue); }

    NodeInputSlot<double> a {"a"};
    NodeInputSlot<double> b {"b"};
    NodeInputSlot<hv::String> relationSlot {"relation"};
    NodeOutputSlot outValue {"outValue"};
    int32_t relation = 0;
};

// Enum selection: the slot's text (evaluated without a context when it is not constant), trimmed
// and compared ignoring case when asked; the index of the first equal word goes to code, which a
// text equal to no word leaves as it was.
void selectEnumWord(
    const NodeInputSlot<hv::String>& slot, const char* const* words, int count, bool loose, int32_t& code);

} // namespace hv::didod_sdk
