#pragma once
// One instance of each tone mapper, owned by a sensor for its whole life.
#include "didod/core/tonemap/CameraResponseFunctions.h"
#include "didod/core/tonemap/FalseColor.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "didod/core/tonemap/VisionTone.h"

namespace hv::didod {

struct SensorTonemappers {
    Reinhard reinhard;
    FalseColor falseColor;
    Aces2 aces2;
    FilmicHable filmicHable;
    VisionTone visionTone;
    CameraResponseFunctions cameraResponse;
};

} // namespace hv::didod
