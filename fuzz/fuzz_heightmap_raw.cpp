// Fuzzes the raw height-map reader: each input is written as a file and read into a map.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "didod/core/surfaces/Heightmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzscratch::write("map.raw", data, size);
    hv::didod::Heightmap map;
    map.fill(2, 3, 7.0f);
    if (map.loadRaw(path.c_str(), 0.0f, 1.0f)) {
        // A complete read: the file held every height.
        if (map.heights.elementCount() && !map.heights.data) abort();
        if (map.heights.elementCount() * 4 + 17 > size) abort();
    } else if (map.heights.width != 2 || map.heights.height != 3 || map.heights.data[5] != 7.0f) {
        abort(); // a failure leaves the map unchanged
    }
    return 0;
}
