// Fuzzes the binary scene reader, then writes what it read in both formats and reads it again.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "CodecFuzzScene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = codecfuzz::scratchPath("input") + ".qsx";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto* scene = codecfuzz::newScene();
    hv::File in;
    if (in.open(hv::String(path.c_str()), hv::File::Read, hv::File::Binary)) {
        if (hv::didod_sdk::impl::readQsxMagic(in)) hv::didod_sdk::impl::readQsxFile(scene, in, nullptr);
        in.close();
    }
    codecfuzz::rewrite(scene);
    scene->decRef();
    return 0;
}
