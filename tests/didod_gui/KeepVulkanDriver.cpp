// Under the address checker the Vulkan driver that the start-up report loads and unloads
// (lavapipe) stays loaded to the end of the process, so that what it keeps for the process is
// told apart by its module at the leak check and suppressed (tests/sanitizer/lsan.supp).
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

namespace {
const bool kKeptLoaded = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
} // namespace
#endif
