#include "didod/core/camera/Sensor.h"

namespace hv::didod {

bool Sensor::toPixel(float2 sensorPoint, float2& pixel) const
{
    if (!(filmSize.x > 0.0f) || !(filmSize.y > 0.0f)) return false;
    const float w = static_cast<float>(resolution.x);
    const float h = static_cast<float>(resolution.y);
    pixel.x = (0.5f - (sensorPoint.x + shift.x) / filmSize.x) * w;
    pixel.y = ((sensorPoint.y + shift.y) / filmSize.y + 0.5f) * h;
    return pixel.x >= 0.0f && pixel.x < w && pixel.y >= 0.0f && pixel.y < h;
}

} // namespace hv::didod
