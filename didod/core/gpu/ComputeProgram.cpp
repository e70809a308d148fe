// Compute programs: descriptors, pipeline, the run protocol and the engine's buffer clear.
#include "didod/core/gpu/ComputeProgram.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <vulkan/vulkan.hpp>

#include "didod/core/gpu/VulkanContext.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

const vk::DispatchLoaderDynamic& table() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

} // namespace

// ---- Descriptors ----------------------------------------------------------------------------

void ProgramDescriptors::addBinding(VkDescriptorType type, uint32_t count, uint32_t binding)
{
    VkDescriptorSetLayoutBinding entry {};
    entry.binding = binding;
    entry.descriptorType = type;
    entry.descriptorCount = count;
    entry.stageFlags = count ? VK_SHADER_STAGE_COMPUTE_BIT : 0;
    bindings.push_back(entry);
}

void ProgramDescriptors::createSetLayout()
{
    VkDescriptorSetLayoutCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    if (!checkVkResult(table().vkCreateDescriptorSetLayout(logicalDevice, &info, nullptr, &setLayout),
            "Failed to create vkCreateDescriptorSetLayout!"))
        setLayout = VK_NULL_HANDLE;
}

std::vector<VkDescriptorPoolSize> ProgramDescriptors::poolSizes(uint32_t n) const
{
    std::vector<VkDescriptorPoolSize> sizes;
    for (const VkDescriptorSetLayoutBinding& binding : bindings) {
        bool found = false;
        for (VkDescriptorPoolSize& size : sizes) {
            if (size.type == binding.descriptorType) {
                size.descriptorCount += n * binding.descriptorCount;
                found = true;
                break;
            }
        }
        if (!found) sizes.push_back({binding.descriptorType, n * binding.descriptorCount});
    }
    return sizes;
}

void ProgramDescriptors::createPool(uint32_t n)
{
    const std::vector<VkDescriptorPoolSize> sizes = poolSizes(n);
    VkDescriptorPoolCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = n;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    if (!checkVkResult(table().vkCreateDescriptorPool(logicalDevice, &info, nullptr, &pool),
            "Failed to create vkCreateDescriptorPool!"))
        pool = VK_NULL_HANDLE;
    allocateSets(n);
}

void ProgramDescriptors::allocateSets(uint32_t n)
{
    sets.assign(n, VK_NULL_HANDLE);
    if (!pool || !setLayout || n == 0) {
        checkVkResult(VK_ERROR_INITIALIZATION_FAILED, "Failed to create vkAllocateDescriptorSets!");
        return;
    }
    const std::vector<VkDescriptorSetLayout> layouts(n, setLayout);
    VkDescriptorSetAllocateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = n;
    info.pSetLayouts = layouts.data();
    if (!checkVkResult(table().vkAllocateDescriptorSets(logicalDevice, &info, sets.data()),
            "Failed to create vkAllocateDescriptorSets!"))
        sets.assign(n, VK_NULL_HANDLE);
}

void ProgramDescriptors::createPipelineLayout(uint32_t rangeCount, const VkPushConstantRange& range)
{
    VkPipelineLayoutCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = setLayout ? 1 : 0;
    info.pSetLayouts = &setLayout;
    info.pushConstantRangeCount = rangeCount;
    info.pPushConstantRanges = rangeCount ? &range : nullptr;
    if (table().vkCreatePipelineLayout(logicalDevice, &info, nullptr, &pipelineLayout) != VK_SUCCESS)
        pipelineLayout = VK_NULL_HANDLE;
}

void ProgramDescriptors::destroyPipelineLayout()
{
    if (pipelineLayout) table().vkDestroyPipelineLayout(logicalDevice, pipelineLayout, nullptr);
    pipelineLayout = VK_NULL_HANDLE;
}

void ProgramDescriptors::destroy()
{
    destroyPipelineLayout();
    if (!logicalDevice) return;
    if (pool) table().vkDestroyDescriptorPool(logicalDevice, pool, nullptr);
    pool = VK_NULL_HANDLE;
    sets.clear();
    if (setLayout) table().vkDestroyDescriptorSetLayout(logicalDevice, setLayout, nullptr);
    setLayout = VK_NULL_HANDLE;
}

// ---- Program --------------------------------------------------------------------------------

ComputeProgram::ComputeProgram(VulkanContext& owner)
    : context(&owner), commandBuffer(owner.device.commandBuffer)
{ }

ComputeProgram::~ComputeProgram() { destroy(); }

void ComputeProgram::createPipelineCache()
{
    descriptors.logicalDevice = context->device.logicalDevice;
    VkPipelineCacheCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    if (!checkVkResult(
            table().vkCreatePipelineCache(descriptors.logicalDevice, &info, nullptr, &pipelineCache),
            "Failed to create pipeline cache!"))
        pipelineCache = VK_NULL_HANDLE;
}

