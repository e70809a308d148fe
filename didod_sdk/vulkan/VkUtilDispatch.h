#pragma once
// Inside the helper library: the process-wide entry-point table and the result check.
#include <vulkan/vulkan.hpp>

#include "didod_sdk/vulkan/VulkanRecords.h"

namespace hv::vkutil::detail {

inline const vk::DispatchLoaderDynamic& table() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

// Raises Vulkan-Hpp's error of a result other than VK_SUCCESS, with the operation as message.
inline void check(VkResult result, const char* operation)
{
    if (result != VK_SUCCESS) vk::throwResultException(static_cast<vk::Result>(result), operation);
}

// The count-then-fill pattern, again while the fill answers VK_INCOMPLETE.
using hv::didod_sdk::impl::enumerateTwoCall;

} // namespace hv::vkutil::detail
