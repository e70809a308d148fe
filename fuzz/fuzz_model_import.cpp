// The model import on arbitrary OBJ, PLY and STL text (the first byte picks the kind): a
// scene or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzImportScene.h"
#include "fuzz/FuzzScratch.h"
#include "didod_sdk/files/SceneFileIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char* kinds[] = {"model.obj", "model.ply", "model.stl"};
    const std::string path = fuzzscratch::write(kinds[data[0] % 3], data + 1, size - 1);
    hv::didod_sdk::Scene scene = fuzzimport::templateScene().clone();
    hv::didod_sdk::Node root;
    hv::didod_sdk::importFile(hv::String(path.c_str()), scene, root, nullptr, (data[0] & 4) != 0);
    return 0;
}
