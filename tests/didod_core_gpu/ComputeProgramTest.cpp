// Built-in shader code, GPU buffers and compute programs on lavapipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/didod_core_gpu/GpuTestSupport.h"
#include "didod/core/gpu/BuiltinShaders.h"
#include "didod/core/gpu/ComputeProgram.h"

#include <vulkan/vulkan.hpp>

using namespace hv::didod;

TEST(BuiltinShaders, EveryShaderIsSpirvAndInflatedOnce)
{
    for (uint32_t i = 0; i < kBuiltinComputeShaderCount; ++i) {
        const ShaderCode& code = getComputeShaderCode(static_cast<BuiltinComputeShader>(i));
        ASSERT_GT(code.words.size(), 5u) << i;
        EXPECT_EQ(code.words[0], 0x07230203u) << i;
        // SPIR-V 1.0 for Vulkan 1.0.
        EXPECT_EQ(code.words[1], 0x00010000u) << i;
        EXPECT_EQ(&code, &getComputeShaderCode(static_cast<BuiltinComputeShader>(i)));
    }
}

TEST(ComputeProgram, PoolSizesSumCountsPerTypeInOrderOfFirstAppearance)
{
    ProgramDescriptors descriptors;
    descriptors.addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 0);
    descriptors.addBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, 1);
    descriptors.addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2, 2);
    descriptors.addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 0, 3);
    EXPECT_EQ(descriptors.bindings[3].stageFlags, 0u);
    EXPECT_EQ(descriptors.bindings[0].stageFlags, static_cast<uint32_t>(VK_SHADER_STAGE_COMPUTE_BIT));
    const std::vector<VkDescriptorPoolSize> sizes = descriptors.poolSizes(2);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    EXPECT_EQ(sizes[0].descriptorCount, 6u);
    EXPECT_EQ(sizes[1].type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    EXPECT_EQ(sizes[1].descriptorCount, 2u);
}

TEST(ComputeProgram, GroupCountsRoundUpInSinglePrecision)
{
    EXPECT_EQ(ComputeProgram::groupCount(0, 128), 0u);
    EXPECT_EQ(ComputeProgram::groupCount(1, 128), 1u);
    EXPECT_EQ(ComputeProgram::groupCount(128, 128), 1u);
    EXPECT_EQ(ComputeProgram::groupCount(129, 128), 2u);
    EXPECT_EQ(ComputeProgram::groupCount(33, 16), 3u);
}

TEST(ComputeProgram, DescriptorWritesTakeTheListedBindingsType)
{
    std::vector<VkDescriptorSetLayoutBinding> bindings(1);
    bindings[0].binding = 4;
    bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    VkDescriptorBufferInfo info {};
    VkWriteDescriptorSet write;
    makeDescriptorWrite(write, bindings, VK_NULL_HANDLE, 4, false, &info);
    EXPECT_EQ(write.descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    EXPECT_EQ(write.descriptorCount, 1u);
    EXPECT_EQ(write.pBufferInfo, &info);
    makeDescriptorWrite(write, bindings, VK_NULL_HANDLE, 5, false, &info);
    EXPECT_EQ(write.descriptorType, VK_DESCRIPTOR_TYPE_MAX_ENUM);
    EXPECT_EQ(write.descriptorCount, 0u);
    EXPECT_EQ(write.pBufferInfo, &info);
    makeDescriptorWrite(write, bindings, VK_NULL_HANDLE, 4, true);
    EXPECT_EQ(write.descriptorCount, 0u);
}

TEST(ComputeProgram, ReadFileReadsWholeFilesAndRaisesForMissingOnes)
{
    EXPECT_THROW(readFile("/nonexistent/shader.spv"), std::runtime_error);
    const std::string path = testing::TempDir() + "didod_read_file.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out << "abc";
    }
    EXPECT_EQ(readFile(path), (std::vector<char> {'a', 'b', 'c'}));
    std::remove(path.c_str());
}

