// The IES light-profile reader on arbitrary text: a table or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "didod/core/lights/PhotometricFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    hv::didod::PhotometricData d;
    std::string error;
    if (hv::didod::parseIes(text, d, error)) {
        volatile double v = d.intensity(33.3, 200.0);
        (void)v;
    }
    return 0;
}
