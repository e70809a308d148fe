#pragma once
// The reader of text layers ("#usda 1.0").
#include "didod_sdk/usdstage/Layer.h"

#include <string>

namespace hvusd {

// Fills the layer from the text. On a fault answers false with one diagnostic
// "<name>:<line>:<column>: <reason>" in error; the layer is then left incomplete.
bool readTextLayer(
    const char* data, size_t size, const std::string& name, SdfLayer& layer, std::string* error);

// True when the bytes begin a text layer.
bool isTextLayer(const char* data, size_t size);

} // namespace hvusd
