#pragma once
// One built-in compute shader made runnable on a compute context: descriptor set layout, pool
// and set, pipeline layout with an optional push-constant range, pipeline cache, a compute
// pipeline specialised with the local size, and a fence. Every program of a context records
// into the context's one command buffer and submits to its compute queue, one run at a time.
#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "didod/core/base/Vector.h"
#include "didod/core/gpu/BuiltinShaders.h"
#include "didod/core/gpu/GpuBuffers.h"

namespace hv::didod {

struct VulkanContext;

struct ProgramDescriptors {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    VkDevice logicalDevice = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets;

    // A count of 0 gives count 0 and no stage.
    void addBinding(VkDescriptorType type, uint32_t count, uint32_t binding);
    void createSetLayout();
    // Per descriptor type, in order of first appearance, n times the sum of its counts.
    std::vector<VkDescriptorPoolSize> poolSizes(uint32_t n) const;
    void createPool(uint32_t n);
    void allocateSets(uint32_t n);
    void createPipelineLayout(uint32_t rangeCount, const VkPushConstantRange& range);
    void destroyPipelineLayout();
    // Pool (with its sets), set layout and pipeline layout.
    void destroy();
};

struct ComputeProgram {
    explicit ComputeProgram(VulkanContext& owner);
    ComputeProgram(const ComputeProgram&) = delete;
    ComputeProgram& operator=(const ComputeProgram&) = delete;
    ~ComputeProgram();

    VulkanContext* context = nullptr;
    Vector<VkDescriptorBufferInfo> spareInfos;
    ProgramDescriptors descriptors;
    Vector<VkWriteDescriptorSet> writes;
    VkSpecializationInfo specializationInfo {};
    VkSpecializationMapEntry specializationEntries[2] {};
    uint32_t localSize2d[2] {16, 16};
    uint32_t localSize1d = 128;
    uint32_t dimensions = 1;
    uint32_t specializationData[2] {};
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    uint32_t pushConstantSize = 0;
    const ShaderCode* shaderCode = nullptr;

    void createPipelineCache();
    // Set layout, pool with one set, pipeline layout, pipeline. Raises std::runtime_error
    // "Failed to create shader module!" when the shader is refused.
    void build();
    void createPipeline();
    void begin();
    void end();

    // Appends a pending write of one buffer to set 0 at binding (the info must live until run).
    void addWrite(uint32_t binding, const VkDescriptorBufferInfo* info, VkDescriptorType type);
    // The run protocol: applies the pending writes, records push constants (pushConstantSize
    // bytes) and one dispatch, submits with the fence and waits for it. A failed submission logs
    // "Failed to submit queue!" and answers false without waiting.
    bool run(const void* pushConstants, uint32_t groupsX, uint32_t groupsY = 1);
    // ceil(float(n) / local) in single precision.
    static uint32_t groupCount(uint32_t n, uint32_t local);
    // Every Vulkan object of the program; the program may then be built again.
    void destroy();
};

VkShaderModule createShaderModule(VkDevice device, const ShaderCode& code);
VkShaderModule createShaderModule(VkDevice device, const std::vector<char>& bytes);
// The whole file; raises std::runtime_error "Failed to open file!".
std::vector<char> readFile(const std::string& path);

// A cleared write (descriptor type VK_DESCRIPTOR_TYPE_MAX_ENUM) that, when binding is listed,
// takes the set, binding, element 0, count 1 (0 with noCount) and the binding's type.
void makeDescriptorWrite(VkWriteDescriptorSet& write,
    const std::vector<VkDescriptorSetLayoutBinding>& bindings, VkDescriptorSet set, uint32_t binding,
    bool noCount);
void makeDescriptorWrite(VkWriteDescriptorSet& write,
    const std::vector<VkDescriptorSetLayoutBinding>& bindings, VkDescriptorSet set, uint32_t binding,
    bool noCount, const VkDescriptorImageInfo* info);
void makeDescriptorWrite(VkWriteDescriptorSet& write,
    const std::vector<VkDescriptorSetLayoutBinding>& bindings, VkDescriptorSet set, uint32_t binding,
    bool noCount, const VkDescriptorBufferInfo* info);
void makeDescriptorWrite(VkWriteDescriptorSet& write,
    const std::vector<VkDescriptorSetLayoutBinding>& bindings, VkDescriptorSet set, uint32_t binding,
    bool noCount, const VkBufferView* view);

// Builds a 1-D program of a built-in shader with storage-buffer bindings 0..bindingCount-1
// (uniformBinding, when below bindingCount, is a uniform buffer). Null (logged, nothing left
// behind) when building raises.
ComputeProgramPtr makeBuiltinProgram(VulkanContext& context, BuiltinComputeShader shader,
    uint32_t pushConstantSize, uint32_t bindingCount, uint32_t dimensions = 1,
    uint32_t uniformBinding = UINT32_MAX);

namespace ziziro {

// The engine's buffer clear: writes 0 to the first n words of a storage buffer.
struct GpuClearProgram {
    struct Holder {
        ComputeProgramPtr program;
    };
    explicit GpuClearProgram(VulkanContext* owner) : context(owner) { }
    GpuClearProgram(const GpuClearProgram&) = delete;
    GpuClearProgram& operator=(const GpuClearProgram&) = delete;
    ~GpuClearProgram() { destroy(); }

    // False (logged, nothing left behind) when the program cannot be built.
    bool create();
    // Clears words 0..lengthInWords-1 of buffer; nothing after a failed submission.
    void clear(const VkDescriptorBufferInfo& buffer, uint32_t lengthInWords);
    void destroy();

    std::unique_ptr<Holder> holder;
    VulkanContext* context = nullptr;
    bool failed = false;
};

} // namespace ziziro

} // namespace hv::didod