void ComputeProgram::build()
{
    const VkPushConstantRange range {VK_SHADER_STAGE_COMPUTE_BIT, 0, pushConstantSize};
    descriptors.createSetLayout();
    descriptors.createPool(1);
    descriptors.createPipelineLayout(pushConstantSize ? 1 : 0, range);
    createPipeline();
}

void ComputeProgram::createPipeline()
{
    if (dimensions == 1) {
        specializationData[0] = localSize1d;
        specializationData[1] = 1;
    } else {
        specializationData[0] = localSize2d[0];
        specializationData[1] = localSize2d[1];
    }
    specializationEntries[0] = {0, 0, 4};
    specializationEntries[1] = {1, 4, 4};
    specializationInfo.mapEntryCount = 2;
    specializationInfo.pMapEntries = specializationEntries;
    specializationInfo.dataSize = 8;
    specializationInfo.pData = specializationData;

    const VkDevice device = context->device.logicalDevice;
    static const ShaderCode none;
    const VkShaderModule module = createShaderModule(device, shaderCode ? *shaderCode : none);
    VkComputePipelineCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.stage.pSpecializationInfo = &specializationInfo;
    info.layout = descriptors.pipelineLayout;
    info.basePipelineIndex = -1;
    if (!descriptors.pipelineLayout
        || !checkVkResult(
            table().vkCreateComputePipelines(device, pipelineCache, 1, &info, nullptr, &pipeline),
            "Failed to create compute pipelines!"))
        pipeline = VK_NULL_HANDLE;
    table().vkDestroyShaderModule(device, module, nullptr);

    VkFenceCreateInfo fenceInfo {};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (!checkVkResult(table().vkCreateFence(device, &fenceInfo, nullptr, &fence), "Failed to create fence!"))
        fence = VK_NULL_HANDLE;
}

void ComputeProgram::begin()
{
    VkCommandBufferBeginInfo info {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT;
    checkVkResult(table().vkBeginCommandBuffer(commandBuffer, &info), "Failed to begin command buffer!");
}

void ComputeProgram::end() { table().vkEndCommandBuffer(commandBuffer); }

void ComputeProgram::addWrite(uint32_t binding, const VkDescriptorBufferInfo* info, VkDescriptorType type)
{
    VkWriteDescriptorSet write {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = descriptors.sets.empty() ? VK_NULL_HANDLE : descriptors.sets[0];
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = type;
    write.pBufferInfo = info;
    writes.push_back(write);
}

uint32_t ComputeProgram::groupCount(uint32_t n, uint32_t local)
{
    return static_cast<uint32_t>(std::ceil(static_cast<float>(n) / static_cast<float>(local)));
}

bool ComputeProgram::run(const void* pushConstants, uint32_t groupsX, uint32_t groupsY)
{
    const VkDevice device = context->device.logicalDevice;
    if (!pipeline || !fence || !commandBuffer || descriptors.sets.empty() || !descriptors.sets[0]) {
        writes.release();
        checkVkResult(VK_ERROR_INITIALIZATION_FAILED, "Failed to submit queue!");
        return false;
    }
    if (writes.size)
        table().vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size), writes.data, 0, nullptr);
    writes.release();
    begin();
    if (pushConstantSize)
        table().vkCmdPushConstants(commandBuffer, descriptors.pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
            pushConstantSize, pushConstants);
    table().vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    table().vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, descriptors.pipelineLayout,
        0, 1, descriptors.sets.data(), 0, nullptr);
    table().vkCmdDispatch(commandBuffer, groupsX, groupsY, 1);
    end();
    table().vkResetFences(device, 1, &fence);
    VkSubmitInfo submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    if (!checkVkResult(
            table().vkQueueSubmit(context->computeQueue, 1, &submit, fence), "Failed to submit queue!"))
        return false; // the fence of a failed submission is never signalled
    table().vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
    table().vkResetFences(device, 1, &fence);
    return true;
}

void ComputeProgram::destroy()
{
    writes.release();
    const VkDevice device = descriptors.logicalDevice;
    if (!device) return;
    if (fence) table().vkDestroyFence(device, fence, nullptr);
    fence = VK_NULL_HANDLE;
    if (pipeline) table().vkDestroyPipeline(device, pipeline, nullptr);
    pipeline = VK_NULL_HANDLE;
    if (pipelineCache) table().vkDestroyPipelineCache(device, pipelineCache, nullptr);
    pipelineCache = VK_NULL_HANDLE;
    descriptors.destroy();
    descriptors.bindings.clear();
}

