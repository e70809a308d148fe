#pragma once
// The developer raster preview: the render scene's triangle meshes drawn with Vulkan
// rasterisation off screen into an 8-bit RGBA colour image with a 32-bit float depth buffer,
// and the finished image copied into a host pixel buffer. The draw is recorded once and
// resubmitted every frame; per frame only the camera block is rewritten.
//
// A program runs on a compute context it does not own and must be destroyed before that
// context's logical device. It belongs to one thread. Set-up answers false (the reason logged)
// when a step cannot be done; the program may then only be destroyed.
#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan_core.h>

#include "didod/core/base/Vector.h"
#include "didod/core/gpu/ComputeProgram.h"
#include "didod/core/gpu/GpuBuffer.h"
#include "didod/core/solvers/raster/RasterScene.h"

namespace hv::didod {
class Scene;
struct VulkanContext;
} // namespace hv::didod

namespace hv::didod::jupiter {

// The base of the GPU programs of this family.
class ZudadozProgram {
public:
    ZudadozProgram(VulkanContext* owner, Scene* scene) : context(owner), renderScene(scene) { }
    ZudadozProgram(const ZudadozProgram&) = delete;
    ZudadozProgram& operator=(const ZudadozProgram&) = delete;

    // Hooks of a program's stages.
    virtual void prepare() = 0;
    virtual void release() = 0;
    virtual void initialise() = 0;
    virtual void beginFrame() = 0;
    virtual void endFrame() = 0;
    virtual void resize() = 0;

    // The descriptors' device, initialise, then the pipeline cache.
    bool init();
    bool createPipelineCache();
    // Destroys and empties the texture list.
    void releaseTextures();

    VulkanContext* context = nullptr;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    ProgramDescriptors descriptors;
    Vector<GpuTexture> textures;
    Scene* renderScene = nullptr;

protected:
    // Not virtual: a program is destroyed through its concrete type.
    ~ZudadozProgram() = default;
};

class ProgramRaster final : public ZudadozProgram {
public:
    ProgramRaster(VulkanContext* owner, Scene* scene) : ZudadozProgram(owner, scene) { }
    // Releases every Vulkan object the program made.
    ~ProgramRaster() { destroy(); }

    void prepare() override { }
    void release() override { }
    void initialise() override { }
    void beginFrame() override { }
    void endFrame() override { }
    void resize() override { }

    // Pool, caches, colour target, readback buffer, the scene (uniform buffer, meshes,
    // descriptors, upload, camera), the command buffer, layouts, render pass, the three
    // pipelines, depth target and framebuffer, and the recorded draw. False when the context is
    // not open, the size is 0 or beyond the device's framebuffer limits, or a step failed.
    bool setup(uint32_t imageWidth, uint32_t imageHeight);
    // The scene from the render scene's instances (RasterScene::build).
    bool buildScene();
    // One binding (stride 44, per vertex) and the four attributes of RasterVertex; false when the
    // lists cannot be had.
    bool describeVertexInput();
    bool updateCamera() { return scene.updateCamera(); }
    // Draws the frame and copies it into pixels: width x height RGBA bytes, rows from the top.
    // False (pixels untouched) for a program not set up, a buffer smaller than that, or a
    // failed submission or mapping.
    bool render(uint8_t* pixels, size_t bytes);
    bool createCommandBuffer();
    // Every Vulkan object of the program and its scene; harmless twice.
    void destroy();

    uint64_t pixelBytes() const { return uint64_t(width) * height * 4; }

    RasterScene scene;
    VkPipelineVertexInputStateCreateInfo vertexInputState {};
    Vector<VkVertexInputBindingDescription> vertexBindings;
    Vector<VkVertexInputAttributeDescription> vertexAttributes;
    VkDescriptorSetLayout samplerSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout uniformSetLayout = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    GpuBuffer readback;
    RasterPipelines pipelines {};
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    GpuTexture colourTarget;
    GpuTexture depthTarget;
    uint32_t width = 0;
    uint32_t height = 0;
    VkFormat colourFormat = VK_FORMAT_R8G8B8A8_UNORM;
    VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;
    uint32_t vertexBinding = 0;
    bool stagingUpload = true;
    bool ready = false;

private:
    VkDevice logicalDevice() const;
    bool createRenderPass();
    bool createPipelines();
    bool createTargets();
    bool recordDraw();
};

} // namespace hv::didod::jupiter
