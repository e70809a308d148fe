// Fuzzes the text-layer reader: any input gives a layer or one diagnostic, never a fault.
#include <cstdint>
#include <string>

#include "didod_sdk/usdstage/TextReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hvusd::SdfLayer layer;
    std::string error;
    hvusd::readTextLayer(reinterpret_cast<const char*>(data), size, "fuzz.usda", layer, &error);
    return 0;
}
