#pragma once
// What the Vulkan test executables share: the machine state ctest runs them in.
#include <string>

namespace hv::test {

// "lavapipe" (the driver manifest names lavapipe) or "nodriver" (it names a missing file);
// set by ctest through DIDOD_VULKAN_TEST_STATE. A test fails when it is unset.
std::string vulkanMachineState();

} // namespace hv::test
