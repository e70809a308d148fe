#pragma once
// Node info blocks of randomNumber and decimalTime.
#include <atomic>
#include <cstdint>

#include "didod_sdk/graph/NodeSlots.h"

namespace hv::didod_sdk {

struct RandomNumberNodeInfo {
    auto slots() { return std::tie(seed, mean, deviation, outValue); }

    NodeInputSlot<long> seed {"seed"};
    NodeInputSlot<double> mean {"mean"};
    NodeInputSlot<double> deviation {"deviation"};
    NodeOutputSlot outValue {"outValue"};
    // The next stream number; the one field Eval changes (atomically, from every render thread).
    mutable std::atomic<int64_t> counter {0};
};

struct DecimalTimeNodeInfo {
    auto slots() { return std::tie(time, outHour, outMinute, outSecond); }

    NodeInputSlot<double> time {"time"};
    NodeOutputSlot outHour {"outHour"};
    NodeOutputSlot outMinute {"outMinute"};
    NodeOutputSlot outSecond {"outSecond"};
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t second = 0;
};

} // namespace hv::didod_sdk
