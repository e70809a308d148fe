#pragma once
// The exported callbacks of a node kind of the core node library. Every kind has the one set of
// signatures of the SDK (Init, Prep, Eval, Free) over its node info block, which lists its
// slots in order (see didod_sdk/graph/NodeSlots.h); the SDK finds the callbacks by name.
#include <cmath>
#include <cstdint>
#include <limits>

#include "didod_sdk/graph/NodeSlots.h"
#include "didod_sdk/interfaces/EvalCtx.h"

#define DIDOD_NODE_EXPORT extern "C" __attribute__((visibility("default")))

namespace hv::didod_nodes {

using hv::didod_sdk::EvalCtx;
using hv::didod_sdk::interfaces::IInput;
using hv::didod_sdk::interfaces::INode;

// Writes n doubles to an Eval result.
inline void writeReals(void* result, const double* values, int n)
{
    double* out = static_cast<double*>(result);
    for (int i = 0; i < n; ++i) out[i] = values[i];
}

// x truncated towards zero to a 32-bit integer, saturating at the range's ends; NaN gives 0.
inline int32_t toInt32Saturated(double x)
{
    if (std::isnan(x)) return 0;
    if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(x);
}

inline bool writeReal(void* result, double value)
{
    *static_cast<double*>(result) = value;
    return true;
}

} // namespace hv::didod_nodes

// Init and Free of a kind whose Init is the frame's alone.
#define DIDOD_NODE_INIT_FREE(kind, Info)                                                                     \
    DIDOD_NODE_EXPORT bool kind##Init(hv::didod_nodes::INode* node, void** data)                             \
    {                                                                                                        \
        return hv::didod_sdk::initNodeInfo<Info>(node, data);                                                \
    }                                                                                                        \
    DIDOD_NODE_EXPORT bool kind##Free(hv::didod_nodes::INode*, void** data)                                  \
    {                                                                                                        \
        return hv::didod_sdk::freeNodeInfo<Info>(data);                                                      \
    }

// Init, Prep and Free of a kind whose Init and Prep are the frame's alone.
#define DIDOD_NODE_INIT_PREP_FREE(kind, Info)                                                                \
    DIDOD_NODE_INIT_FREE(kind, Info)                                                                         \
    DIDOD_NODE_EXPORT bool kind##Prep(hv::didod_nodes::INode* node, void* data)                              \
    {                                                                                                        \
        return hv::didod_sdk::prepNodeInfo<Info>(node, data) != nullptr;                                     \
    }
