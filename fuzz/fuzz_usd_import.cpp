// The USD import on arbitrary stage text into a new scene (the first byte picks merge mode):
// nodes or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzImportScene.h"
#include "fuzz/FuzzScratch.h"
#include "didod_sdk/import/usd/ImportUsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string path = fuzzscratch::write("stage.usda", data + 1, size - 1);
    hv::didod_sdk::Scene scene = fuzzimport::templateScene().clone();
    hv::didod_sdk::Node root;
    hv::didod_sdk::importUsd(hv::String(path.c_str()), scene, root, nullptr, (data[0] & 1) != 0);
    return 0;
}
