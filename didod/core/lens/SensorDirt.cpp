// Sensor dirt of the lens-effect state: a multiplicative map, blurred more at lower f-numbers.
#include <algorithm>
#include <cmath>

#include "didod/core/lens/QsiCamera.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"

namespace hv::didod {

bool QsiCamera::initSensorDirt()
{
    if (dirtInitDone) return dirtInitOk;
    dirtInitDone = true;
    const hv::sys::Time start;
    logInfo("Initialize sensor dirt data...");
    if (!sensorDirtMap.isEmpty()) prepareSensorDirt();
    dirtInitOk = true;
    logInfo("  %s", start.elapsedToString().buf());
    return true;
}

SensorDirtBlur sensorDirtBlur(QsiCamera const& camera)
{
    const uint2 res = cameraResolution(camera);
    const float2 sensor = sensorSize(camera);
    const float inverseF = 1.0f / effectiveFStop(camera);
    const double vertical = (2.0 * double(inverseF)) / (double(sensor.y) * 1000.0) * double(res.y);
    const float horizontal = inverseF * 0.002f / sensor.x * float(res.x);
    SensorDirtBlur b;
    b.extent = static_cast<float>(std::max(vertical, double(horizontal)));
    b.sigma = b.extent * (1.0f / 3.0f);
    b.side = std::ceil(3.0f * b.sigma);
    return b;
}

void QsiCamera::prepareSensorDirt()
{
    const uint2 res = cameraResolution(*this);
    const SensorDirtBlur blur = sensorDirtBlur(*this);
    // A blur the image cannot hold (no aperture, no sensor) is left out.
    if (blur.side >= 1.0f && blur.side <= 65535.0f) {
        const uint32_t k = uint32_t(blur.side);
        sensorDirtMap.gaussianBlur({k, k}, blur.sigma);
    }
    const uint64_t w = uint64_t(res.x) * 3, h = uint64_t(res.y) * 3;
    if (w > 0 && h > 0 && w * h <= 0xffffffffull)
        sensorDirtMap.resampleBicubic({uint32_t(w), uint32_t(h)}, true);
}

void QsiCamera::computeSensorDirt(ImageFloat& c0, ImageFloat& c1, ImageFloat& c2)
{
    if (!initSensorDirt()) return;
    const hv::sys::Time start;
    logInfo("Compute sensor dirt... ");
    if (!sensorDirtMap.isEmpty()) {
        // The map is read at the picture's own coordinates; pixels it does not cover stay as they are.
        const uint32_t w = std::min({c0.width, c1.width, c2.width});
        const uint32_t h = std::min({c0.height, c1.height, c2.height});
        const uint64_t mapPixels = sensorDirtMap.pixelCount();
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint64_t i = x + uint64_t(y) * sensorDirtMap.width;
                if (i >= mapPixels) break;
                const float d = sensorDirtMap.data[i];
                c0.at(x, y) *= d;
                c1.at(x, y) *= d;
                c2.at(x, y) *= d;
            }
    }
    logInfo("  %s", start.elapsedToString().buf());
}

} // namespace hv::didod
