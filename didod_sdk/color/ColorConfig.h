#pragma once
// The process-wide colour configuration: which configuration is in use and the names of
// its colour spaces. Until colour management is part of the program only the built-in
// colour spaces exist.
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk {

class ColorConfig {
public:
    // Makes the named configuration current and answers a one-line message saying which
    // configuration is in use or why none was found. Logs nothing itself.
    static hv::String loadOcioConfig(hv::String name);
    // The names of the colour spaces of the current configuration, as a new list.
    static hv::StringVector colorSpaces();
};

} // namespace hv::didod_sdk
