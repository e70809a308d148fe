// The process-wide loader access and the one entry-point table of the program.
#include "didod_sdk/vulkan/VulkanLoader.h"

#include <vulkan/vulkan.hpp>

#include "hv_core/os/Error.h"
#include "hv_core/fs/Library.h"

// The storage of Vulkan-Hpp's default dispatcher: the process-wide entry-point table.
VULKAN_HPP_DEFAULT_DISPATCH_LOADER_DYNAMIC_STORAGE

namespace hv::didod_sdk {

const hv::String vulkanLibraryName("vulkan-1.so");

namespace impl {

VulkanLoader::VulkanLoader(hv::String name, hv::String fallback, bool fillsDispatch)
    : m_name(name), m_fallback(fallback), m_fillsDispatch(fillsDispatch)
{ }

bool VulkanLoader::load(bool load)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_loaded || !load) return m_loaded;
    m_errors.clear();
    void* handle = hv::os::dlOpen(m_name);
    if (!handle && !m_fallback.isEmpty()) handle = hv::os::dlOpen(m_fallback);
    if (!handle) {
        m_errors.push_back(
            hv::String::format("Failed to load %s: %s", m_name.buf(), hv::os::currentErrorMessage().buf()));
        return false;
    }
    if (m_fillsDispatch) {
        auto getProcAddr
            = reinterpret_cast<PFN_vkGetInstanceProcAddr>(hv::os::dlSym("vkGetInstanceProcAddr", handle));
        if (!getProcAddr) {
            m_errors.push_back(hv::String::format(
                "Failed to load %s: %s", m_name.buf(), "the library has no vkGetInstanceProcAddr"));
            hv::os::dlClose(handle);
            return false;
        }
        VULKAN_HPP_DEFAULT_DISPATCHER.init(getProcAddr);
    }
    m_handle = handle;
    m_loaded = true;
    return true;
}

hv::StringVector VulkanLoader::errors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors.dup();
}

void* VulkanLoader::handle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handle;
}

VulkanLoader& processVulkanLoader()
{
    static VulkanLoader loader(vulkanLibraryName, "libvulkan.so.1", true);
    return loader;
}

} // namespace impl

bool loadVulkanLibrary(bool load) { return impl::processVulkanLoader().load(load); }

hv::StringVector vulkanLoadErrors() { return impl::processVulkanLoader().errors(); }

void* vulkanLibraryHandle() { return impl::processVulkanLoader().handle(); }

} // namespace hv::didod_sdk
