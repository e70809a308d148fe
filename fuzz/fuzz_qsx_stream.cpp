// Fuzzes the binary scene reader, then writes what it read in both formats and reads it again.
#include <cstddef>
#include <cstdint>

#include "CodecFuzzScene.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    codecfuzz::templateScene();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzscratch::write("input.qsx", data, size);
    auto* scene = codecfuzz::newScene();
    hv::File in;
    if (in.open(hv::String(path.c_str()), hv::File::Read, hv::File::Binary)) {
        if (hv::didod_sdk::impl::readQsxMagic(in)) hv::didod_sdk::impl::readQsxFile(scene, in, nullptr);
        in.close();
    }
    codecfuzz::rewrite(scene, data, size);
    scene->decRef();
    return 0;
}
