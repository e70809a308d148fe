// The driver library named by the manifest stays loaded for the whole test process: the
// Vulkan loader unloads it at each instance's end, and it leaves a block behind that the
// leak checker would report once it is gone.
#include "tests/didod_sdk_vulkan/VulkanTestSupport.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sstream>

namespace hv::test {

std::string vulkanMachineState()
{
    const char* state = getenv("DIDOD_VULKAN_TEST_STATE");
    return state ? state : "";
}

namespace {

// The "library_path" of the ICD manifest that VK_DRIVER_FILES names.
std::string driverLibrary()
{
    const char* manifest = getenv("VK_DRIVER_FILES");
    if (!manifest) return {};
    std::ifstream in(manifest);
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    const size_t key = json.find("\"library_path\"");
    if (key == std::string::npos) return {};
    const size_t open = json.find('"', json.find(':', key));
    const size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    if (close == std::string::npos) return {};
    return json.substr(open + 1, close - open - 1);
}

struct KeepDriverLoaded {
    KeepDriverLoaded()
    {
        const std::string library = driverLibrary();
        if (!library.empty()) handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    void* handle = nullptr; // never closed
};

const KeepDriverLoaded keepDriverLoaded;

} // namespace

} // namespace hv::test
