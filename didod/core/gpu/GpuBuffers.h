#pragma once
// The buffer kinds of the solver's GPU image operations and the GPU tone mapping: a device
// buffer, a persistently mapped host buffer, and a mirrored pair of the two that the CPU writes
// (host half) and the programs bind (device half), moved across by one-shot copies.
#include <cstdint>
#include <memory>

#include <vulkan/vulkan_core.h>

namespace hv::didod {

struct ComputeProgram;
struct VulkanContext;

// The owning pointer of the program holders (ComputeProgram is complete only where it is deleted).
struct ComputeProgramDelete {
    void operator()(ComputeProgram* program) const;
};
using ComputeProgramPtr = std::unique_ptr<ComputeProgram, ComputeProgramDelete>;

// Access flags of the creation functions.
enum GpuAccess : uint32_t {
    kGpuAccessTransferDst = 1,  // bits 0 or 1
    kGpuAccessTransferBoth = 4, // transfer source and destination, when bits 0 and 1 are clear
    kGpuAccessStorage = 8,
    kGpuAccessUniform = 16,
};
VkBufferUsageFlags gpuUsageOfAccess(uint32_t accessFlags);

// What device and host buffers share: the buffer, its memory and its descriptor.
struct GpuBufferRecord {
    uint32_t count = 0;
    VkDescriptorBufferInfo descriptor {};
    uint64_t alignment = 0;
    uint32_t usageFlags = 0;
    uint32_t memoryPropertyFlags = 0;
    VulkanContext* context = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint32_t descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;

protected:
    // Records the owner and the parameters, then makes the buffer of the bytes with bound memory and
    // its whole-size descriptor. False (logged, nothing left) on failure.
    bool allocate(VulkanContext* owner, uint32_t elements, uint64_t bytes, VkBufferUsageFlags usage,
        VkMemoryPropertyFlags memoryProperties);
    // The buffer and its memory given back; the descriptor cleared.
    void release();
};

struct GpuDeviceBuffer : GpuBufferRecord {
    // count elements of 4 bytes (createVec4: 16 bytes). False (logged, nothing left) on failure;
    // a missing memory type raises std::runtime_error.
    bool create(VulkanContext* owner, uint32_t elements, uint32_t accessFlags, uint32_t memoryProperties);
    bool createVec4(VulkanContext* owner, uint32_t elements, uint32_t accessFlags, uint32_t memoryProperties);
    // Every element set through a temporary host buffer; left as it was when that cannot be made.
    void fillUint(uint32_t value);
    void fillFloat(float value);
    void destroy();

    bool createSized(VulkanContext* owner, uint32_t elements, uint32_t elementSize, uint32_t accessFlags,
        uint32_t memoryProperties);
};

struct GpuHostBuffer : GpuBufferRecord {
    void* mapped = nullptr;

    // Created, allocated, bound and mapped over its whole size. False (logged, nothing left) on
    // failure; a missing memory type raises std::runtime_error.
    bool create(VulkanContext* owner, uint32_t elements, uint32_t elementSize, VkBufferUsageFlags usage,
        VkMemoryPropertyFlags memoryProperties);
    void unmap();
    void destroy();
};

struct GpuMirroredBuffer {
    VulkanContext* context = nullptr;
    GpuHostBuffer host;
    GpuDeviceBuffer device;
    uint32_t count = 0;
    uint8_t accessFlags = 0;
    uint32_t descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;

    // Host half (HOST_VISIBLE | HOST_COHERENT | HOST_CACHED, mapped), then device half
    // (DEVICE_LOCAL), both storage and transfer source and destination. False when either fails.
    bool create(VulkanContext* owner, uint32_t elements, uint32_t access);
    // Host half to device half, and back (element count x 4 bytes, waiting for the queue).
    void upload(uint64_t bytes = UINT64_MAX);
    void readBack();
    template <class T>
    T* hostData() const
    {
        return static_cast<T*>(host.mapped);
    }
    // Device half (buffer, memory), then the host half.
    void destroy();
    void destroyDevice();
};

// Binds a buffer (a mirrored pair by its device half) to a program's binding as its descriptor type.
void bindBuffer(ComputeProgram& program, uint32_t binding, GpuDeviceBuffer& buffer);
void bindBuffer(ComputeProgram& program, uint32_t binding, GpuHostBuffer& buffer);
void bindBuffer(ComputeProgram& program, uint32_t binding, GpuMirroredBuffer& buffer);
// Binds the buffers to bindings 0, 1, ... in order.
template <class... Buffers>
void bindBuffers(ComputeProgram& program, Buffers&... buffers)
{
    uint32_t binding = 0;
    (bindBuffer(program, binding++, buffers), ...);
}

} // namespace hv::didod
