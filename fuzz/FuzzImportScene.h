#pragma once
// The import targets' starting scene: the node definitions loaded once, cloned for each input.
#include "didod_sdk/api/Handles.h"

namespace fuzzimport {

inline hv::didod_sdk::Scene& templateScene()
{
    static hv::didod_sdk::Scene scene = [] {
        hv::didod_sdk::Scene s;
        s.loadDefs(hv::String());
        return s;
    }();
    return scene;
}

} // namespace fuzzimport

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzimport::templateScene();
    return 0;
}
