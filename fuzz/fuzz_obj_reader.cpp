// The OBJ reader on arbitrary text, its material libraries read from the same bytes: a record
// or an error with a line, never a crash.
#include <assimp/scene.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "didod_sdk/import/model/ObjReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    unsigned opened = 0;
    // A few libraries at most: each is the whole input again.
    const hv::didod_sdk::ObjOpenFile open = [&](const std::string&, std::string& out) {
        if (++opened > 4) return false;
        out = text;
        return true;
    };
    aiScene record;
    std::string error;
    hv::didod_sdk::parseObj(text, "/fuzz/model.obj", open, record, error);
    return 0;
}
