#pragma once
// The named settings render control hands a solver, and the solver base's record of them.
#include <cstdint>

#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod {

struct SolverSetting {
    hv::didod_sdk::Node node; // where the setting came from; may be empty
    hv::String name;
    hv::String value;
};

// Ending modes.
enum : uint32_t { kEndQuality = 0, kEndLevel = 1, kEndTime = 2, kEndFirst = 3 };
// What ended a render: its time limit, its samples limit, its noise target, its target level, or a
// stop request (a signal, the program or an application) before any of them.
enum class EndCondition : uint8_t { None, Time, Samples, Noise, Level, Stopped };
// Caustics modes.
enum : uint32_t { kCausticsComplexity = 0, kCausticsAll = 1, kCausticsDirect = 3, kCausticsNone = 4 };

// The caustics mode named by a pass's "caustics" text; false, with `mode` unchanged, for any other.
bool causticsMode(hv::String const& text, uint32_t& mode);

struct SolverSettings {
    hv::String outputPath;
    bool includeRenderInfo = false;
    bool keepOutputFiles = false;
    uint32_t endingMode = kEndLevel;
    uint32_t caustics = kCausticsAll;
    float causticsComplexity = 0.25f;
    uint32_t bouncesDiffuse = 256;
    uint32_t bouncesSpecular = 256;
    float renderSeconds = 300.0f;
    int32_t renderLevel = -1; // a sample threshold; -1: no level target
    uint32_t renderId = 0;
    bool directionalGuiding = true;
    bool dlGuiding = true;
    bool daGuiding = true;
    bool rrGuiding = true;
};

} // namespace hv::didod
