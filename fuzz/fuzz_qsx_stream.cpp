// Fuzzes the binary scene reader, then writes what it read in both formats and reads it again.
#include <cstddef>
#include <cstdint>

#include "fuzz/CodecFuzzScene.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    codecfuzz::templateScene();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* scene = codecfuzz::newScene();
    codecfuzz::readQsx(scene, data, size);
    codecfuzz::rewrite(scene, data, size);
    scene->decRef();
    return 0;
}
