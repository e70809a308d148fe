// Fuzzes the raw height-map reader: each input is a memory file named through /proc/self/fd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "didod/core/surfaces/Heightmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("heightmap-raw", 0);
    if (fd < 0) return 0;
    if (size && ::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return 0;
    }
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    hv::didod::Heightmap map;
    map.fill(2, 3, 7.0f);
    if (map.loadRaw(path, 0.0f, 1.0f)) {
        // A complete read: the file held every height.
        if (map.heights.elementCount() && !map.heights.data) abort();
        if (map.heights.elementCount() * 4 + 17 > size) abort();
    } else if (map.heights.width != 2 || map.heights.height != 3 || map.heights.data[5] != 7.0f) {
        abort(); // a failure leaves the map unchanged
    }
    ::close(fd);
    return 0;
}
