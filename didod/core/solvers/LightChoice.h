#pragma once
// What the solver base's light choice reads and writes of a legacy path vertex and path state.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

struct EmitterRecord;

struct LightVertex {
    double3 position {};
    double weight = 1.0;                  // sample weight, divided by the number of lights chosen among
    const EmitterRecord* light = nullptr; // the chosen light
    float3 testData {};                   // light-test data handed to the shapes unchanged
    EmitterSample sample;                 // the point the light's shape drew
};

struct LightPathState {
    static constexpr uint32_t kBothSides = 7; // a kind that reflects and transmits
    uint32_t kind = 0;
    uint8_t scatterFlags = 0;  // bit 0 reflects, bit 1 transmits, bit 2 no light sampling
    uint32_t surfaceFlags = 0; // bit 2: a surface light sampling may treat as reflecting
};

} // namespace hv::didod
