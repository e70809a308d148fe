// Fuzzes the render-image header reader and the resume check of a beauty-less pass.
#include <cstddef>
#include <cstdint>

#include "fuzz/CodecFuzzScene.h"
#include "fuzz/FuzzScratch.h"
#include "didod_sdk/api/QsiHeader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    codecfuzz::templateScene();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzscratch::write("header.qsi", data, size);
    hv::didod_sdk::impl::QsiHeader header;
    hv::String error;
    if (hv::didod_sdk::impl::readQsiHeader(header, hv::String(path.c_str()), &error)) {
        auto* scene = codecfuzz::newScene();
        auto* node = scene->createNode(hv::String("item"), hv::String("pass"), hv::String());
        hv::didod_sdk::impl::checkQsiResume(header, node, header.sceneHash);
        (void)(header == header);
        codecfuzz::rewrite(scene, data, size);
        scene->decRef();
    }
    return 0;
}
