// A node library for the tests: its definition text, libInit/libFree and one kind, "probe",
// whose callbacks record what they were given in the test program (didodTestRecord).
#include "didod_sdk/interfaces/INode.h"

extern "C" void didodTestRecord(const char* event);

namespace {
int g_probeData = 42;
}

extern "C" {

const char* qndText()
{
    return R"({
        // library information
        "libInfo": {
            "name": "Test nodes",
            "author": "Didod tests",
            "prefix": "tst",
            "version": "1.0",
            "sdkVersion": "26.4"
        },
        "probe": { "inputs": {} }
    })";
}

int libInit()
{
    didodTestRecord("libInit");
#ifdef DIDOD_TEST_NODES_FAIL_INIT
    return DIDOD_TEST_NODES_FAIL_INIT;
#else
    return 0;
#endif
}

int libFree()
{
    didodTestRecord("libFree");
    return 0;
}

bool probeInit(hv::didod_sdk::interfaces::INode*, void** data)
{
    didodTestRecord("probeInit");
    *data = &g_probeData;
    return true;
}

bool probeEval(hv::didod_sdk::EvalCtx*, void* result)
{
    didodTestRecord("probeEval");
    *static_cast<double*>(result) = 0.25;
    return true;
}

bool probeFree(hv::didod_sdk::interfaces::INode*, void** data)
{
    didodTestRecord("probeFree");
    *data = nullptr;
    return true;
}

} // extern "C"
