#pragma once
// Shared pieces of the GUI tests: a log recorder and scene helpers.
#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/String.h"
#include "tests/LogCapture.h"

namespace guitest {

// Records the log lines delivered while it lives.
using LogRecorder = hvtest::LogCapture;

inline hv::didod_sdk::Node makeNode(hv::didod_sdk::Scene scene, const char* type, const char* name)
{
    return scene.createNode(hv::String(type), hv::String(name), hv::String());
}

} // namespace guitest