VkShaderModule createShaderModule(VkDevice device, const ShaderCode& code)
{
    VkShaderModuleCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = code.byteSize();
    info.pCode = code.words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    // An empty or foreign code is refused here rather than handed to the driver.
    if (code.words.empty() || code.words[0] != 0x07230203u
        || table().vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS)
        throw std::runtime_error("Failed to create shader module!");
    return module;
}

VkShaderModule createShaderModule(VkDevice device, const std::vector<char>& bytes)
{
    ShaderCode code;
    code.words.resize(bytes.size() / 4);
    if (!bytes.empty()) std::memcpy(code.words.data(), bytes.data(), code.words.size() * 4);
    if (bytes.size() % 4 != 0) throw std::runtime_error("Failed to create shader module!");
    return createShaderModule(device, code);
}

std::vector<char> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::ate | std::ios::binary);
    if (!file.is_open()) throw std::runtime_error("Failed to open file!");
    const std::streamoff size = file.tellg();
    std::vector<char> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    file.seekg(0);
    if (!bytes.empty()) file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

namespace {

void fillWrite(VkWriteDescriptorSet& write, const std::vector<VkDescriptorSetLayoutBinding>& bindings,
    VkDescriptorSet set, uint32_t binding, bool noCount)
{
    write = {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.descriptorType = VK_DESCRIPTOR_TYPE_MAX_ENUM;
    for (const VkDescriptorSetLayoutBinding& entry : bindings) {
        if (entry.binding != binding) continue;
        write.dstSet = set;
        write.dstBinding = binding;
        write.dstArrayElement = 0;
        write.descriptorCount = noCount ? 0 : 1;
        write.descriptorType = entry.descriptorType;
        break;
    }
}

} // namespace

void makeDescriptorWrite(VkWriteDescriptorSet& write,
    const std::vector<VkDescriptorSetLayoutBinding>& bindings, VkDescriptorSet set, uint32_t binding,
    bool noCount)
{
    fillWrite(write, bindings, set, binding, noCount);
}

void makeDescriptorWrite(VkWriteDescriptorSet& write,
    const std::vector<VkDescriptorSetLayoutBinding>& bindings, VkDescriptorSet set, uint32_t binding,
    bool noCount, const VkDescriptorImageInfo* info)
{
    fillWrite(write, bindings, set, binding, noCount);
    write.pImageInfo = info;
}

void makeDescriptorWrite(VkWriteDescriptorSet& write,
    const std::vector<VkDescriptorSetLayoutBinding>& bindings, VkDescriptorSet set, uint32_t binding,
    bool noCount, const VkDescriptorBufferInfo* info)
{
    fillWrite(write, bindings, set, binding, noCount);
    write.pBufferInfo = info;
}

void makeDescriptorWrite(VkWriteDescriptorSet& write,
    const std::vector<VkDescriptorSetLayoutBinding>& bindings, VkDescriptorSet set, uint32_t binding,
    bool noCount, const VkBufferView* view)
{
    fillWrite(write, bindings, set, binding, noCount);
    write.pTexelBufferView = view;
}

ComputeProgramPtr makeBuiltinProgram(VulkanContext& context, BuiltinComputeShader shader,
    uint32_t pushConstantSize, uint32_t bindingCount, uint32_t dimensions, uint32_t uniformBinding)
{
    ComputeProgramPtr program(new (std::nothrow) ComputeProgram(context));
    if (!program) return nullptr;
    try {
        program->dimensions = dimensions;
        program->pushConstantSize = pushConstantSize;
        program->shaderCode = &getComputeShaderCode(shader);
        program->createPipelineCache();
        for (uint32_t b = 0; b < bindingCount; ++b)
            program->descriptors.addBinding(
                b == uniformBinding ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                1, b);
        program->build();
        return program;
    } catch (const std::exception& e) {
        hv::logWarning("GPU compute program %u: %s", static_cast<unsigned>(shader), e.what());
    }
    return nullptr;
}

// ---- Buffer clear ---------------------------------------------------------------------------

namespace ziziro {

bool GpuClearProgram::create()
{
    destroy();
    failed = false;
    if (!context) return false;
    ComputeProgramPtr program = makeBuiltinProgram(*context, BuiltinComputeShader::ClearBuffer, 4, 1);
    if (!program) return false;
    holder.reset(new (std::nothrow) Holder {std::move(program)});
    return holder != nullptr;
}

void GpuClearProgram::clear(const VkDescriptorBufferInfo& buffer, uint32_t lengthInWords)
{
    if (failed || !holder || !holder->program) return;
    ComputeProgram& program = *holder->program;
    program.addWrite(0, &buffer, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    if (!program.run(&lengthInWords, ComputeProgram::groupCount(lengthInWords, program.localSize1d)))
        failed = true;
}

void GpuClearProgram::destroy() { holder.reset(); }

} // namespace ziziro

} // namespace hv::didod
