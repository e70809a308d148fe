// Fuzzes the crate-layer reader: any input gives a layer or one diagnostic, never a fault.
#include <cstdint>
#include <string>

#include "didod_sdk/usdstage/crate/CrateReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hvusd::SdfLayer layer;
    std::string error, warning;
    hvusd::readCrateLayer(reinterpret_cast<const char*>(data), size, "fuzz.usdc", layer, &error, &warning);
    return 0;
}
