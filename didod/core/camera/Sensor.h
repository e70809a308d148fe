#pragma once
// The camera's image sensor: the numbers the cameras and the picture generators take from the
// camera, lens, sensor and region nodes (ISO, sharpness, sensor and film size, lens shift,
// resolution, render rectangle with blow-up) and the affine map from film-plane points to raster
// positions. It owns one instance of each tone mapper and points to the active one.
#include <cstdint>
#include <memory>

#include "didod/core/base/Types.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/Sdk.h"

namespace hv::didod {

class Tonemapping;
struct SensorTonemappers;

class Sensor {
public:
    Sensor();
    virtual ~Sensor();
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    // Every field but the tone mappers is 0 until the first readFromCamera.
    float iso = 0.0f;
    float sharpness = 0.0f;                      // percent, 0 to 100
    float2 shift {0.0f, 0.0f};                   // lens shift on the film plane, metres
    float blowUpFactor = 0.0f;                   // magnification of a blown-up region, 1 without one
    float2 sensorSize {0.0f, 0.0f};              // metres, after zoom and blow-up
    float2 filmSize {0.0f, 0.0f};                // metres, after the film fit
    float pixelAspect = 0.0f;                    // 0.001 to 10
    float regionFraction = 0.0f;                 // share of the frame's pixels inside the render rectangle
    uint4 region {0, 0, 0, 0};                   // render rectangle: x, y, width (z), height (w)
    uint2 resolution {0, 0};                     // rendered pixels, never 0 once read
    float4 pixelWindow {0.0f, 0.0f, 0.0f, 0.0f}; // x0, y0, x1, y1: where toPixel reports a hit
    float2 pixelsPerMetre {0.0f, 0.0f};
    float2 halfResolution {0.0f, 0.0f};
    hv::didod_sdk::FilmFit filmFit = hv::didod_sdk::horizontal;
    // The active tone mapper, a member of tonemappers; null until the settings are first read.
    Tonemapping* tonemapping = nullptr;
    std::unique_ptr<SensorTonemappers> tonemappers;

    // Reads the camera node and the lens, sensor and region nodes connected to it, then the
    // tone-mapping settings. interactive selects the interactive resolution scale; applyZoom
    // divides the sensor size by the camera's zoom. Missing nodes and inputs read as 0 and are
    // made usable by clamps, so it always answers true.
    bool readFromCamera(hv::didod_sdk::Node camera, bool interactive, bool applyZoom);

    // Raster position of a film-plane point (metres; the film image is mirrored left to right),
    // always written; true when it lies inside pixelWindow (a NaN coordinate never does).
    bool toPixel(float2 filmPoint, float2& pixel) const;

    // Selects and sets the active tone mapper from the node behind the sensor node's
    // "tonemapping" input; without one, or for an unknown kind, the identity. A node that has
    // not changed since the last read is not read again.
    void readTonemapping(hv::didod_sdk::Node sensorNode);
};

} // namespace hv::didod
