// Gathering the Vulkan device information on lavapipe, side by side with the bare calls it
// makes: open the loader, create an instance, enumerate groups, instance extensions and
// layers, query each device, destroy the instance.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include <vulkan/vulkan_raii.hpp>

#include "didod_sdk/vulkan/VulkanInfo.h"

namespace {

const char* const lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

void BM_VulkanInfo(benchmark::State& state)
{
    for (auto _ : state) {
        hv::didod_sdk::VulkanInfo info;
        benchmark::DoNotOptimize(info.deviceGroups().size());
    }
}
BENCHMARK(BM_VulkanInfo)->Unit(benchmark::kMillisecond);

template <class T, class Call>
std::vector<T> twoCall(Call call, T prototype = T {})
{
    uint32_t count = 0;
    call(&count, nullptr);
    std::vector<T> items(count, prototype);
    call(&count, items.data());
    items.resize(count);
    return items;
}

void BM_BareCalls(benchmark::State& state)
{
    for (auto _ : state) {
        vk::DynamicLoader loader;
        auto getProcAddr = loader.getProcAddress<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
        auto createInstance = PFN_vkCreateInstance(getProcAddr(nullptr, "vkCreateInstance"));
        auto instanceExtensions = PFN_vkEnumerateInstanceExtensionProperties(
            getProcAddr(nullptr, "vkEnumerateInstanceExtensionProperties"));
        auto instanceLayers = PFN_vkEnumerateInstanceLayerProperties(
            getProcAddr(nullptr, "vkEnumerateInstanceLayerProperties"));
        VkApplicationInfo app {
            VK_STRUCTURE_TYPE_APPLICATION_INFO, nullptr, "Didod", 1, "Didod", 1, VK_API_VERSION_1_1};
        VkInstanceCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        VkInstance instance = VK_NULL_HANDLE;
        if (createInstance(&info, nullptr, &instance) != VK_SUCCESS) {
            state.SkipWithError("no instance");
            break;
        }
        auto groupsOf
            = PFN_vkEnumeratePhysicalDeviceGroups(getProcAddr(instance, "vkEnumeratePhysicalDeviceGroups"));
        auto properties
            = PFN_vkGetPhysicalDeviceProperties(getProcAddr(instance, "vkGetPhysicalDeviceProperties"));
        auto deviceExtensions = PFN_vkEnumerateDeviceExtensionProperties(
            getProcAddr(instance, "vkEnumerateDeviceExtensionProperties"));
        auto families = PFN_vkGetPhysicalDeviceQueueFamilyProperties(
            getProcAddr(instance, "vkGetPhysicalDeviceQueueFamilyProperties"));
        auto memory = PFN_vkGetPhysicalDeviceMemoryProperties(
            getProcAddr(instance, "vkGetPhysicalDeviceMemoryProperties"));
        auto destroy = PFN_vkDestroyInstance(getProcAddr(instance, "vkDestroyInstance"));

        VkPhysicalDeviceGroupProperties prototype {};
        prototype.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES;
        const auto groups = twoCall<VkPhysicalDeviceGroupProperties>(
            [&](uint32_t* n, VkPhysicalDeviceGroupProperties* p) { return groupsOf(instance, n, p); },
            prototype);
        benchmark::DoNotOptimize(twoCall<VkExtensionProperties>(
            [&](uint32_t* n, VkExtensionProperties* p) { return instanceExtensions(nullptr, n, p); }));
        benchmark::DoNotOptimize(twoCall<VkLayerProperties>(
            [&](uint32_t* n, VkLayerProperties* p) { return instanceLayers(n, p); }));
        for (const auto& group : groups) {
            for (uint32_t i = 0; i < group.physicalDeviceCount; ++i) {
                VkPhysicalDevice device = group.physicalDevices[i];
                VkPhysicalDeviceProperties props {};
                properties(device, &props);
                benchmark::DoNotOptimize(
                    twoCall<VkExtensionProperties>([&](uint32_t* n, VkExtensionProperties* p) {
                        return deviceExtensions(device, nullptr, n, p);
                    }));
                uint32_t count = 0;
                families(device, &count, nullptr);
                std::vector<VkQueueFamilyProperties> list(count);
                families(device, &count, list.data());
                VkPhysicalDeviceMemoryProperties mem {};
                memory(device, &mem);
                benchmark::DoNotOptimize(mem);
            }
        }
        destroy(instance, nullptr);
    }
}
BENCHMARK(BM_BareCalls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Measured on Mesa's CPU driver unless the caller names another.
    setenv("VK_DRIVER_FILES", lavapipe, 0);
    setenv("VK_ICD_FILENAMES", lavapipe, 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