TEST(GpuBuffer, MemoryTypesBuffersAndTexturesOnLavapipe)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    VulkanDevice& device = context.device;
    bool found = true;
    EXPECT_EQ(device.memoryTypeIndex(0, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, &found), 0u);
    EXPECT_FALSE(found);
    EXPECT_THROW(device.memoryTypeIndex(0, 0), std::runtime_error);
    EXPECT_THROW(findMemoryType(context.physicalDevice, 0, 0), std::runtime_error);

    // The allocation may exceed the request; only the requested bytes are copied.
    const uint32_t data[3] = {7, 8, 9};
    GpuBuffer buffer;
    EXPECT_EQ(
        device.createBuffer(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, buffer, 12, data),
        VK_SUCCESS);
    EXPECT_GE(buffer.size, 12u);
    EXPECT_EQ(buffer.descriptor.range, VK_WHOLE_SIZE);
    ASSERT_EQ(buffer.map(device.logicalDevice, 12), VK_SUCCESS);
    EXPECT_EQ(std::memcmp(buffer.mapped, data, 12), 0);
    buffer.unmap(device.logicalDevice);
    EXPECT_EQ(buffer.mapped, nullptr);
    buffer.destroy(device.logicalDevice);
    buffer.destroy(device.logicalDevice);
    EXPECT_EQ(buffer.buffer, VK_NULL_HANDLE);

    VkBuffer raw = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    EXPECT_EQ(device.createBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 12,
                  &raw, &memory, data),
        VK_SUCCESS);
    VULKAN_HPP_DEFAULT_DISPATCHER.vkDestroyBuffer(device.logicalDevice, raw, nullptr);
    VULKAN_HPP_DEFAULT_DISPATCHER.vkFreeMemory(device.logicalDevice, memory, nullptr);

    EXPECT_THROW(findSupportedFormat(context.physicalDevice, {VK_FORMAT_R8G8B8A8_UNORM},
                     static_cast<VkImageTiling>(7), VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT),
        std::runtime_error);
    const VkFormat depth = findDepthFormat(context.physicalDevice);
    EXPECT_TRUE(depth == VK_FORMAT_D32_SFLOAT || hasStencilComponent(depth));
    EXPECT_TRUE(hasStencilComponent(VK_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_FALSE(hasStencilComponent(VK_FORMAT_D32_SFLOAT));

    GpuTexture texture(device);
    device.createTexture2D(context.computeQueue, device.commandPool, texture, 8, 4, VK_FORMAT_R8G8B8A8_UNORM,
        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_NE(texture.view, VK_NULL_HANDLE);
    EXPECT_NE(texture.sampler, VK_NULL_HANDLE);
    EXPECT_EQ(texture.descriptor.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(texture.width, 8u);
    texture.destroy();

    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    createImage(image, imageMemory, context.physicalDevice, 4, 4, device.logicalDevice, depth,
        VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    const VkImageView view = createImageView(device.logicalDevice, image, depth, VK_IMAGE_ASPECT_DEPTH_BIT);
    EXPECT_NE(view, VK_NULL_HANDLE);
    VULKAN_HPP_DEFAULT_DISPATCHER.vkDestroyImageView(device.logicalDevice, view, nullptr);
    VULKAN_HPP_DEFAULT_DISPATCHER.vkDestroyImage(device.logicalDevice, image, nullptr);
    VULKAN_HPP_DEFAULT_DISPATCHER.vkFreeMemory(device.logicalDevice, imageMemory, nullptr);
    flushCommandBuffer(VK_NULL_HANDLE, device.logicalDevice, device.commandPool, context.computeQueue, true);
}

TEST(GpuClearProgram, ClearsExactlyLengthBufferWords)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    ziziro::GpuClearProgram clear(&context);
    ASSERT_TRUE(clear.create());
    // 0, 1, one group exactly, and one past a group boundary.
    for (uint32_t length : {0u, 1u, 128u, 129u, 300u}) {
        std::vector<uint32_t> words(400, 0xABCDu);
        hv::test::HostStorage buffer(context, words.size() * 4, words.data());
        clear.clear(buffer.buffer.descriptor, length);
        EXPECT_FALSE(clear.failed);
        const uint32_t* out = buffer.as<uint32_t>();
        for (uint32_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(out[i], i < length ? 0u : 0xABCDu) << "length " << length << " word " << i;
    }
}

TEST(ComputeProgram, ARefusedShaderRaisesAndABuiltProgramRunsRepeatedly)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    ShaderCode bad;
    bad.words = {0x12345678u, 0, 0, 0, 0};
    EXPECT_THROW(createShaderModule(context.device.logicalDevice, bad), std::runtime_error);
    EXPECT_THROW(createShaderModule(context.device.logicalDevice, ShaderCode {}), std::runtime_error);
    ComputeProgram program(context);
    program.shaderCode = &bad;
    program.pushConstantSize = 4;
    program.createPipelineCache();
    program.descriptors.addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 0);
    EXPECT_THROW(program.build(), std::runtime_error);
    program.destroy();

    // A built program without push constants has a layout without a range; runs repeat.
    ComputeProgramPtr clamp = makeBuiltinProgram(context, BuiltinComputeShader::ClampRgb, 8, 2);
    ASSERT_NE(clamp, nullptr);
    std::vector<float> in {-1.0f, 0.5f, 2.0f, 0.25f, 1.0f, -0.0f};
    hv::test::HostStorage source(context, in.size() * 4, in.data());
    hv::test::HostStorage target(context, in.size() * 4);
    const uint32_t size[2] = {2, 1};
    for (int round = 0; round < 2; ++round) {
        clamp->addWrite(0, &target.buffer.descriptor, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
        clamp->addWrite(1, &source.buffer.descriptor, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
        ASSERT_TRUE(clamp->run(size, ComputeProgram::groupCount(2, 128)));
        EXPECT_EQ(clamp->writes.size, 0u);
    }
    const float* out = target.as<float>();
    const float expected[6] = {0.0f, 0.5f, 1.0f, 0.25f, 1.0f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    clamp.reset();
}
