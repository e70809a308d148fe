#pragma once
// Process-wide access to the Vulkan loader. The program never links the loader: it is opened
// here at run time, once, and its handle is kept for the life of the process. Every Vulkan
// call outside the device information (helpers, compute layer) goes through the one
// process-wide entry-point table (Vulkan-Hpp's default dispatcher) filled from that library.
// The GUI probe answers whether the windowing library can drive Vulkan surfaces.
#include <cstdint>
#include <mutex>

#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk {

// The loader's file name, searched in the executable's run path ($ORIGIN, $ORIGIN/lib) first.
extern const hv::String vulkanLibraryName;

// Opens the loader once per process (vulkanLibraryName, then the system's "libvulkan.so.1")
// and fills the process-wide entry-point table. With load false only reports the state.
bool loadVulkanLibrary(bool load);
// The message of the last failed attempt; empty after a success.
hv::StringVector vulkanLoadErrors();
// The opened loader library; null until loadVulkanLibrary succeeded.
void* vulkanLibraryHandle();

// True when the loader opens, GLFW initialises and reports Vulkan support with the
// "VK_KHR_surface" instance extension. A success is remembered; error is written only on false.
bool vulkanSupportedForGui(hv::String& error);
hv::StringVector vulkanGuiInstanceExtensions();
bool vulkanGuiHasInstanceExtension(hv::String name, bool ignoreCase);

namespace impl {

// Loader access over state of its own. The process-wide one opens vulkanLibraryName, then
// "libvulkan.so.1", and fills the entry-point table; tests make their own with other names.
class VulkanLoader {
public:
    VulkanLoader(hv::String name, hv::String fallback, bool fillsDispatch);
    bool load(bool load);
    hv::StringVector errors() const;
    void* handle() const;

private:
    mutable std::mutex m_mutex;
    const hv::String m_name;
    const hv::String m_fallback;
    const bool m_fillsDispatch;
    bool m_loaded = false;
    void* m_handle = nullptr;
    hv::StringVector m_errors;
};

VulkanLoader& processVulkanLoader();

// Appends GLFW's required instance extensions (null and empty names skipped) and answers
// whether "VK_KHR_surface" is among them, letter case ignored; error names what is missing.
bool collectGuiExtensions(
    const char* const* names, uint32_t count, hv::StringVector& list, hv::String& error);

} // namespace impl

} // namespace hv::didod_sdk
