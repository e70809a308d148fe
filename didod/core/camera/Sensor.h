#pragma once
// The camera's sensor in the least form the shading contexts need: film size, shift and
// resolution, and the mapping of sensor-plane points to pixels. The cameras complete it.
#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod {

struct Sensor {
    float2 filmSize {0.036f, 0.024f}; // metres
    float2 shift {0.0f, 0.0f};        // metres
    uint2 resolution {0, 0};          // pixels

    // Pixel of a sensor-plane point (the inverse of sx = (0.5 - px / W) w - shift.x,
    // sy = (py / H - 0.5) h - shift.y); true when it lies inside the image.
    bool toPixel(float2 sensorPoint, float2& pixel) const;
};

} // namespace hv::didod
