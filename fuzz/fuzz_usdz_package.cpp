// Fuzzes packages: the input is written as a ".usdz" and opened as a stage, which is walked.
#include <cstdint>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzUsdWalk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzusd::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string pkg = fuzzscratch::write("in.usdz", data, size);
    fuzzusd::walkStage(hvusd::UsdStage::Open(pkg));
    return 0;
}
