#pragma once
// The reader of binary crate layers ("PXR-USDC" at offset 0): the same in-memory layer as the
// text reader gives.
#include "didod_sdk/usdstage/Layer.h"

#include <string>

namespace hvusd {

// True when the bytes begin a crate layer.
bool isCrateLayer(const char* data, size_t size);

// Fills the layer from the crate bytes. On a fault answers false with one diagnostic
// "<name>: <reason>" in error and leaves the layer empty. Fields whose value has no form in the
// layer are left out; warning then holds one text for the whole layer (else it stays empty).
bool readCrateLayer(const char* data, size_t size, const std::string& name, SdfLayer& layer,
    std::string* error, std::string* warning);

} // namespace hvusd
