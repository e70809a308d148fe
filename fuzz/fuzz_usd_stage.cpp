// Fuzzes composition and the schema calls: the input is the root layer of a stage beside a
// fixed second layer it may reference, sublayer or inherit from; the stage is opened, walked,
// every attribute read, transforms and bindings computed.
#include <cstdint>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzUsdWalk.h"

namespace {
const char* kSecond = R"(#usda 1.0
(
    defaultPrim = "Asset"
    subLayers = [@./root.usda@]
)
def Xform "Asset" (
    variants = { string look = "a" }
    prepend variantSets = "look"
    prepend references = @./root.usda@
)
{
    double3 xformOp:translate = (1, 2, 3)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    rel material:binding = </Asset/Looks/M>
    variantSet "look" = {
        "a" { def Mesh "Geo" { int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
            point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)] } }
    }
    def Scope "Looks" { def Material "M" {} }
    def "Inst" (instanceable = true
        references = </Asset/Looks>) {}
}
class "_Class" { float k = 1 }
)";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzusd::quiet();
    fuzzscratch::write("second.usda", reinterpret_cast<const uint8_t*>(kSecond), std::string(kSecond).size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string root = fuzzscratch::write("root.usda", data, size);
    fuzzusd::walkStage(hvusd::UsdStage::Open(root));
    return 0;
}
